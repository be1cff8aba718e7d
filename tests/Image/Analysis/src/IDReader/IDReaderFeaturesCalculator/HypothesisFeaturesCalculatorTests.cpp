/*
 * Checks where the numbers of a field hypothesis land in the sparse vectors the calculator makes.
 * Helpers build a document model, a list of generators and, where needed, a stored layout. A
 * calculator made from these then gets a test hypothesis with known quality, corners and features,
 * along with a context of blank pages. The joint vector holds one quality block per field class,
 * then the geometry, then the generators' additional features, found by registered name. Expected
 * vectors are maps from index to value, so a shifted, lost or surplus element fails.
 */
#include <HypothesisFeaturesCalculator.h>

#include "TestHypothesis.h"

#include <InternalErrors.h>
#include <TestImages.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace {

using namespace Image::IDReader;
using IDReaderTests::CTestHypothesis;
using LObj::CPtr;

// A generator whose hypotheses carry Count additional features (none for 0); it generates nothing
// itself, the tests make the hypotheses.
template <int Count> class CFeaturesGenerator : public IFieldHypothesesGenerator
{
public:
	void Initialize(CContext*, const CDocumentModel*) override {}
	void GenerateHypotheses(CFieldHypotheses&) override {}
	LObj::CSize GetExpectedImageSize() const override { return LObj::CSize(0, 0); }
	// Derived from the same Count as the number below, so the two cannot disagree. With 0 the
	// generator takes part in a configuration but owns no positions in the vector.
	bool HasAdditionalFeatures() const override { return Count > 0; }
	int AdditionalFeaturesCount() const override { return Count; }
};

using CPlainGenerator = CFeaturesGenerator<0>;
// Under the name CTestHypothesis gives as its generator's.
using CTwelveClassesGenerator = CFeaturesGenerator<12>;
using CThreeFeaturesGenerator = CFeaturesGenerator<3>;
// Registered under no name.
using CUnnamedGenerator = CFeaturesGenerator<5>;

// The name decides which block receives a hypothesis' additional features. Only this class answers
// to the name CTestHypothesis reports, so the generator of three features can shift the block but
// never receive the values.
LOBJ_REGISTER_CLASS(CTwelveClassesGenerator, L"Test.IDReader.Generator");
LOBJ_REGISTER_CLASS(CThreeFeaturesGenerator, L"Test.IDReader.OtherGenerator");

using CGenerators = LObj::CArray<CPtr<IFieldHypothesesGenerator>>;

template <class TGenerator> CPtr<IFieldHypothesesGenerator> generator()
{
	return CPtr<IFieldHypothesesGenerator>(new TGenerator);
}

CPtr<CFieldModel> field(const wchar_t* name, int page)
{
	return CPtr<CFieldModel>(new CFieldModel(name, page, false, false));
}

// Classes 2 and 3 on its one page.
CPtr<CDocumentModel> twoFieldsCard()
{
	const CPtr<CPageModel> page(new CPageModel(L"front", {field(L"Name", 0), field(L"Number", 0)}));
	return CPtr<CDocumentModel>(new CDocumentModel(L"Card", {page}, IDDT_IDCard, {}));
}

// Classes 2 and 3 on page 0, class 4 on page 1.
CPtr<CDocumentModel> twoPagesPassport()
{
	const CPtr<CPageModel> first(new CPageModel(L"data", {field(L"Surname", 0), field(L"Number", 0)}));
	const CPtr<CPageModel> second(new CPageModel(L"photo", {field(L"Issuer", 1)}));
	return CPtr<CDocumentModel>(new CDocumentModel(L"Passport", {first, second}, IDDT_Passport, {}));
}

