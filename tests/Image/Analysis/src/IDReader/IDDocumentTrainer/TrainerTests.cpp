// The document reader trainer with a generator of the test's own that proposes scripted quadrangles:
// the markup as it is normalised and kept, the hypothesis sources, the labels by overlap, the jitter
// of the augmented source, initialisation and the location models training writes.

#include <HeuristicClassifierData.h>
#include <LocationProcessor.h>
#include <MLHypothesesClassifierData.h>
#include <NaiveClassifier.h>
#include <Trainer.h>

#include <CardScenes.h>
#include <InternalErrors.h>
#include <LineCountingFile.h>
#include <ReaderScenes.h>
#include <RegisteredObjects.h>
#include <TestHypothesis.h>
#include <TestImages.h>

#include <ImageServicesFacades.h>

#include <Image/PassportCrop.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Image::IDReader;
using LObj::CPtr;
using CQuadrangle = LObj::CVector<LObj::CPoint, 4>;
using CFQuadrangle = LObj::CVector<CFPoint, 4>;

// What the scripted generator proposes on every page of an image: (page, quadrangle on the page).
std::vector<std::pair<int, CFQuadrangle>>& script()
{
	// The generator is created by its registered name, so a test cannot hand it anything directly.
	// This static list is the channel between them, and it lasts beyond a single test.
	static std::vector<std::pair<int, CFQuadrangle>> hypotheses;
	return hypotheses;
}

class CScriptedGenerator : public IFieldHypothesesGenerator
{
public:
	void Initialize(CContext* readerContext, const CDocumentModel*) override { context = readerContext; }
	void GenerateHypotheses(CFieldHypotheses& hypotheses) override
	{
		for (const auto& [page, quadrangle] : script()) {
			// Entries for a page the image does not have are skipped, so one script can serve both
			// models: an entry for page 0 and one for page 1 give a card one hypothesis and a
			// passport two.
			if (page < context->GetCurrentImageContext()->GetPagesCount()) {
				hypotheses.Add(
				    CPtr<const IFieldHypothesis>(new IDReaderTests::CTestHypothesis(quadrangle, page)));
			}
		}
	}
	LObj::CSize GetExpectedImageSize() const override { return LObj::CSize(0, 0); }
	bool HasAdditionalFeatures() const override { return false; }
	int AdditionalFeaturesCount() const override { return 0; }

private:
	CPtr<CContext> context;
};
// Both cardModel and passportModel name the generator by this string, so the three must agree.
LOBJ_REGISTER_CLASS(CScriptedGenerator, L"Test.IDReader.Trainer.Scripted");

// A passport crop that never finds a spread (both pages of confidence 0, the crop's fallback).
class CNoSpreadPassportCrop : public Image::IPassportCrop
{
public:
	CPtr<Image::IPassportCropHypothesis> Crop(const Image::IImage*, Image::TPassportCropMode) override
	{
		// The result is a complete object with both pages set, not null, so a caller has to look
		// at the confidence or the found flag to see that nothing was found.
		const CPtr<Image::IPassportCropHypothesis> spread =
		    Image::FacadesDetail::CreateByName<Image::IPassportCropHypothesis>(
		        L"Image.Analysis.PassportCropHypothesis");
		for (int page = 0; page < 2; page++) {
			const CPtr<Image::ICropHypothesis> hypothesis =
			    Image::FacadesDetail::CreateByName<Image::ICropHypothesis>(L"Image.CropHypothesis");
			// Both pages get the same well-formed box, so the corners themselves give no hint that
			// the crop failed.
			const LObj::CPoint corners[] = {{0, 0}, {100, 0}, {100, 70}, {0, 70}};
			for (int c = 0; c < 4; c++) {
				hypothesis->SetCorner(c, corners[c]);
			}
			hypothesis->SetConfidence(0);
			hypothesis->SetFound(false);
			spread->SetPage(static_cast<Image::TPassportPage>(page), hypothesis.Ptr());
		}
		return spread;
	}
};

// The card's page on the 1300 x 800 training image: 1000 x 500 pixels from (100, 100).
const CQuadrangle cardPage = {{100, 100}, {1100, 100}, {1100, 600}, {100, 600}};

CPtr<CDocumentModel> cardModel()
{
	const CPtr<IDocumentModelBuilder> builder =
	    TestSupport::CreateRegistered<IDocumentModelBuilder>(L"Image.Analysis.IDReader.DocumentModelBuilder");
	const CPtr<IPageModelBuilder> front = builder->AddPage(L"front");
	// The order matters: the tests expect these fields to have the classes 2, 3 and 4. Classes 0
	// and 1 belong to no field, and the tests see them as labels of hypotheses.
	for (const wchar_t* field : {L"Number", L"Name", L"Expiry"}) {
		front->AddField(field, false, false);
	}
	builder->AddHypothesesGeneratorClassName(L"Test.IDReader.Trainer.Scripted");
	// The builder returns a general object, and the tests need the concrete model to read its
	// fields and classifier data.
	return LObj::CheckedCast<CDocumentModel>(builder->Build(L"Card", IDDT_IDCard));
}

