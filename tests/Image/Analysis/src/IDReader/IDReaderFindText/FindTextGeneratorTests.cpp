// The find-text generators on the real SegLinks detector with networks whose maps the test paints
// into the pages (cyan, without red: words of the first layer), and their hypotheses.

#include <FindTextGenerator.h>
#include <FindTextHypothesis.h>

#include "ReaderScenes.h"
#include "TestHypothesis.h"

#include <HypothesisFeaturesCalculator.h>
#include <LocationProcessor.h>

#include <ImageAnalysisPatternsManager.h>
#include <InternalErrors.h>
#include <PatternsFolder.h>
#include <SegLinksTestNetworks.h>
#include <TestImages.h>

#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <vector>

namespace {

using namespace Image::IDReader;
using CnnTest::CSegLinksTestNetwork;
using Image::CSegLinksDetector;
using Image::ISegLinksDetectorParams;
using LObj::CPtr;
using CQuadrangle = LObj::CVector<CFPoint, 4>;

CPtr<CFieldModel> field(const wchar_t* name, int page)
{
	return CPtr<CFieldModel>(new CFieldModel(name, page, false, false));
}

// One page with one field.
CPtr<CDocumentModel> cardModel(int type = IDDT_IDCard)
{
	const CPtr<CPageModel> page(new CPageModel(L"front", {field(L"Name", 0)}));
	// The type arrives as an int so that a test can pass 2, which the generator refuses when it is
	// initialized.
	return CPtr<CDocumentModel>(
	    new CDocumentModel(L"Card", {page}, static_cast<TIDDocumentType>(type), {FindTextGeneratorName}));
}

// Classes 2 and 3 on page 0, class 4 on page 1.
CPtr<CDocumentModel> passportModel()
{
	const CPtr<CPageModel> first(new CPageModel(L"data", {field(L"Surname", 0), field(L"Number", 0)}));
	const CPtr<CPageModel> second(new CPageModel(L"photo", {field(L"Issuer", 1)}));
	// Only the plain generator is named here, yet the tests initialize the classified one with
	// this model too: what Initialize checks is the document type.
	return CPtr<CDocumentModel>(
	    new CDocumentModel(L"Passport", {first, second}, IDDT_Passport, {FindTextGeneratorName}));
}

template <class TGenerator> CPtr<TGenerator> created(const wchar_t* name)
{
	// Made by its registered name instead of with new, so a missing or wrong registration fails
	// the tests as well.
	return LObj::CheckedCast<TGenerator>(LObj::DoCreateObject(name));
}

CPtr<CFindTextGenerator> initialized(const wchar_t* name, const CDocumentModel* model, CContext* context)
{
	CPtr<CFindTextGenerator> generator = created<CFindTextGenerator>(name);
	// ASSERT_NE cannot stand here, because it returns without a value and this function has to
	// return the generator.
	EXPECT_NE(generator, nullptr);
	// Must come before any hypotheses are asked for: without it the generator has no detector and
	// refuses.
	generator->Initialize(context, model);
	return generator;
}

// A detector set up apart from the generators but reading the same network files. What it finds on
// a page is what the generator's hypotheses are compared with.
CPtr<CSegLinksDetector> detectorOf(int netType)
{
	const auto params = LObj::CastOrFail<ISegLinksDetectorParams>(
	    LObj::DoCreateObject(L"Image.Analysis.SegLinksDetectorParams"));
	params->SetNetType(static_cast<ISegLinksDetectorParams::NetType>(netType));
	CPtr<CSegLinksDetector> detector(new CSegLinksDetector);
	detector->Initialize(params.Ptr());
	return detector;
}

// A white 1000 x 700 photograph of a passport spread (pages of IDReaderTests::PassportPages, page 0
// at (50, 100), page 1 at (500, 80)) with cyan words on the pages that ask for them.
LObj::CPtr<Image::IImage> spreadWithWords(bool onFirstPage, bool onSecondPage)
{
	// cv::Mat takes rows before columns, so this is 1000 wide and 700 high.
	cv::Mat image(700, 1000, CV_8UC3, cv::Scalar(255, 255, 255));
	if (onFirstPage) {
		// At (50, 50) of page 0, whose origin is (50, 100). The colour is in OpenCV's order of
		// blue, green, red, so red is the channel left at 0.
		image(cv::Rect(100, 150, 120, 32)).setTo(cv::Scalar(160, 160, 0));
	}
	if (onSecondPage) {
		// The two words of page 1 lie at (60, 40) and (200, 170) from its origin (500, 80).
		image(cv::Rect(560, 120, 96, 32)).setTo(cv::Scalar(160, 160, 0));
		image(cv::Rect(700, 250, 160, 40)).setTo(cv::Scalar(160, 160, 0));
	}
	return TestImages::ColorImage(image);
}

CPtr<CContext> spreadContext(bool onFirstPage, bool onSecondPage)
{
	return IDReaderTests::ContextOf(spreadWithWords(onFirstPage, onSecondPage).Ptr(),
	                                IDReaderTests::PassportPages());
}

// With a tolerance of 0 the corners have to be equal exactly.
void expectQuadrangle(const CQuadrangle& actual, const CQuadrangle& expected, double tolerance,
                      const char* what)
{
	for (int i = 0; i < 4; i++) {
		EXPECT_NEAR(actual[i].x, expected[i].x, tolerance) << what << ", corner " << i;
		EXPECT_NEAR(actual[i].y, expected[i].y, tolerance) << what << ", corner " << i;
	}
}

// Hypotheses [first, first + areas) of the areas of one axis-aligned page that lies at `origin`.
template <class TArea>
void expectHypothesesOfAreas(const CFieldHypotheses& hypotheses, int first, const LObj::CArray<TArea>& areas,
                             int page, const CFPoint& origin)
{
	// Guards the indexing below. A fatal failure leaves only this helper; the calling test goes
	// on.
	ASSERT_GE(hypotheses.Size(), first + areas.Size());
	for (int i = 0; i < areas.Size(); i++) {
		const IFieldHypothesis& hypothesis = *hypotheses[first + i];
		EXPECT_EQ(hypothesis.GetPageIndex(), page);
		// The detector's corners are put in reading order first, just as the hypotheses are
		// expected to have them.
		const CQuadrangle onPage = HypothesisCornersOf(areas[i].Quadrangle);
		expectQuadrangle(hypothesis.GetQuadrangleOnPage(), onPage, 0, "on the page");
		CQuadrangle shifted = onPage;
		// The page is not rotated or scaled in the photograph, so moving by its origin is the
		// whole conversion. A corner at (50, 50) of page 0 comes to (100, 150).
		for (int corner = 0; corner < 4; corner++) {
			shifted[corner] = CFPoint(onPage[corner].x + origin.x, onPage[corner].y + origin.y);
		}
		// The original corners have been through the page's converter, so rounding is allowed here
		// but not for the corners on the page.
		expectQuadrangle(hypothesis.GetQuadrangleOnOriginal(), shifted, 1e-6, "on the original");
		for (int corner = 0; corner < 4; corner++) {
			// The corner enumeration has to run in the order of the quadrangle's indexes, or the
			// single-corner getters would return another corner than the arrays do.
			const auto c = static_cast<Image::TQuadrangleCorner>(corner);
			EXPECT_EQ(hypothesis.GetCornerOnPage(c).x, hypothesis.GetQuadrangleOnPage()[corner].x);
			EXPECT_EQ(hypothesis.GetCornerOnOriginal(c).y, hypothesis.GetQuadrangleOnOriginal()[corner].y);
		}
	}
}

// Networks of net type 7 (minimum side 512), 5 (320) and 6 (288, with 12 classes), strides 8 and 16.
class FindTextGeneratorTest : public testing::Test
{
protected:
	// Has to exist before the constructor's body runs, as the networks are written under its root.
	TestSupport::CPatternsFolder folder{"FindTextGenerator"};