// Pages of these sizes, each its own white image.
CPtr<CContext> contextOfPages(const std::vector<LObj::CSize>& sizes)
{
	// The size of the whole image enters no expected value. Geometry is scaled by the page, so on
	// a 100 x 50 page an edge 10 long becomes 0.1 of the width.
	CPtr<CImageContext> imageContext(new CImageContext(TestImages::WhiteImage(400, 300).Ptr()));
	for (const LObj::CSize& size : sizes) {
		// Clockwise from the top left, the same corner order the hypothesis quadrangles use.
		const LObj::CVector<LObj::CPoint, 4> corners{{0, 0}, {size.cx, 0}, {size.cx, size.cy}, {0, size.cy}};
		imageContext->AddPageContext(
		    CPtr<CPageContext>(
		        new CPageContext(corners, nullptr, TestImages::WhiteImage(size.cx, size.cy).Ptr(), nullptr))
		        .Ptr());
	}
	CPtr<CContext> context(new CContext);
	context->SetCurrentImageContext(imageContext.Ptr());
	return context;
}

// The quality the test hypotheses report for field class m: every member its own value.
CHypothesisQuality qualityOf(int m)
{
	// Class 2 gets 2.1 to 2.6 and class 3 gets 3.1 to 3.6, so a value found in a vector tells both
	// the class and the member it came from.
	return {m + 0.1, m + 0.2, m + 0.3, m + 0.4, m + 0.5, m + 0.6};
}

// The six members in the order of the quality ids 0 to 5: disagreement, other heat, agreement, own
// heat, inclusion, overlap.
std::vector<double> defaultQualityFeatures(int m)
{
	// The ids do not follow the member order: id 0 is the last member and id 5 the first. For
	// class 2 the block reads 2.6, 2.4, 2.5, 2.3, 2.2, 2.1, which is why the chosen ids {3, 0}
	// below give 2.3 and 2.6.
	return {m + 0.6, m + 0.4, m + 0.5, m + 0.3, m + 0.2, m + 0.1};
}

using CElements = std::map<int, double>;

void addBlock(CElements& elements, int base, const std::vector<double>& values)
{
	// Value i goes to position base + i; a block that overlapped an earlier one would replace its
	// values.
	for (size_t i = 0; i < values.size(); i++) {
		elements[base + static_cast<int>(i)] = values[i];
	}
}

CElements elementsOf(const KelpML::CSparseFloatVector& vector)
{
	CElements elements;
	const KelpML::CFloatVectorDesc desc = vector.GetDesc();
	// Size counts the stored elements, not the length of the vector, so positions without a value
	// do not appear in the map.
	for (int i = 0; i < desc.Size; i++) {
		elements[desc.Indexes[i]] = desc.Values[i];
	}
	return elements;
}

// Every stored element and no other, each as its float.
void expectElements(const KelpML::CSparseFloatVector& vector, const CElements& expected, const char* name)
{
	const CElements actual = elementsOf(vector);
	// The equal sizes rule out surplus elements, and the loop below finds the missing ones. Zeros
	// count as elements too: the angle 0 of the plain rectangle is expected to be stored, not
	// dropped.
	EXPECT_EQ(actual.size(), expected.size()) << name;
	for (const auto& [index, value] : expected) {
		const auto found = actual.find(index);
		if (found == actual.end()) {
			ADD_FAILURE() << name << ": no element " << index;
			// Without an element there is nothing to compare, and found must not be dereferenced.
			continue;
		}
		// The expected numbers are computed as doubles while the vector holds floats, so they are
		// narrowed first and compared within the few units in the last place that EXPECT_FLOAT_EQ
		// allows.
		EXPECT_FLOAT_EQ(found->second, static_cast<float>(value)) << name << ": element " << index;
	}
}

std::vector<float> twelveFeatures()
{
	std::vector<float> features;
	for (int a = 0; a < 12; a++) {
		// 0.01 to 0.12, all different, so features moved by even one position are noticed.
		features.push_back(0.01f * (a + 1));
	}
	return features;
}

std::vector<double> asDoubles(const std::vector<float>& values)
{
	return std::vector<double>(values.begin(), values.end());
}