CPtr<CDocumentModel> passportModel()
{
	const CPtr<IDocumentModelBuilder> builder =
	    TestSupport::CreateRegistered<IDocumentModelBuilder>(L"Image.Analysis.IDReader.DocumentModelBuilder");
	// One field on each of two pages, so an image of this model needs two page quadrangles.
	builder->AddPage(L"first")->AddField(L"Surname", false, false);
	builder->AddPage(L"second")->AddField(L"Given names", false, false);
	builder->AddHypothesesGeneratorClassName(L"Test.IDReader.Trainer.Scripted");
	return LObj::CheckedCast<CDocumentModel>(builder->Build(L"Passport", IDDT_Passport));
}

CPtr<Image::IRegion> regionOf(const std::vector<LObj::CRect>& rects)
{
	const CPtr<Image::IRegion> region = Image::CreateRegion();
	region->FromRects(rects.data(), static_cast<int>(rects.size()));
	return region;
}

// The pixels from (left, top) to (right, bottom), both included, in the image's coordinates.
CPtr<Image::IRegion> pixels(int left, int top, int right, int bottom)
{
	// The rectangle's right and bottom edges are exclusive, hence the added 1. Thus pixels(200,
	// 200, 400, 240) ends with pixel 400, which the markup cases expect at 0.3 of the page and not
	// at 0.301.
	return regionOf({LObj::CRect(left, top, right + 1, bottom + 1)});
}

CFieldSampleMarkup marked(const wchar_t* field, CPtr<Image::IRegion> region, int page = 0)
{
	CFieldSampleMarkup entry;
	entry.FieldName = field;
	// A null region is passed on as it is; the case \"no region\" depends on that.
	entry.Region = region;
	entry.PageIndex = page;
	return entry;
}

class TrainerTests : public testing::Test
{
protected:
	// A member of the fixture, so that it outlives the trainers a test creates as locals.
	LObj::CTextStream log;
	const CPtr<Image::IImage> image =
	    TestImages::ColorImage(cv::Mat(800, 1300, CV_8UC3, cv::Scalar(200, 200, 200)));
	// Shadows the real passport crop while the test runs.
	const LObj::CObjectRegistrar<CNoSpreadPassportCrop> passportCrop{L"Image.Analysis.PassportCrop"};

	// The script is static and would otherwise carry one test's boxes into the next.
	void SetUp() override { script().clear(); }

	CPtr<IDocumentReaderTrainerConfig> configuration(THypothesesClassifier kind, bool cropMarkup,
	                                                 bool cropResult, bool augmented)
	{
		const CPtr<IDocumentReaderTrainerConfig> settings =
		    TestSupport::CreateRegistered<IDocumentReaderTrainerConfig>(
		        L"Image.Analysis.IDReader.DocumentReaderTrainerConfig");
		// The trainer refuses a configuration without a main log, so each one made here gets the
		// fixture's log; a test may replace it afterwards.
		settings->SetMainLog(&log);
		settings->SetClassifierType(kind);
		settings->SetTrainOnCropMarkup(cropMarkup);
		settings->SetTrainOnCropResult(cropResult);
		settings->SetTrainOnAugmentedCropMarkup(augmented);
		return settings;
	}

	// A trainer of the card model on the markup's page quadrangles alone.
	CPtr<CTrainer> trainer(const CDocumentModel* model, THypothesesClassifier kind = HC_Naive,
	                       bool cropResult = false, bool augmented = false)
	{
		const CPtr<CTrainer> created =
		    LObj::CheckedCast<CTrainer>(TestSupport::CreateRegistered<IDocumentReaderTrainer>(
		        L"Image.Analysis.IDReader.DocumentReaderTrainer"));
		// Initialize takes a model it can change, because training stores classifier data and
		// location models in it. The configuration may be a temporary, since the trainer works on
		// a duplicate.
		created->Initialize(const_cast<CDocumentModel*>(model),
		                    configuration(kind, true, cropResult, augmented).Ptr());
		return created;
	}
};

std::vector<int> polygonCounts(const CTrainer& trainer)
{
	std::vector<int> counts;
	// The index is the class number, so a card gives five counts, and those of classes 0 and 1
	// stay at zero in these cases.
	for (int k = 0; k < trainer.GetFieldLocations().Size(); k++) {
		counts.push_back(trainer.GetFieldLocations()[k]->GetPolygons().Size());
	}
	return counts;
}