	FindTextGeneratorTest()
	{
		install(7, CSegLinksTestNetwork({8, 16}));
		CSegLinksTestNetwork passport({8, 16});
		passport.MinDimensionSide = 320;
		install(5, passport);
		// The second argument is the number of classes; without it the network has no class
		// channels.
		CSegLinksTestNetwork classified({8, 16}, 12);
		classified.MinDimensionSide = 288;
		install(6, classified);
	}
	void install(int netType, const CSegLinksTestNetwork& shape)
	{
		CnnTest::WriteSegLinksNetwork(*CnnTest::SegLinksScriptedNetwork(shape), folder.Root(), netType);
		// Drops the shared patterns manager, so that the next detector reads the file just written
		// and not a network loaded earlier.
		Image::CImageAnalysisPatternsManager::ReleaseObject();
	}
};

TEST_F(FindTextGeneratorTest, ExpectedPageSizeIsTheDetectorsForTheDocumentsProportions)
{
	struct CCase
	{
		const wchar_t* Generator;
		CPtr<CDocumentModel> Model;
		int NetType;
		double Aspect;
		// The minimum side by the aspect, rounded and brought to the nearest multiple of 16.
		LObj::CSize Expected;
	};
	// 512 x 1.5858 is about 812, and the nearest multiple of 16 is 816. 320 x 1.408 is about 451
	// and goes down to 448; 288 x 1.408 is about 406 and goes down to 400. The cases also fix the
	// choice of network: 7 for a card, 5 for a passport, 6 for the classified generator.
	const std::vector<CCase> cases = {
	    {FindTextGeneratorName, cardModel(), 7, 1.585772508336421, {816, 512}},
	    {FindTextGeneratorName, passportModel(), 5, 1.408, {448, 320}},
	    {FindTextClassifiedGeneratorName, passportModel(), 6, 1.408, {400, 288}},
	};
	const CPtr<CContext> context = spreadContext(false, false);
	for (const CCase& test : cases) {
		const CPtr<CFindTextGenerator> generator = created<CFindTextGenerator>(test.Generator);
		ASSERT_NE(generator, nullptr);
		// Before Initialize there is no network to ask, and the size is empty.
		EXPECT_EQ(generator->GetExpectedImageSize(), LObj::CSize(0, 0));
		generator->Initialize(context.Ptr(), test.Model.Ptr());
		// Agreement with the detector shows that the generator passes on the right net type and
		// aspect; the literal size below also catches a change that moved both together.
		EXPECT_EQ(generator->GetExpectedImageSize(),
		          detectorOf(test.NetType)->EvalOptimalSizeForAspectRatio(test.Aspect));
		EXPECT_EQ(generator->GetExpectedImageSize(), test.Expected) << test.NetType;
	}
}

TEST_F(FindTextGeneratorTest, PassportPagesGiveTheirAreasPageAfterPage)
{
	struct CCase
	{
		const char* Name;
		bool OnFirst;
		bool OnSecond;
	};
	const std::vector<CCase> cases = {
	    {"words on both pages", true, true},
	    {"page 0 without text", false, true},
	    {"page 1 without text", true, false},
	    {"no text at all", false, false},
	};
	const CPtr<CDocumentModel> model = passportModel();
	const CPtr<CSegLinksDetector> detector = detectorOf(5);
	for (const CCase& test : cases) {
		SCOPED_TRACE(test.Name);
		const CPtr<CContext> context = spreadContext(test.OnFirst, test.OnSecond);
		const CImageContext& pages = *context->GetCurrentImageContext();
		LObj::CArray<Image::CSegLinksTextArea> first;
		// The detector sees the cropped page, so its areas are in page coordinates and need the
		// page's origin to be compared on the original.
		detector->FindText(pages.GetPageContext(0)->GetCroppedImage(), first);
		LObj::CArray<Image::CSegLinksTextArea> second;
		detector->FindText(pages.GetPageContext(1)->GetCroppedImage(), second);
		// Makes sure the painted scene really gives the words the case speaks of; otherwise the
		// comparison below could pass with nothing to compare.
		EXPECT_EQ(first.Size(), test.OnFirst ? 1 : 0);
		EXPECT_EQ(second.Size(), test.OnSecond ? 2 : 0);

		// What the array held stays ahead of what the generator appends.
		const CPtr<const IFieldHypothesis> earlier(new IDReaderTests::CTestHypothesis);
		CFieldHypotheses hypotheses;
		hypotheses.Add(earlier);
		initialized(FindTextGeneratorName, model.Ptr(), context.Ptr())->GenerateHypotheses(hypotheses);
		ASSERT_EQ(hypotheses.Size(), 1 + first.Size() + second.Size());
		EXPECT_EQ(hypotheses[0], earlier);
		expectHypothesesOfAreas(hypotheses, 1, first, 0, {50, 100});
		// Page 1 starts right after the areas of page 0. When page 0 has no text, it starts
		// directly behind the earlier hypothesis.
		expectHypothesesOfAreas(hypotheses, 1 + first.Size(), second, 1, {500, 80});
		// Starts at 1 to leave out the hypothesis that was there before and comes from another
		// class.
		for (int i = 1; i < hypotheses.Size(); i++) {
			EXPECT_EQ(hypotheses[i]->GetGeneratorClassName(), FindTextGeneratorName);
			EXPECT_FALSE(hypotheses[i]->HasAdditionalFeatures());
			EXPECT_TRUE(hypotheses[i]->IsFragment());
			EXPECT_FALSE(hypotheses[i]->IsLine());
		}
	}
}

TEST_F(FindTextGeneratorTest, ClassifiedHypothesesCarryTheNetworksClassProbabilities)
{
	const CPtr<CDocumentModel> model = passportModel();
	const CPtr<CContext> context = spreadContext(true, true);
	const CPtr<CFindTextGenerator> plain = initialized(FindTextGeneratorName, model.Ptr(), context.Ptr());
	const CPtr<CFindTextGenerator> classified =
	    initialized(FindTextClassifiedGeneratorName, model.Ptr(), context.Ptr());
	EXPECT_FALSE(plain->HasAdditionalFeatures());
	EXPECT_EQ(plain->AdditionalFeaturesCount(), 0);
	EXPECT_TRUE(classified->HasAdditionalFeatures());
	// Taken from the network's 12 classes, which is why the count can be asked only after
	// Initialize.
	EXPECT_EQ(classified->AdditionalFeaturesCount(), 12);

	const CImageContext& pages = *context->GetCurrentImageContext();
	const CPtr<CSegLinksDetector> detector = detectorOf(6);
	LObj::CArray<Image::CClassifiedTextArea> first;
	// Run on each page separately, as the generator does, so that the probabilities can be matched
	// area by area.
	detector->FindClassifiedText(pages.GetPageContext(0)->GetCroppedImage(), first);
	LObj::CArray<Image::CClassifiedTextArea> second;
	detector->FindClassifiedText(pages.GetPageContext(1)->GetCroppedImage(), second);
	ASSERT_EQ(first.Size(), 1);
	ASSERT_EQ(second.Size(), 2);
	CFieldHypotheses hypotheses;
	classified->GenerateHypotheses(hypotheses);
	ASSERT_EQ(hypotheses.Size(), 3);
	expectHypothesesOfAreas(hypotheses, 0, first, 0, {50, 100});
	expectHypothesesOfAreas(hypotheses, 1, second, 1, {500, 80});
	for (int i = 0; i < 3; i++) {
		// Index 0 is the only area of page 0; indexes 1 and 2 are areas 0 and 1 of page 1.
		const Image::CClassifiedTextArea& area = i == 0 ? first[0] : second[i - 1];
		const IFieldHypothesis& hypothesis = *hypotheses[i];
		EXPECT_EQ(hypothesis.GetGeneratorClassName(), FindTextClassifiedGeneratorName);
		ASSERT_TRUE(hypothesis.HasAdditionalFeatures());
		ASSERT_EQ(hypothesis.GetAdditionalFeaturesCount(), 12);
		for (int a = 0; a < 12; a++) {
			// Equal without tolerance, since the probabilities are to be passed on and not
			// computed again.
			EXPECT_EQ(hypothesis.GetAdditionalFeature(a), area.ClassProbabilities[a]);
		}
	}

	// A plain, then a classified generator: the classified block starts right after the geometry.
	const CHypothesisFeaturesCalculator calculator(
	    CClassifierConfiguration(model.Ptr(), {CPtr<IFieldHypothesesGenerator>(plain.Ptr()),
	                                           CPtr<IFieldHypothesesGenerator>(classified.Ptr())}));
	// 18 quality positions for three fields, 9 for the geometry, none for the plain generator and
	// 12 for the classified one, 39 in all. Both generators have been initialized by now; the
	// classified one could not tell its count otherwise.
	EXPECT_EQ(calculator.TotalFeaturesCount(), 3 * 6 + 9 + 12);
	const KelpML::CSparseFloatVector features =
	    calculator.CalculateFeatures(hypotheses[1].Ptr(), context.Ptr());
	for (int a = 0; a < 12; a++) {
		// Hypothesis 1 is the first area of page 1, so positions 27 to 38 have to repeat the
		// probabilities of second[0].
		EXPECT_EQ(features.GetValue(3 * 6 + 9 + a), second[0].ClassProbabilities[a]);
	}
	CFieldHypotheses plainHypotheses;
	plain->GenerateHypotheses(plainHypotheses);
	ASSERT_EQ(plainHypotheses.Size(), 3);
	const KelpML::CSparseFloatVector plainVector =
	    calculator.CalculateFeatures(plainHypotheses[1].Ptr(), context.Ptr());
	const KelpML::CFloatVectorDesc plainFeatures = plainVector.GetDesc();
	// The next line reads the last stored element, so there has to be one.
	ASSERT_GT(plainFeatures.Size, 0);
	// 26 is the last geometry position. A plain hypothesis leaves the 12 positions of the
	// classified generator without elements.
	EXPECT_EQ(plainFeatures.Indexes[plainFeatures.Size - 1], 3 * 6 + 9 - 1);
}

TEST_F(FindTextGeneratorTest, BadInputIsAnInternalErrorAndAppendsNothing)
{
	const CPtr<CContext> context = spreadContext(true, true);
	const CPtr<CDocumentModel> passport = passportModel();
	struct CCase
	{
		const char* Name;
		const wchar_t* Generator;
		CPtr<CDocumentModel> Model;
		const char* Check;
	};
	const std::vector<CCase> initializations = {
	    {"document type 2", FindTextGeneratorName, cardModel(2),
	     "type == IDDT_IDCard || type == IDDT_Passport"},
	    {"the classified generator on an ID-card model", FindTextClassifiedGeneratorName, cardModel(),
	     "type == IDDT_Passport"},
	    {"no model", FindTextGeneratorName, nullptr, "model != nullptr"},
	};
	for (const CCase& test : initializations) {
		SCOPED_TRACE(test.Name);
		const CPtr<CFindTextGenerator> generator = created<CFindTextGenerator>(test.Generator);
		TestSupport::ExpectInternalError([&] { generator->Initialize(context.Ptr(), test.Model.Ptr()); },
		                                 test.Check);
		// A refused Initialize leaves the generator as it was, with no expected size.
		EXPECT_EQ(generator->GetExpectedImageSize(), LObj::CSize(0, 0));
	}
	TestSupport::ExpectInternalError(
	    [&] { created<CFindTextGenerator>(FindTextGeneratorName)->Initialize(nullptr, passport.Ptr()); },
	    "readerContext != nullptr");

	CFieldHypotheses hypotheses;
	// One hypothesis goes in ahead of all the failing calls that share this array, and at the end
	// it has to be the only one there.
	hypotheses.Add(CPtr<const IFieldHypothesis>(new IDReaderTests::CTestHypothesis));
	// Not initialized, so there is no detector to run.
	TestSupport::ExpectInternalError(
	    [&] { created<CFindTextGenerator>(FindTextGeneratorName)->GenerateHypotheses(hypotheses); },
	    "detector != nullptr");
	TestSupport::ExpectInternalError(
	    [&] {
		    created<CFindTextClassifiedGenerator>(FindTextClassifiedGeneratorName)->AdditionalFeaturesCount();
	    },
	    "detector != nullptr");

	// Page 1 without a converter, after page 0 found its word.
	const CImageContext& pages = *context->GetCurrentImageContext();
	// Rebuilds both pages with their own quadrangles and cropped images, so that the missing
	// converter is the only difference from the working context.
	CPtr<CImageContext> withoutConverter(new CImageContext(pages.GetImage()));
	for (int i = 0; i < 2; i++) {
		const CPageContext& page = *pages.GetPageContext(i);
		withoutConverter->AddPageContext(
		    CPtr<CPageContext>(new CPageContext(page.GetQuadrangle(), nullptr, page.GetCroppedImage(),
		                                        i == 0 ? page.GetConverter() : nullptr))
		        .Ptr());
	}
	CPtr<CContext> brokenContext(new CContext);
	brokenContext->SetCurrentImageContext(withoutConverter.Ptr());
	// Page 0 already has its word when page 1 fails, and still nothing may reach the array.
	// Hypotheses must therefore be appended only after every page has succeeded.
	TestSupport::ExpectInternalError(
	    [&] {
		    initialized(FindTextGeneratorName, passport.Ptr(), brokenContext.Ptr())
		        ->GenerateHypotheses(hypotheses);
	    },
	    "converter != nullptr");

	// A classified network file that holds a network without class channels.
	install(6, CSegLinksTestNetwork({8, 16}));
	TestSupport::ExpectInternalError(
	    [&] {
		    initialized(FindTextClassifiedGeneratorName, passport.Ptr(), context.Ptr())
		        ->GenerateHypotheses(hypotheses);
	    },
	    "!area.ClassProbabilities.IsEmpty()");
	EXPECT_EQ(hypotheses.Size(), 1);

	// A missing network: the patterns manager's file exception, from Initialize.
	std::filesystem::remove(folder.Root() / "SegLinksIDsMnv2.cnnmodel");
	// Without this the manager could still serve the network it had loaded before the file was
	// removed.
	Image::CImageAnalysisPatternsManager::ReleaseObject();
	const CPtr<CFindTextGenerator> generator = created<CFindTextGenerator>(FindTextGeneratorName);
	// The error is an LObj::CFileException and not an internal error, so it is caught by hand, and
	// the file it names is checked as well.
	try {
		generator->Initialize(context.Ptr(), cardModel().Ptr());
		ADD_FAILURE() << "no error for a missing network";
	} catch (const LObj::CFileException& error) {
		EXPECT_NE(LObj::Utf8FromUnicode(error.FileName()).find("SegLinksIDsMnv2.cnnmodel"),
		          std::string::npos);
	}
	EXPECT_EQ(generator->GetExpectedImageSize(), LObj::CSize(0, 0));
}

TEST(FindTextHypothesisTests, CornersStartAtTheTopOfAWordReadUpwards)
{
	struct CCase
	{
		const char* Name;
		CQuadrangle Area;
		CQuadrangle Expected;
	};
	// The y axis points down, so a word read upwards has a first edge with falling y. It is turned
	// only if that edge also covers more height than width: (10, 30) to (8, 0) goes 30 up and 2
	// across and is turned, (0, 10) to (20, 2) goes 8 up and 20 across and is not, and at 10 by 10
	// the order stays. Turning by two corners makes corner 2 the first.
	const std::vector<CCase> cases = {
	    {"the first edge straight up is turned by two corners",
	     {{0, 10}, {0, 0}, {20, 0}, {20, 10}},
	     {{20, 0}, {20, 10}, {0, 10}, {0, 0}}},
	    {"straight down keeps its order",
	     {{20, 0}, {20, 10}, {0, 10}, {0, 0}},
	     {{20, 0}, {20, 10}, {0, 10}, {0, 0}}},
	    {"upward but more across than along keeps its order",
	     {{0, 10}, {20, 2}, {24, 12}, {4, 20}},
	     {{0, 10}, {20, 2}, {24, 12}, {4, 20}}},
	    {"upward at exactly 45 degrees keeps its order",
	     {{0, 10}, {10, 0}, {20, 10}, {10, 20}},
	     {{0, 10}, {10, 0}, {20, 10}, {10, 20}}},
	    {"steeply up to the left is turned",
	     {{10, 30}, {8, 0}, {20, 1}, {22, 31}},
	     {{20, 1}, {22, 31}, {10, 30}, {8, 0}}},
	    {"a horizontal word keeps its order",
	     {{0, 0}, {20, 0}, {20, 10}, {0, 10}},
	     {{0, 0}, {20, 0}, {20, 10}, {0, 10}}},
	};
	for (const CCase& test : cases) {
		// The corners are only put in another order, never recalculated, so no tolerance is
		// needed.
		expectQuadrangle(HypothesisCornersOf(test.Area), test.Expected, 0, test.Name);
	}
}

TEST(FindTextHypothesisTests, FeaturesQualityAndContractChecks)
{
	const CQuadrangle onPage{{40, 28}, {120, 28}, {120, 56}, {40, 56}};
	// The same rectangle moved by (50, 100), the origin of page 0 in the photograph.
	const CQuadrangle onOriginal{{90, 128}, {170, 128}, {170, 156}, {90, 156}};
	// The quadrangle on the original comes before the one on the page. Both have the same type, so
	// the compiler would not notice a swap.
	const CFindTextHypothesis plain(onOriginal, onPage, 0);
	EXPECT_EQ(plain.GetAdditionalFeaturesCount(), 0);
	TestSupport::ExpectInternalError([&] { plain.GetAdditionalFeature(0); }, "HasAdditionalFeatures()");

	const CFindTextClassifiedHypothesis classified(onOriginal, onPage, 1, {0.25f, 0.75f});
	EXPECT_EQ(classified.GetPageIndex(), 1);
	EXPECT_EQ(classified.GetAdditionalFeature(1), 0.75f);
	// With two probabilities the valid indexes are 0 and 1, so 2 is the first one past the end.
	TestSupport::ExpectInternalError([&] { classified.GetAdditionalFeature(2); },
	                                 "index < probabilities.Size()");
	TestSupport::ExpectInternalError([&] { classified.GetAdditionalFeature(-1); }, "index >= 0");
	TestSupport::ExpectInternalError([&] { CFindTextClassifiedHypothesis(onOriginal, onPage, 0, {}); },
	                                 "!probabilities.IsEmpty()");

	// The location fit of the field trained on (0.1, 0.1)-(0.3, 0.2) of page 0.
	CFieldModel trained(L"Name", 0, false, false);
	// Shares of the page's width and height, not pixels. On a page of 400 x 280 they make x from
	// 40 to 120 and y from 28 to 56, which is the rectangle of onPage.
	const CFPoint corners[] = {{0.1, 0.1}, {0.3, 0.1}, {0.3, 0.2}, {0.1, 0.2}};
	LocationProcessor::TrainField({Cobalt::Geometry::CFPolygon::ConstructFromPointsArray(corners, 4)}, {}, 1,
	                              &trained);
	const CPtr<CContext> context =
	    IDReaderTests::ContextOf(TestImages::WhiteImage(1000, 700).Ptr(), IDReaderTests::PassportPages());
	const CHypothesisQuality quality = plain.EstimateQuality(&trained, context.Ptr());
	// The hypothesis is expected to hand the work to LocationProcessor, so the same call made
	// directly has to give identical numbers.
	const CHypothesisQuality direct =
	    LocationProcessor::GetQualityByQuadrangle(&trained, &plain, context.Ptr());
	// The field was trained on this very place, so the overlap must be large. Without this check
	// the comparisons below would also pass on two results full of zeros.
	EXPECT_GT(quality.HullOverlap, 0.5);
	EXPECT_EQ(quality.HullOverlap, direct.HullOverlap);
	EXPECT_EQ(quality.OwnHeatScore, direct.OwnHeatScore);
	EXPECT_EQ(quality.AgreementShare, direct.AgreementShare);
	TestSupport::ExpectInternalError([&] { plain.EstimateQuality(nullptr, context.Ptr()); },
	                                 "field != nullptr");
}

} // namespace