// The nine geometry features of a quadrangle on a W x H page by OpenCV's hull area and atan2, in
// the order of the geometry ids.
std::vector<double> referenceGeometry(const LObj::CVector<CFPoint, 4>& q, double width, double height)
{
	const auto length = [](const CFPoint& a, const CFPoint& b) { return std::hypot(b.x - a.x, b.y - a.y); };
	const double top = length(q[0], q[1]);
	// Measured from corner 3 to corner 2, so the bottom runs from left to right like the top.
	const double bottom = length(q[3], q[2]);
	const double left = length(q[0], q[3]);
	const double right = length(q[1], q[2]);
	std::vector<cv::Point2f> corners;
	for (int i = 0; i < 4; i++) {
		corners.emplace_back(q[i].x, q[i].y);
	}
	std::vector<cv::Point2f> hull;
	// The hull comes before the area because the corners may form a dent. For the dented case
	// below the hull has an area of 594, while the quadrangle itself has only 262.
	cv::convexHull(corners, hull);
	// The mean of the directions of the top and bottom edges, both taken from left to right; two
	// horizontal edges give 0.
	const double angle =
	    (std::atan2(q[1].y - q[0].y, q[1].x - q[0].x) + std::atan2(q[2].y - q[3].y, q[2].x - q[3].x)) / 2;
	// For the 10 x 5 rectangle on a 100 x 50 page: angle 0, width 20 / 200 = 0.1, height 10 / 100
	// = 0.1, area 50, aspect 20 / 10 = 2, centre 20 / 400 = 0.05 and 10 / 200 = 0.05, and both
	// ratios of opposite edges 1. The area alone stays in page units.
	return {angle,
	        (top + bottom) / (2 * width),
	        (left + right) / (2 * height),
	        cv::contourArea(hull),
	        (top + bottom) / (left + right),
	        (q[0].x + q[1].x + q[2].x + q[3].x) / (4 * width),
	        (q[0].y + q[1].y + q[2].y + q[3].y) / (4 * height),
	        top / bottom,
	        left / right};
}

// What a stored layout would hold: the quality and geometry ids in the order of their features,
// and the total of additional features. A Total of -1 is accepted next to any generators used
// here, while another number has to equal the sum of their counts.
struct CLayoutSpec
{
	std::vector<int> Quality;
	std::vector<int> Geometry;
	int Total;
};

CHypothesisFeaturesLayout layoutOf(const CLayoutSpec& spec)
{
	CHypothesisFeaturesLayout layout;
	for (const int id : spec.Quality) {
		layout.AddQualityFeature(id);
	}
	for (const int id : spec.Geometry) {
		layout.AddGeometryFeature(id);
	}
	layout.SetAdditionalFeaturesTotal(spec.Total);
	return layout;
}

CPtr<CHypothesisFeaturesCalculator> calculatorOf(const CClassifierConfiguration& configuration,
                                                 const std::optional<CLayoutSpec>& spec)
{
	// Default ids come from the constructor without a layout. A null layout is no substitute for
	// it: the two-argument constructor refuses one.
	if (!spec.has_value()) {
		return CPtr<CHypothesisFeaturesCalculator>(new CHypothesisFeaturesCalculator(configuration));
	}
	// This layout ends with the function, while the returned calculator is used afterwards, so the
	// constructor has to take over what it needs from it.
	const CHypothesisFeaturesLayout layout = layoutOf(*spec);
	return CPtr<CHypothesisFeaturesCalculator>(new CHypothesisFeaturesCalculator(configuration, &layout));
}

// The hypothesis on the page with these corners, reporting qualityOf(m) for every field class m.
CPtr<CTestHypothesis> hypothesisOf(const CDocumentModel& model, int page,
                                   const LObj::CVector<CFPoint, 4>& corners)
{
	CPtr<CTestHypothesis> hypothesis(new CTestHypothesis);
	hypothesis->OnPage(page, corners);
	// Field classes start at 2. Fields on other pages get a quality as well, so when their blocks
	// come out empty it is the calculator that left them out, not the hypothesis that had nothing
	// to report.
	for (int m = 2; m < model.GetClassesCount(); m++) {
		hypothesis->WithQuality(model.GetFieldByClass(m).Ptr(), qualityOf(m));
	}
	return hypothesis;
}

const LObj::CVector<CFPoint, 4> Rectangle{{0, 0}, {10, 0}, {10, 5}, {0, 5}};
// On a page of 100 x 50.
const std::vector<double> RectangleGeometry{0, 0.1, 0.1, 50, 2, 0.05, 0.05, 1, 1};