TEST_F(TrainerTests, MarkupCases)
{
	struct CCase
	{
		const char* Name;
		bool WithImage;
		// One quadrangle for each page of the model; a different number is an internal error, not
		// a refusal.
		CTrainer::CPageQuadrangles Pages;
		std::vector<CFieldSampleMarkup> Markup;
		// Accepted or refused; or the fragment of the internal error.
		bool Accepted;
		// When this is set, the call must raise an internal error whose text has this fragment,
		// and Accepted is not looked at.
		const char* Error;
		// Polygons added per class 0 ... 4, and image dumps added.
		std::vector<int> AddedPolygons;
		int AddedDumps;
		// Of the last polygon added, in normalised page coordinates (none when empty).
		CFRect Bounds = {};
	};
	CFieldSampleMarkup withPolygon = marked(L"Number", pixels(200, 200, 400, 240));
	// The entry also has a valid region, so the filled polygon alone is what makes it wrong.
	withPolygon.Polygon.Add(LObj::CPoint(1, 1));
	// No projective mapping exists for either shape: the first has a side of length zero, the
	// second has three corners on the line y = 100.
	const CQuadrangle twoCornersAlike = {{100, 100}, {100, 100}, {1100, 600}, {100, 600}};
	const CQuadrangle cornersOnALine = {{100, 100}, {600, 100}, {1100, 100}, {100, 600}};
	// Page coordinates are (x - 100) / 1000 and (y - 100) / 500, so x 1160 gives 1.06 and y 70
	// gives -0.06. Points slightly off the page are accepted, and the limit lies between 1.04 and
	// 1.06. A refusal or an error must leave nothing behind, even from good entries earlier in the
	// list. An unknown field name matters just when its region is not empty.
	const std::vector<CCase> cases = {
	    // (1140, 350) lies at (1.04, 0.5) of the page.
	    {"a point at x 1.04",
	     true,
	     {cardPage},
	     {marked(L"Name", pixels(1000, 300, 1140, 350))},
	     true,
	     nullptr,
	     {0, 0, 0, 1, 0},
	     1,
	     {0.9, 0.4, 1.04, 0.5}},
	    {"a point at x 1.06",
	     true,
	     {cardPage},
	     {marked(L"Name", pixels(1000, 300, 1160, 350))},
	     false,
	     nullptr,
	     {0, 0, 0, 0, 0},
	     0},
	    {"a point at y -0.06 after good entries",
	     true,
	     {cardPage},
	     {marked(L"Number", pixels(200, 200, 400, 240)), marked(L"Name", pixels(200, 70, 300, 120))},
	     false,
	     nullptr,
	     {0, 0, 0, 0, 0},
	     0},
	    {"no image",
	     false,
	     {cardPage},
	     {marked(L"Number", pixels(200, 200, 400, 240))},
	     true,
	     nullptr,
	     {0, 0, 1, 0, 0},
	     0,
	     {0.1, 0.2, 0.3, 0.28}},
	    {"three parts",
	     true,
	     {cardPage},
	     {marked(L"Expiry", regionOf({{200, 400, 260, 420}, {270, 400, 330, 420}, {200, 430, 260, 450}}))},
	     true,
	     nullptr,
	     {0, 0, 0, 0, 3},
	     1},
	    {"an empty region of no field",
	     true,
	     {cardPage},
	     {marked(L"Nobody", Image::CreateRegion())},
	     true,
	     nullptr,
	     {0, 0, 0, 0, 0},
	     1},
	    {"no markup", true, {cardPage}, {}, true, nullptr, {0, 0, 0, 0, 0}, 1},
	    {"a polygon", true, {cardPage}, {withPolygon}, false, "Polygon.IsEmpty()", {0, 0, 0, 0, 0}, 0},
	    {"no region",
	     true,
	     {cardPage},
	     {marked(L"Number", nullptr)},
	     false,
	     "Region != nullptr",
	     {0, 0, 0, 0, 0},
	     0},
	    {"a field the page lacks",
	     true,
	     {cardPage},
	     {marked(L"Number", pixels(200, 200, 400, 240)), marked(L"Nobody", pixels(200, 300, 400, 340))},
	     false,
	     "fieldClass >= 2",
	     {0, 0, 0, 0, 0},
	     0},
	    {"a page the image lacks",
	     true,
	     {cardPage},
	     {marked(L"Number", pixels(200, 200, 400, 240), 1)},
	     false,
	     "PageIndex < pageMatrices.Size()",
	     {0, 0, 0, 0, 0},
	     0},
	    {"two page quadrangles for a card",
	     true,
	     {cardPage, cardPage},
	     {},
	     false,
	     "pages.Size() == model->GetPages().Size()",
	     {0, 0, 0, 0, 0},
	     0},
	    {"two corners alike", true, {twoCornersAlike}, {}, false, "GetProjectiveMatrix", {0, 0, 0, 0, 0}, 0},
	    {"corners on one line", true, {cornersOnALine}, {}, false, "GetProjectiveMatrix", {0, 0, 0, 0, 0}, 0},
	};
	script() = {{0, {{100, 100}, {300, 100}, {300, 140}, {100, 140}}}};
	for (const CCase& c : cases) {
		SCOPED_TRACE(c.Name);
		// A new model and trainer for each case, so that no case sees the polygons or dumps of
		// another.
		const CPtr<CDocumentModel> model = cardModel();
		const CPtr<CTrainer> card = trainer(model.Ptr());
		// An image before, so that what must not change is not empty.
		ASSERT_TRUE(card->AddImageWithMarkup(image.Ptr(), {cardPage},
		                                     {marked(L"Number", pixels(200, 200, 400, 240))}));
		const std::vector<int> before = polygonCounts(*card);
		const int dumpsBefore = card->GetHypothesesDump()->GetImagesCount();
		LObj::CArray<CFieldSampleMarkup> markup;
		for (const CFieldSampleMarkup& entry : c.Markup) {
			markup.Add(entry);
		}
		// Without an image there is nothing to generate hypotheses on, so no dump is expected, yet
		// the markup still adds its polygons.
		const Image::IImage* given = c.WithImage ? image.Ptr() : nullptr;
		if (c.Error != nullptr) {
			// The comparisons after this branch also run for the error cases, where they check
			// that the failed call changed nothing.
			TestSupport::ExpectInternalError([&] { card->AddImageWithMarkup(given, c.Pages, markup); },
			                                 c.Error);
		} else {
			EXPECT_EQ(card->AddImageWithMarkup(given, c.Pages, markup), c.Accepted);
		}
		std::vector<int> expected = before;
		for (size_t k = 0; k < expected.size(); k++) {
			// AddedPolygons must have an entry for each class of the model, five for the card.
			expected[k] += c.AddedPolygons[k];
		}
		EXPECT_EQ(polygonCounts(*card), expected);
		EXPECT_EQ(card->GetHypothesesDump()->GetImagesCount(), dumpsBefore + c.AddedDumps);
		// Cases that give no bounds keep the zero rectangle and skip this check; \"three parts\"
		// is one, as it adds several polygons.
		if (c.Bounds.right > 0) {
			// The first class that gained a polygon: {0, 0, 0, 1, 0} gives 3. A case with bounds
			// must therefore add at least one, or the index would run past the last class.
			const int k = static_cast<int>(
			    std::find_if(c.AddedPolygons.begin(), c.AddedPolygons.end(), [](int n) { return n > 0; }) -
			    c.AddedPolygons.begin());
			// The new polygon is the last of its class; for \"Number\" the image added beforehand
			// has already put one in front of it.
			const CFRect bounds = card->GetFieldLocations()[k]->GetPolygons().Last().GetRect();
			EXPECT_NEAR(bounds.left, c.Bounds.left, 1e-9);
			EXPECT_NEAR(bounds.top, c.Bounds.top, 1e-9);
			EXPECT_NEAR(bounds.right, c.Bounds.right, 1e-9);
			EXPECT_NEAR(bounds.bottom, c.Bounds.bottom, 1e-9);
		}
	}
}