TEST(HypothesisFeaturesCalculatorTests, VectorsOfTheModelsGeneratorsAndLayouts)
{
	struct CCase
	{
		const char* Name;
		CPtr<CDocumentModel> Model;
		CGenerators Generators;
		std::optional<CLayoutSpec> Layout;
		int Page;
		LObj::CVector<CFPoint, 4> Quadrangle;
		std::optional<std::vector<float>> Features;
		// Positions, not stored elements: the passport case has 3 x 6 + 9 = 27 positions but only
		// 6 + 9 = 15 elements.
		int ExpectedLength;
		CElements Expected;
	};
	const CPtr<CDocumentModel> card = twoFieldsCard();
	const CPtr<CDocumentModel> passport = twoPagesPassport();
	const LObj::CVector<CFPoint, 4> skewed{{10, 20}, {50, 28}, {47, 45}, {5, 40}};
	// Corner 2 inside the triangle of the others: the hull is that triangle.
	const LObj::CVector<CFPoint, 4> dented{{0, 0}, {30, 6}, {8, 9}, {2, 40}};
	// Builds the expected map from pairs of a block's first index and its values.
	const auto elements = [](std::vector<std::pair<int, std::vector<double>>> blocks) {
		CElements result;
		for (const auto& [base, values] : blocks) {
			addBlock(result, base, values);
		}
		return result;
	};
	// With the default ids the block of class m starts at 6 x (m - 2). The card's geometry
	// therefore starts at 12 and its generator blocks at 21; three features of a first generator
	// move the second one's block to 24, and the length is 24 + 12 = 36. With the chosen ids {3,
	// 0} and {8, 1, 5} a class takes two positions, so the blocks start at 0, 2 and 4.
	const std::vector<CCase> cases = {
	    {"two fields on one page with the default ids: 2 x 6 + 9 positions",
	     card,
	     {},
	     std::nullopt,
	     0,
	     Rectangle,
	     std::nullopt,
	     21,
	     elements({{0, defaultQualityFeatures(2)}, {6, defaultQualityFeatures(3)}, {12, RectangleGeometry}})},
	    {"a hypothesis on page 1 has nothing in the blocks of the page-0 fields",
	     passport,
	     {},
	     std::nullopt,
	     1,
	     Rectangle,
	     std::nullopt,
	     27,
	     elements({{12, defaultQualityFeatures(4)}, {18, RectangleGeometry}})},
	    {"the geometry of a skewed quadrangle",
	     card,
	     {},
	     std::nullopt,
	     0,
	     skewed,
	     std::nullopt,
	     21,
	     elements({{0, defaultQualityFeatures(2)},
	               {6, defaultQualityFeatures(3)},
	               {12, referenceGeometry(skewed, 100, 50)}})},
	    {"the area is the hull's, not the quadrangle's",
	     card,
	     {},
	     std::nullopt,
	     0,
	     dented,
	     std::nullopt,
	     21,
	     elements({{0, defaultQualityFeatures(2)},
	               {6, defaultQualityFeatures(3)},
	               {12, referenceGeometry(dented, 100, 50)}})},
	    {"a plain hypothesis adds nothing after the geometry while other generators have blocks",
	     card,
	     {generator<CThreeFeaturesGenerator>(), generator<CTwelveClassesGenerator>()},
	     std::nullopt,
	     0,
	     Rectangle,
	     std::nullopt,
	     36,
	     elements({{0, defaultQualityFeatures(2)}, {6, defaultQualityFeatures(3)}, {12, RectangleGeometry}})},
	    {"a generator's block starts after the blocks of the generators before it",
	     card,
	     {generator<CThreeFeaturesGenerator>(), generator<CTwelveClassesGenerator>()},
	     std::nullopt,
	     0,
	     Rectangle,
	     twelveFeatures(),
	     36,
	     elements({{0, defaultQualityFeatures(2)},
	               {6, defaultQualityFeatures(3)},
	               {12, RectangleGeometry},
	               {21 + 3, asDoubles(twelveFeatures())}})},
	    {"a plain generator, then one of 12 classes: the block {0, 12}, A = 12",
	     card,
	     {generator<CPlainGenerator>(), generator<CTwelveClassesGenerator>()},
	     std::nullopt,
	     0,
	     Rectangle,
	     twelveFeatures(),
	     33,
	     elements({{0, defaultQualityFeatures(2)},
	               {6, defaultQualityFeatures(3)},
	               {12, RectangleGeometry},
	               {21, asDoubles(twelveFeatures())}})},
	    {"stored ids choose the features and their order",
	     card,
	     {},
	     CLayoutSpec{{3, 0}, {8, 1, 5}, -1},
	     0,
	     Rectangle,
	     std::nullopt,
	     2 * 2 + 3,
	     elements({{0, {2.3, 2.6}}, {2, {3.3, 3.6}}, {4, {1, 0.1, 0.05}}})},
	    {"a stored total equal to the generators' is accepted",
	     card,
	     {generator<CPlainGenerator>(), generator<CTwelveClassesGenerator>()},
	     CLayoutSpec{{5}, {0}, 12},
	     0,
	     Rectangle,
	     twelveFeatures(),
	     2 + 1 + 12,
	     elements({{0, {2.1}}, {1, {3.1}}, {2, {0}}, {3, asDoubles(twelveFeatures())}})},
	};
	for (const CCase& test : cases) {
		const CPtr<CHypothesisFeaturesCalculator> calculator =
		    calculatorOf(CClassifierConfiguration(test.Model.Ptr(), test.Generators), test.Layout);
		const CPtr<CTestHypothesis> hypothesis = hypothesisOf(*test.Model, test.Page, test.Quadrangle);
		// Without this call the hypothesis stays plain, even when the configuration has generators
		// with blocks.
		if (test.Features.has_value()) {
			hypothesis->WithFeatures(*test.Features);
		}
		EXPECT_EQ(calculator->TotalFeaturesCount(), test.ExpectedLength) << test.Name;
		// Two pages of one size, since a case may place its hypothesis on page 1 and the expected
		// geometry is always that of a 100 x 50 page.
		expectElements(
		    calculator->CalculateFeatures(hypothesis.Ptr(), contextOfPages({{100, 50}, {100, 50}}).Ptr()),
		    test.Expected, test.Name);
	}
}

TEST(HypothesisFeaturesCalculatorTests, LayoutsThatDoNotFitAreRefusedWhenBuilt)
{
	struct CCase
	{
		const char* Name;
		CGenerators Generators;
		CLayoutSpec Layout;
		// Text of the condition that has to fail, which tells one refusal from another.
		const char* Check;
	};
	// The plain generator adds 0, so the only total that fits is 12.
	const CGenerators twelve = {generator<CPlainGenerator>(), generator<CTwelveClassesGenerator>()};
	const std::vector<CCase> cases = {
	    {"geometry id 9", {}, {{0}, {0, 9}, -1}, "id < GF_Count"},
	    {"geometry id -1", {}, {{0}, {-1}, -1}, "id >= 0 && id < GF_Count"},
	    {"quality id 6", {}, {{6}, {0}, -1}, "id < QF_Count"},
	    {"a total of 11 for generators of 12", twelve, {{0}, {0}, 11}, "storedTotal"},
	    {"a total of 0, as data without one reads, for generators of 12",
	     twelve,
	     {{0}, {0}, 0},
	     "storedTotal"},
	    {"a total of 12 without generators", {}, {{0}, {0}, 12}, "storedTotal"},
	};
	const CPtr<CDocumentModel> card = twoFieldsCard();
	for (const CCase& test : cases) {
		SCOPED_TRACE(test.Name);
		// Building the calculator is enough to fail; no hypothesis is needed to uncover a layout
		// that does not fit.
		TestSupport::ExpectInternalError(
		    [&] { calculatorOf(CClassifierConfiguration(card.Ptr(), test.Generators), test.Layout); },
		    test.Check);
	}
	TestSupport::ExpectInternalError(
	    [&] { CHypothesisFeaturesCalculator(CClassifierConfiguration(card.Ptr(), {}), nullptr); },
	    "layout != nullptr");
	// A generator with features that is registered under no name has no block to look up.
	TestSupport::ExpectInternalError(
	    [&] {
		    CHypothesisFeaturesCalculator(
		        CClassifierConfiguration(card.Ptr(), {generator<CUnnamedGenerator>()}));
	    },
	    "!name.IsEmpty()");
}