// The reference jitter: every corner in order, x then y, by draws of +-10 % of the pages' mean
// width and height, rounded half away from zero.
CTrainer::CPageQuadrangles jittered(CTrainer::CPageQuadrangles pages, KelpML::CRandom& random)
{
	// The means are complete before any corner moves, since the second loop changes the
	// quadrangles they are measured on. For the card page of 1000 x 500 the shifts reach 100
	// pixels across and 50 down.
	double width = 0;
	double height = 0;
	for (const CQuadrangle& p : pages) {
		const auto length = [](LObj::CPoint a, LObj::CPoint b) { return std::hypot(a.x - b.x, a.y - b.y); };
		// The page's width is the average of its top and bottom sides, and its height that of its
		// left and right sides. Dividing by the page count inside the loop means an empty list
		// never divides.
		width += (length(p[0], p[1]) + length(p[3], p[2])) / 2 / pages.Size();
		height += (length(p[0], p[3]) + length(p[1], p[2])) / 2 / pages.Size();
	}
	for (CQuadrangle& p : pages) {
		for (int c = 0; c < 4; c++) {
			// The draws for x and y stand in separate statements, which fixes their order. Each
			// page uses eight draws from the caller's generator, so a second call with the same
			// generator goes on where the first stopped. With a width of 1000 a draw of 0.05 moves
			// x by 50.
			p[c].x += static_cast<int>(std::lround(random.Uniform(-0.1f, 0.1f) * width));
			p[c].y += static_cast<int>(std::lround(random.Uniform(-0.1f, 0.1f) * height));
		}
	}
	return pages;
}

CQuadrangle pageOf(const CImageHypothesesDump& dump, int page = 0)
{
	// The quadrangle, in image coordinates, that the dump's page was cut by. It tells which source
	// a dump came from.
	return dump.GetContext()->GetCurrentImageContext()->GetPageContext(page)->GetQuadrangle();
}