TEST(HypothesisFeaturesCalculatorTests, HypothesesThatDoNotFitTheCalculatorAreInternalErrors)
{
	const CPtr<CDocumentModel> card = twoFieldsCard();
	const CHypothesisFeaturesCalculator calculator(
	    CClassifierConfiguration(card.Ptr(), {generator<CThreeFeaturesGenerator>()}));
	const CPtr<CContext> context = contextOfPages({{100, 50}});
	// The registered generator has 3 features; CTestHypothesis names "Test.IDReader.Generator".
	TestSupport::ExpectInternalError(
	    [&] {
		    // WithFeatures returns the hypothesis itself, and the temporary pointer keeps it alive
		    // until the end of the whole expression, so the address taken here is valid during the
		    // call.
		    calculator.CalculateFeatures(&hypothesisOf(*card, 0, Rectangle)->WithFeatures({1, 2, 3}),
		                                 context.Ptr());
	    },
	    "info != nullptr");
	const CHypothesisFeaturesCalculator twelve(
	    CClassifierConfiguration(card.Ptr(), {generator<CTwelveClassesGenerator>()}));
	TestSupport::ExpectInternalError(
	    [&] {
		    // The name now leads to a block, but one of 12 positions for a hypothesis that brings
		    // 3.
		    twelve.CalculateFeatures(&hypothesisOf(*card, 0, Rectangle)->WithFeatures({1, 2, 3}),
		                             context.Ptr());
	    },
	    "count == info->Count");
	// The context has one page, so index 1 is just past the end.
	TestSupport::ExpectInternalError(
	    [&] { twelve.CalculateFeatures(hypothesisOf(*card, 1, Rectangle).Ptr(), context.Ptr()); },
	    "page < imageContext->GetPagesCount()");
	// Bound to no page: its quality counts for every field, but there is no page for its geometry.
	TestSupport::ExpectInternalError(
	    [&] { twelve.CalculateFeatures(hypothesisOf(*card, -1, Rectangle).Ptr(), context.Ptr()); },
	    "page >= 0");
	// The angle of a top edge of no length.
	TestSupport::ExpectInternalError(
	    [&] {
		    twelve.CalculateFeatures(hypothesisOf(*card, 0, {{5, 5}, {5, 5}, {10, 8}, {0, 8}}).Ptr(),
		                             context.Ptr());
	    },
	    "length > 0");
}

TEST(HypothesisFeaturesCalculatorTests, StoredLayoutIsTheCalculatorsOwn)
{
	const CPtr<CDocumentModel> card = twoFieldsCard();
	const CClassifierConfiguration configuration(
	    card.Ptr(), {generator<CThreeFeaturesGenerator>(), generator<CTwelveClassesGenerator>()});
	// Starts with ids and a total unlike the calculator's, so storing has to replace the contents:
	// appending would leave nine quality ids instead of six.
	CHypothesisFeaturesLayout stored = layoutOf({{1, 1, 1}, {2}, -1});
	CHypothesisFeaturesCalculator(configuration).StoreFeaturesInfo(&stored);
	EXPECT_EQ(stored.QualityFeaturesCount(), 6);
	for (int k = 0; k < 6; k++) {
		EXPECT_EQ(stored.QualityFeature(k), k);
	}
	EXPECT_EQ(stored.GeometryFeaturesCount(), 9);
	for (int g = 0; g < 9; g++) {
		EXPECT_EQ(stored.GeometryFeature(g), g);
	}
	// 3 + 12 from the generators, in place of the -1 that was there.
	EXPECT_EQ(stored.GetAdditionalFeaturesTotal(), 15);

	const CHypothesisFeaturesLayout chosen = layoutOf({{3, 0}, {8, 1, 5}, -1});
	const CHypothesisFeaturesCalculator fromChosen(configuration, &chosen);
	// The target still holds the six and nine default ids, so this time the lists have to shrink.
	fromChosen.StoreFeaturesInfo(&stored);
	EXPECT_EQ(std::vector<int>({stored.QualityFeature(0), stored.QualityFeature(1)}),
	          std::vector<int>({3, 0}));
	ASSERT_EQ(stored.GeometryFeaturesCount(), 3);
	EXPECT_EQ(
	    std::vector<int>({stored.GeometryFeature(0), stored.GeometryFeature(1), stored.GeometryFeature(2)}),
	    std::vector<int>({8, 1, 5}));
	EXPECT_EQ(stored.GetAdditionalFeaturesTotal(), 15);
	// A single class has one quality block of two ids, whatever the number of fields; the joint
	// vector of the same calculator repeats it for both fields and is two positions longer.
	EXPECT_EQ(fromChosen.OneClassFeaturesCount(), 2 + 3 + 15);
	// What was stored builds the same calculator again.
	EXPECT_EQ(CHypothesisFeaturesCalculator(configuration, &stored).TotalFeaturesCount(), 2 * 2 + 3 + 15);
	TestSupport::ExpectInternalError([&] { fromChosen.StoreFeaturesInfo(nullptr); }, "layout != nullptr");
}

TEST(HypothesisFeaturesCalculatorTests, PerClassVectors)
{
	const CPtr<CDocumentModel> card = twoFieldsCard();
	const CHypothesisFeaturesCalculator calculator(CClassifierConfiguration(
	    card.Ptr(), {generator<CPlainGenerator>(), generator<CTwelveClassesGenerator>()}));
	EXPECT_EQ(calculator.OneClassFeaturesCount(), 6 + 9 + 12);
	const CPtr<CContext> context = contextOfPages({{100, 50}, {100, 50}});
	LObj::CArray<KelpML::CSparseFloatVector> vectors;
	calculator.CalculateFeatures(&hypothesisOf(*card, 0, Rectangle)->WithFeatures(twelveFeatures()),
	                             context.Ptr(), vectors);
	// One vector per class, with empty ones for classes 0 and 1, which have no field. That keeps
	// the index in the array equal to the class.
	ASSERT_EQ(vectors.Size(), 4);
	EXPECT_EQ(vectors[0].NumberOfElements(), 0);
	EXPECT_EQ(vectors[1].NumberOfElements(), 0);
	for (int m = 2; m < 4; m++) {
		CElements expected;
		addBlock(expected, 0, defaultQualityFeatures(m));
		addBlock(expected, 6, RectangleGeometry);
		// 6 quality and 9 geometry positions come first. Geometry and additional features are the
		// same in both vectors; only the quality block depends on the class.
		addBlock(expected, 15, asDoubles(twelveFeatures()));
		expectElements(vectors[m], expected, m == 2 ? "class 2" : "class 3");
	}
	// The array still holds the four vectors of the call above, and the calculator accepts only an
	// empty one.
	TestSupport::ExpectInternalError(
	    [&] {
		    calculator.CalculateFeatures(hypothesisOf(*card, 0, Rectangle).Ptr(), context.Ptr(), vectors);
	    },
	    "vectors.IsEmpty()");
	// A field on another page gives no quality values, and so no vector of its class.
	const CPtr<CDocumentModel> passport = twoPagesPassport();
	const CHypothesisFeaturesCalculator ofPassport(CClassifierConfiguration(passport.Ptr(), {}));
	LObj::CArray<KelpML::CSparseFloatVector> passportVectors;
	// Classes 2 and 3 lie on page 0, so for a hypothesis on page 1 they could offer only the 9
	// geometry values where 6 + 9 are required.
	TestSupport::ExpectInternalError(
	    [&] {
		    ofPassport.CalculateFeatures(hypothesisOf(*passport, 1, Rectangle).Ptr(), context.Ptr(),
		                                 passportVectors);
	    },
	    "NumberOfElements() == qualityCount + geometryCount");
}

} // namespace