TEST_F(TrainerTests, SourcesOfHypotheses)
{
	// The page 1 entry takes effect for the passport alone, because the card has a single page.
	script() = {{0, {{10, 10}, {60, 10}, {60, 30}, {10, 30}}}, {1, {{20, 20}, {80, 20}, {80, 40}, {20, 40}}}};

	// A card photograph the default crop finds: the markup's quadrangle, the crop's, the jittered one.
	cv::Mat face(540, 856, CV_8UC3, cv::Scalar(225, 220, 215));
	face(cv::Rect(60, 60, 340, 40)).setTo(cv::Scalar(30, 25, 20));
	face(cv::Rect(60, 160, 440, 40)).setTo(cv::Scalar(30, 25, 20));
	const TestImages::CCardScene scene = TestImages::PhotographCard(
	    face, cv::Size(1600, 1200), TestImages::TCardBackground::Plain, 3, 20, 0.5);
	const CQuadrangle corners = TestImages::RoundedCorners(scene.Corners);
	const CPtr<CDocumentModel> card = cardModel();
	// The markup source is on by default in this helper; the two flags add the crop's result and
	// the jittered markup, and the dumps follow in that order.
	const CPtr<CTrainer> cardTrainer = trainer(card.Ptr(), HC_Naive, true, true);
	ASSERT_TRUE(cardTrainer->AddImageWithMarkup(TestImages::ColorImage(scene.Image).Ptr(), {corners}, {}));
	const CHypothesesDump& cardDumps = *cardTrainer->GetHypothesesDump();
	ASSERT_EQ(cardDumps.GetImagesCount(), 3);
	EXPECT_EQ(pageOf(*cardDumps[0]), corners);
	for (int c = 0; c < 4; c++) {
		// The crop has to find the card by itself, so its corners need not be exact: the diagonal
		// of 1600 x 1200 is 2000, which allows 20 pixels.
		EXPECT_LE(
		    std::hypot(pageOf(*cardDumps[1])[c].x - corners[c].x, pageOf(*cardDumps[1])[c].y - corners[c].y),
		    0.01 * std::hypot(1600, 1200));
	}
	// This must be the seed the trainer starts its own sequence with, otherwise the comparison
	// below fails. The trainer has jittered nothing before, so a fresh generator matches it.
	KelpML::CRandom reference(195948557);
	// The jitter starts from the markup's corners, not from those the crop found.
	EXPECT_EQ(pageOf(*cardDumps[2]), jittered({corners}, reference)[0]);
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(cardDumps[i]->GetHypothesesCount(), 1);
	}

	// A passport spread the crop finds no passport on: two dumps, each of both pages.
	const std::vector<Utils::CQuadrangle> spread = IDReaderTests::PassportPages();
	const CPtr<CDocumentModel> passport = passportModel();
	const CPtr<CTrainer> passportTrainer = trainer(passport.Ptr(), HC_Naive, true, true);
	ASSERT_TRUE(passportTrainer->AddImageWithMarkup(
	    TestImages::ColorImage(cv::Mat(700, 1000, CV_8UC3, cv::Scalar(128, 128, 128))).Ptr(),
	    {spread[0], spread[1]}, {}));
	const CHypothesesDump& passportDumps = *passportTrainer->GetHypothesesDump();
	// The three sources are switched on here too, but the registered crop reports confidence 0 and
	// contributes no dump.
	ASSERT_EQ(passportDumps.GetImagesCount(), 2);
	EXPECT_EQ(pageOf(*passportDumps[0], 1), spread[1]);
	// The script has one box for each page, and the jittered dump holds both, so its second page
	// was processed as well.
	EXPECT_EQ(passportDumps[1]->GetHypothesesCount(), 2);
}

TEST_F(TrainerTests, LabelsByOverlap)
{
	// "Number" covers (100, 100)-(300, 140) of the page and "Name" (100, 140)-(300, 180), 200 x 40 each.
	// A band of the same width from 140 - a to 140 + b has the IoU a / (b + 40) with "Number" and
	// b / (a + 40) with "Name"; these bands have 0.5 with "Number" and 0.004 or 0.006 with "Name".
	const auto band = [](double number, double name) {
		// Solves a = n (b + 40) and b = m (a + 40) for a, with n the IoU with \"Number\" and m
		// that with \"Name\". For 0.5 and 0.004, a is 20.08 / 0.998, about 20.12, and b is about
		// 0.24; then 20.12 / 40.24 gives 0.5 again. The formulas hold while a and b are at most
		// 40, so that the band stays within the two fields.
		const double a = 40 * number * (1 + name) / (1 - number * name);
		const double b = name * (a + 40);
		return CFQuadrangle{{100, 140 - a}, {300, 140 - a}, {300, 140 + b}, {100, 140 + b}};
	};
	// These boxes are in page coordinates, while the markup below is in image coordinates, 100
	// further right and down. Pixel (200, 200) of the image is thus (100, 100) here.
	script() = {
	    {0, {{299, 60}, {320, 60}, {320, 105}, {299, 105}}}, // 1 x 5 inside "Number" only
	    {0, band(0.5, 0.004)},
	    {0, band(0.5, 0.006)},
	    {0, {{600, 300}, {800, 300}, {800, 340}, {600, 340}}}, // apart from every field
	};
	const CPtr<CDocumentModel> model = cardModel();
	const CPtr<CTrainer> card = trainer(model.Ptr());
	ASSERT_TRUE(card->AddImageWithMarkup(image.Ptr(), {cardPage},
	                                     {marked(L"Number", pixels(200, 200, 400, 240)),
	                                      marked(L"Name", pixels(200, 240, 400, 280)),
	                                      marked(L"Expiry", pixels(700, 500, 900, 540))}));
	const CImageHypothesesDump& dump = *(*card->GetHypothesesDump())[0];
	ASSERT_EQ(dump.GetHypothesesCount(), 4);
	// A field's class is given even for a tiny overlap, as long as the second best stays small:
	// 0.004 still gives 2, while 0.006 gives 1, the label for an unclear case. No overlap gives 0.
	const std::vector<int> labels = {2, 2, 1, 0};
	// The first box is 21 x 45 and shares 5 with \"Number\", whose area is 8000: 5 / (945 + 8000 -
	// 5) is about 0.00056.
	const std::vector<std::pair<double, double>> overlaps = {
	    {5.0 / (21 * 45 + 8000 - 5), 0}, {0.5, 0.004}, {0.5, 0.006}, {0, 0}};
	for (int j = 0; j < 4; j++) {
		SCOPED_TRACE(j);
		EXPECT_EQ(dump.GetClass(j), labels[j]);
		double best = -1;
		double second = -1;
		int bestClass = 0;
		// The call takes no markup: it measures against the fields the trainer kept from the image
		// just added, so it has to follow AddImageWithMarkup.
		card->findIouFirstAndSecondMax(dump.GetHypothesis(j), best, second, bestClass);
		EXPECT_NEAR(best, overlaps[j].first, 1e-7);
		EXPECT_NEAR(second, overlaps[j].second, 1e-7);
		// The third box still has \"Number\" as its best class although its label is 1, so the
		// second overlap is weighed in the labelling and not here. Without any overlap the class
		// is -1.
		EXPECT_EQ(bestClass, j == 3 ? -1 : 2);
	}
	// A hypothesis without a page.
	IDReaderTests::CTestHypothesis pageless;
	// Page -1 marks a hypothesis that lies on no page; comparing it with the fields of a page is
	// an internal error.
	pageless.OnPage(-1, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
	double best = 0;
	double second = 0;
	int bestClass = 0;
	TestSupport::ExpectInternalError(
	    [&] { card->findIouFirstAndSecondMax(&pageless, best, second, bestClass); }, "page != -1");
}

TEST_F(TrainerTests, JitterContinuesOneSequence)
{
	// The two pages differ in size and are slightly skewed, so a jitter scaled by each page's own
	// size, or by one side alone, would not match the reference.
	const CTrainer::CPageQuadrangles pages = {{{50, 100}, {450, 90}, {455, 380}, {52, 385}},
	                                          {{500, 80}, {920, 82}, {921, 380}, {499, 377}}};
	// The jitter needs neither a model nor a configuration, so these trainers are left
	// uninitialised.
	CTrainer first;
	CTrainer second;
	CTrainer::CPageQuadrangles once = pages;
	CTrainer::CPageQuadrangles again = pages;
	first.augmentPages(once);
	second.augmentPages(again);
	// Two trainers start from the same seed, so equal input gives equal jitter and training can be
	// repeated.
	EXPECT_EQ(once[0], again[0]);
	EXPECT_EQ(once[1], again[1]);
	KelpML::CRandom reference(195948557);
	const CTrainer::CPageQuadrangles expected = jittered(pages, reference);
	EXPECT_EQ(once[0], expected[0]);
	EXPECT_EQ(once[1], expected[1]);
	// Without this check a jitter of zero in both trainers would pass the comparison of the two.
	EXPECT_NE(once[0], pages[0]);

	// The trainer's next image continues the sequence.
	CTrainer::CPageQuadrangles next = pages;
	first.augmentPages(next);
	EXPECT_NE(next[0], once[0]);
	// The reference has used 16 draws for the first two pages, so it has to go on from the 17th
	// just as the trainer does. A trainer that seeded again for each image would repeat its first
	// result.
	EXPECT_EQ(next[1], jittered(pages, reference)[1]);

	// With no pages there is no mean size to take; the call must return and leave the list empty.
	CTrainer::CPageQuadrangles none;
	first.augmentPages(none);
	EXPECT_EQ(none.Size(), 0);
}

TEST_F(TrainerTests, Initialisation)
{
	// The classifier data training starts from, by kind.
	const CPtr<CDocumentModel> heuristicModel = cardModel();
	const CPtr<CTrainer> heuristic = trainer(heuristicModel.Ptr(), HC_Heuristic);
	const auto* heuristicData = dynamic_cast<const CHeuristicClassifierData*>(heuristic->GetClassifierData());
	ASSERT_NE(heuristicData, nullptr);
	EXPECT_EQ(heuristicData->GetParameters(), (CHeuristicParameters{35.0, 0.025, 0.5, 0.4}));
	// The trainer and the model hold the same data object, so there is no separate copy to keep in
	// step.
	EXPECT_EQ(heuristicModel->GetHypothesesClassifierData().Ptr(), heuristic->GetClassifierData());
	const CPtr<CDocumentModel> naiveModel = cardModel();
	// The trainer here is a temporary that lives until the end of the full expression, long enough
	// for the cast and the comparison.
	EXPECT_NE(dynamic_cast<const CNaiveClassifierData*>(trainer(naiveModel.Ptr())->GetClassifierData()),
	          nullptr);
	// These four kinds share one data class, so the type alone does not tell them apart.
	for (THypothesesClassifier kind :
	     {HC_GradientBoosting, HC_OneVersusAllGradientBoosting, HC_Linear, HC_Svm}) {
		const CPtr<CDocumentModel> mlModel = cardModel();
		// The trainer is gone after this statement while the data is still read below, so the
		// model stays in a local of its own.
		const auto* data = dynamic_cast<const CMLHypothesesClassifierData*>(
		    trainer(mlModel.Ptr(), kind)->GetClassifierData());
		ASSERT_NE(data, nullptr) << "kind " << kind;
		// New: no model and no feature layout yet.
		EXPECT_EQ(data->GetClassifierModel(), nullptr);
		EXPECT_EQ(data->GeometryFeaturesCount(), 0);
	}

	// The configuration is duplicated: a later change does not reach the trainer.
	script() = {{0, {{10, 10}, {60, 10}, {60, 30}, {10, 30}}}};
	const CPtr<IDocumentReaderTrainerConfig> settings = configuration(HC_Naive, true, false, false);
	const CPtr<CDocumentModel> model = cardModel();
	CTrainer duplicating;
	duplicating.Initialize(model.Ptr(), settings.Ptr());
	// If the trainer shared this object, the image added next would also get a jittered dump and
	// the count would be 2.
	settings->SetTrainOnAugmentedCropMarkup(true);
	ASSERT_TRUE(duplicating.AddImageWithMarkup(image.Ptr(), {cardPage}, {}));
	EXPECT_EQ(duplicating.GetHypothesesDump()->GetImagesCount(), 1);

	// Refusals.
	TestSupport::ExpectInternalError([&] { duplicating.Initialize(model.Ptr(), settings.Ptr()); },
	                                 "model == nullptr && classifierData == nullptr");
	// This one trainer goes through the refusals in turn, so a failed call that left something set
	// would make a later step fail.
	CTrainer fresh;
	TestSupport::ExpectInternalError([&] { fresh.AddImageWithMarkup(image.Ptr(), {cardPage}, {}); },
	                                 "model != nullptr");
	TestSupport::ExpectInternalError([&] { fresh.TrainModel(); }, "model != nullptr");
	TestSupport::ExpectInternalError([&] { fresh.Initialize(model.Ptr(), nullptr); }, "IsCorrect()");
	const CPtr<IDocumentReaderTrainerConfig> withoutLog =
	    TestSupport::CreateRegistered<IDocumentReaderTrainerConfig>(
	        L"Image.Analysis.IDReader.DocumentReaderTrainerConfig");
	TestSupport::ExpectInternalError([&] { fresh.Initialize(model.Ptr(), withoutLog.Ptr()); }, "IsCorrect()");
	// A configuration in the place of the model is an object of the wrong type, and the trainer
	// has to notice it itself because the parameter does not prevent it.
	TestSupport::ExpectInternalError([&] { fresh.Initialize(settings.Ptr(), settings.Ptr()); },
	                                 "documentModel != nullptr");
	// None of them initialised it.
	fresh.Initialize(model.Ptr(), settings.Ptr());
}

// The normalised polygon of the pixels from (left, top) to (right, bottom) on the card's page.
Cobalt::Geometry::CFPolygon normalised(int left, int top, int right, int bottom)
{
	// The same mapping as in the markup cases, written out for the upright card page: pixel 205
	// gives 0.105 across and pixel 203 gives 0.206 down.
	const auto x = [](int v) { return (v - 100) / 1000.0; };
	const auto y = [](int v) { return (v - 100) / 500.0; };
	const CFPoint corners[] = {
	    {x(left), y(top)}, {x(right), y(top)}, {x(right), y(bottom)}, {x(left), y(bottom)}};
	// The last pixel is used as it is, without adding 1, because normalised markup ends at the
	// last marked pixel.
	return Cobalt::Geometry::CFPolygon::ConstructFromPointsArray(corners, 4);
}

TEST_F(TrainerTests, TrainingWritesTheLocationModels)
{
	// The first box is exactly the \"Number\" markup of the first image, as 205 - 100 is 105 and
	// 203 - 100 is 103. The second touches no field, so training sees a match and a background
	// box.
	script() = {{0, {{105, 103}, {297, 103}, {297, 141}, {105, 141}}},
	            {0, {{600, 300}, {800, 300}, {800, 340}, {600, 340}}}};
	TestSupport::CLineCountingFile lines;
	LObj::CTextStream heuristicLog(&lines);
	const CPtr<CDocumentModel> model = cardModel();
	const CPtr<IDocumentReaderTrainerConfig> settings = configuration(HC_Heuristic, true, false, false);
	// Replaces the fixture's log, so that the lines are counted, which the check after training
	// needs.
	settings->SetMainLog(&heuristicLog);
	CTrainer card;
	card.Initialize(model.Ptr(), settings.Ptr());
	// No image: its markup counts for the locations all the same.
	ASSERT_TRUE(card.AddImageWithMarkup(
	    image.Ptr(), {cardPage},
	    {marked(L"Number", pixels(205, 203, 397, 241)), marked(L"Name", pixels(207, 263, 511, 299))}));
	ASSERT_TRUE(
	    card.AddImageWithMarkup(nullptr, {cardPage}, {marked(L"Number", pixels(211, 209, 403, 247))}));
	// Training uses what both calls have gathered: hypotheses from the first, polygons from both.
	const Cobalt::CPair<double, double> result = card.TrainModel();
	EXPECT_EQ(result.Second, 0.0);
	EXPECT_GT(lines.LineCount(), 0);
	const IHypothesesClassifierData* trained = card.GetClassifierData();
	EXPECT_NE(dynamic_cast<const CHeuristicClassifierData*>(trained), nullptr);
	// After training the model must hold the new data, since the model is what gets stored and
	// read later.
	EXPECT_EQ(model->GetHypothesesClassifierData().Ptr(), trained);

	// Each field from its own polygons and those of the page's two other fields.
	const auto expectField = [&](int k, const LObj::CArray<Cobalt::Geometry::CFPolygon>& own,
	                             const LObj::CArray<Cobalt::Geometry::CFPolygon>& others) {
		// The expected values come from calling the location training directly with the same
		// polygons, so this checks which polygons the trainer passes on and not how the heatmaps
		// are computed. The name and class given here are not compared.
		CFieldModel expected(L"Expected", 0, false, false);
		LocationProcessor::TrainField(own, others, 3, &expected);
		const CPtr<const CFieldModel> field = model->GetFieldByClass(k);
		EXPECT_TRUE(field->GetConvexHull().IsEqual(expected.GetConvexHull())) << "class " << k;
		EXPECT_TRUE(field->GetOwnLocationHeatmap() == expected.GetOwnLocationHeatmap()) << "class " << k;
		EXPECT_TRUE(field->GetOtherFieldsHeatmap() == expected.GetOtherFieldsHeatmap()) << "class " << k;
	};
	const Cobalt::Geometry::CFPolygon number1 = normalised(205, 203, 397, 241);
	// From the call without an image; the comparisons for classes 2, 3 and 4 fail if its polygon
	// is dropped.
	const Cobalt::Geometry::CFPolygon number2 = normalised(211, 209, 403, 247);
	const Cobalt::Geometry::CFPolygon name = normalised(207, 263, 511, 299);
	expectField(2, {number1, number2}, {name});
	expectField(3, {name}, {number1, number2});
	// \"Expiry\" has no markup yet. Its own list is empty, but it is trained all the same and
	// still learns where the other fields lie.
	expectField(4, {}, {number1, number2, name});

	// Nothing is cleared: a second training sees every image so far.
	ASSERT_TRUE(
	    card.AddImageWithMarkup(nullptr, {cardPage}, {marked(L"Expiry", pixels(707, 503, 901, 541))}));
	card.TrainModel();
	// The polygons of the earlier images are still there, so the others are unchanged while the
	// field now has one of its own.
	expectField(4, {normalised(707, 503, 901, 541)}, {number1, number2, name});
	// The new markup of \"Expiry\" also changes its neighbours: \"Number\" keeps its own two
	// polygons but gets one more among the others.
	expectField(2, {number1, number2}, {name, normalised(707, 503, 901, 541)});
	// A second training puts a new data object in place instead of changing the old one, so a
	// pointer taken before it no longer stands for the trainer's current data.
	EXPECT_NE(card.GetClassifierData(), trained);
}

} // namespace
