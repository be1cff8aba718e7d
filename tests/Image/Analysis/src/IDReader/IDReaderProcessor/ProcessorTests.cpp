#include <Processor.h>

#include <ArchiveBytes.h>
#include <CardScenes.h>
#include <CheckErrors.h>
#include <IDReaderUtils.h>
#include <ImageServicesFacades.h>
#include <InternalErrors.h>
#include <MutationFuzzer.h>
#include <PatternsFolder.h>
#include <ReaderPlugins.h>
#include <ReaderScenes.h>
#include <TestImages.h>

#include <Image/PassportCrop.h>

#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Image::IDReader;
using IDReaderTests::CBarGenerator;
using IDReaderTests::CHullClassifier;
using IDReaderTests::CHullClassifierData;
using IDReaderTests::HullOf;
using IDReaderTests::SeenPageSizes;
using LObj::CPtr;
using CQuadrangle = LObj::CVector<LObj::CPoint, 4>;
using CFQuadrangle = LObj::CVector<CFPoint, 4>;

using CAnySizeBars = CBarGenerator<0, 0>;
using CBars800x504 = CBarGenerator<800, 504>;
using CBars640x400 = CBarGenerator<640, 400>;
using CBars0x5 = CBarGenerator<0, 5>;
// A model lists its generators by these registered names, and the two template numbers are the
// page size a generator expects. Zero by zero expects none.
LOBJ_REGISTER_CLASS(CAnySizeBars, L"Test.IDReader.Bars");
LOBJ_REGISTER_CLASS(CBars800x504, L"Test.IDReader.Bars.800x504");
LOBJ_REGISTER_CLASS(CBars640x400, L"Test.IDReader.Bars.640x400");
// Zero in one dimension only is no valid size; PageSizes uses it to provoke the error on loading
// the model.
LOBJ_REGISTER_CLASS(CBars0x5, L"Test.IDReader.Bars.0x5");
// Both halves must be registered: the data so that a stored model can be loaded, the classifier so
// that the reader can create it from the name the data gives.
LOBJ_REGISTER_CLASS(CHullClassifierData, L"Test.IDReader.HullClassifierData");
LOBJ_REGISTER_CLASS(CHullClassifier, IDReaderTests::HullClassifierName);

// A bar of a field, in the coordinates of the 856 x 540 card face (or of a passport page).
struct CBar
{
	// Compared with the name of the reported field, so it must be spelled as in the model.
	const wchar_t* Field;
	cv::Rect2d Rect;
};

// The card: "Number" and "Name" are one bar each, "Address" two lines, the first of two fragments.
const std::vector<CBar> cardBars = {
    {L"Number", {60, 60, 340, 40}},    {L"Name", {60, 160, 440, 40}},    {L"Address", {60, 300, 240, 40}},
    {L"Address", {340, 300, 260, 40}}, {L"Address", {60, 380, 390, 40}},
};
// The lines the reader reports for them, in its order.
const std::vector<CBar> cardLines = {
    {L"Number", {60, 60, 340, 40}},
    {L"Name", {60, 160, 440, 40}},
    {L"Address", {60, 300, 540, 40}},
    {L"Address", {60, 380, 390, 40}},
};

// One flag fills both of the field model's last two arguments. The hull is given in fractions of
// the page, which keeps it valid for whatever size the page is cut to.
CPtr<CFieldModel> field(const wchar_t* name, int page, bool multiFragment,
                        const Cobalt::Geometry::CFConvexPolygon& hull)
{
	CPtr<CFieldModel> model(new CFieldModel(name, page, multiFragment, multiFragment));
	model->SetConvexHull(hull);
	return model;
}

// The result may be ignored when the caller already holds the model in a pointer of its own, as
// the loop over misfits at the end does.
CPtr<CDocumentModel> withData(CDocumentModel* model)
{
	model->SetHypothesesClassifierData(CPtr<IHypothesesClassifierData>(new CHullClassifierData).Ptr());
	return CPtr<CDocumentModel>(model);
}

CPtr<CDocumentModel> cardModel(const LObj::CArray<LObj::CUnicodeString>& generators = {L"Test.IDReader.Bars"})
{
	// The hulls must enclose the bars of cardBars with some room. "Number" spans 60 to 400 of 856
	// across and 60 to 100 of 540 down, about 0.07 to 0.47 and 0.11 to 0.19, inside 0.03 to 0.6
	// and 0.05 to 0.25. Moving a bar means checking its hull.
	const CPtr<CPageModel> page(
	    new CPageModel(L"front", {field(L"Number", 0, false, HullOf(0.03, 0.05, 0.6, 0.25)),
	                              field(L"Name", 0, false, HullOf(0.03, 0.26, 0.7, 0.45)),
	                              field(L"Address", 0, true, HullOf(0.03, 0.5, 0.8, 0.85))}));
	return withData(new CDocumentModel(L"Card", {page}, IDDT_IDCard, generators));
}

// Pages of 400 x 280 and 420 x 300 (ReaderScenes' spread): a bar on each, "Surname" on the first
// page and "Given names" on the second.
CPtr<CDocumentModel> passportModel(const LObj::CArray<LObj::CUnicodeString>& generators = {
                                       L"Test.IDReader.Bars"})
{
	const CPtr<CPageModel> first(
	    new CPageModel(L"first", {field(L"Surname", 0, false, HullOf(0.05, 0.05, 0.95, 0.5))}));
	// The 1 is the page index; with 0 the field would belong to the first page.
	const CPtr<CPageModel> second(
	    new CPageModel(L"second", {field(L"Given names", 1, false, HullOf(0.05, 0.4, 0.95, 0.95))}));
	return withData(new CDocumentModel(L"Passport", {first, second}, IDDT_Passport, generators));
}

cv::Mat cardFace(const std::vector<CBar>& bars)
{
	// The matrix takes rows before columns, so the height comes first.
	cv::Mat face(540, 856, CV_8UC3, cv::Scalar(225, 220, 215));
	for (const CBar& bar : bars) {
		// The sub-matrix shares the pixels of the face, so setting it draws the bar.
		face(cv::Rect(bar.Rect)).setTo(cv::Scalar(30, 25, 20));
	}
	return face;
}

// The lines of a result, as their corners on the original.
struct CFoundLine
{
	std::wstring Name;
	CFQuadrangle Corners;
};

// Keeps the order of the result's fields, which expectLines relies on when it compares by
// position.
std::vector<CFoundLine> linesOf(const Image::IIDReaderResult* result)
{
	std::vector<CFoundLine> lines;
	for (int i = 0; i < result->GetFieldsCount(); i++) {
		const Image::IFieldInformation* information = result->GetField(i);
		CFoundLine line{information->GetName().c_str(), {}};
		for (int c = 0; c < 4; c++) {
			// Corner numbers 0 to 3 run in the same order as the points of paddedTruth: top left,
			// top right, bottom right, bottom left.
			line.Corners[c] = information->GetFCornerOnOriginal(static_cast<Image::TQuadrangleCorner>(c));
		}
		lines.push_back(line);
	}
	return lines;
}

// Where a reported line must lie: the bar's rectangle on a page of the size the reader cut, padded
// there by 15 % of its height on every side, and mapped onto the original by the page's own
// projective mapping (page corners onto the page's quadrangle).
CFQuadrangle paddedTruth(const cv::Rect2d& bar, cv::Size2d layout, LObj::CSize page,
                         const std::array<cv::Point2f, 4>& corners)
{
	const double sx = page.cx / layout.width;
	const double sy = page.cy / layout.height;
	// The height sets the padding on all four sides. For the "Number" bar on a page of 856 x 540
	// it is 0.15 * 40 = 6, so the padded rectangle runs from 54 to 406 across and from 54 to 106
	// down.
	const double pad = 0.15 * bar.height * sy;
	const double left = bar.x * sx - pad;
	const double right = bar.br().x * sx + pad;
	const double top = bar.y * sy - pad;
	const double bottom = bar.br().y * sy + pad;
	const cv::Point2f pageCorners[] = {{0, 0},
	                                   {static_cast<float>(page.cx), 0},
	                                   {static_cast<float>(page.cx), static_cast<float>(page.cy)},
	                                   {0, static_cast<float>(page.cy)}};
	// The n-th page corner is paired with the n-th corner on the original, so both lists must
	// start at the top left and go round the same way.
	const cv::Mat homography = cv::getPerspectiveTransform(pageCorners, corners.data());
	std::vector<cv::Point2d> points = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
	// Mapping comes after the padding, so the margin is tilted and foreshortened together with the
	// page, just as the bar is.
	cv::perspectiveTransform(points, points, homography);
	CFQuadrangle truth;
	for (int c = 0; c < 4; c++) {
		truth[c] = CFPoint(points[c].x, points[c].y);
	}
	return truth;
}

// Taking the largest of the four distances makes a tolerance hold for each corner; an average
// could hide one that is far off.
double worstDistance(const CFQuadrangle& a, const CFQuadrangle& b)
{
	double worst = 0;
	for (int c = 0; c < 4; c++) {
		worst = std::max(worst, std::hypot(a[c].x - b[c].x, a[c].y - b[c].y));
	}
	return worst;
}

// Page p's bars are laid out on layouts[p], cut to pageSizes[p] and lie at pages[p] on the original.
void expectLines(const Image::IIDReaderResult* result, const std::vector<CBar>& expected,
                 const std::vector<cv::Size2d>& layouts, const std::vector<LObj::CSize>& pageSizes,
                 const std::vector<std::array<cv::Point2f, 4>>& pages, const std::vector<int>& pageOf,
                 double tolerance)
{
	const std::vector<CFoundLine> lines = linesOf(result);
	// Has to be fatal, because the loop indexes both lists. It leaves this helper alone; the
	// calling test goes on.
	ASSERT_EQ(lines.size(), expected.size());
	for (size_t i = 0; i < lines.size(); i++) {
		EXPECT_EQ(lines[i].Name, expected[i].Field) << i;
		// The page picks the layout, the cut size and the quadrangle together; the expected bars
		// themselves are in coordinates of their own page.
		const int page = pageOf[i];
		EXPECT_LE(worstDistance(lines[i].Corners,
		                        paddedTruth(expected[i].Rect, layouts[page], pageSizes[page], pages[page])),
		          tolerance)
		    << "line " << i;
	}
}

// The perspective mapping in paddedTruth needs points of single precision, while quadrangles hold
// integers.
std::array<cv::Point2f, 4> asCorners(const CQuadrangle& quadrangle)
{
	std::array<cv::Point2f, 4> corners;
	for (int c = 0; c < 4; c++) {
		corners[c] = cv::Point2f(static_cast<float>(quadrangle[c].x), static_cast<float>(quadrangle[c].y));
	}
	return corners;
}

// The card scene the default crop finds: its corners within 1 % of the diagonal (checked below).
TestImages::CCardScene croppedCardScene()
{
	return TestImages::PhotographCard(cardFace(cardBars), cv::Size(1600, 1200),
	                                  TestImages::TCardBackground::Plain, 3, 20, 0.5);
}

// The quadrangle the default crop finds with the reader's settings, and its own cut's size.
std::pair<CQuadrangle, LObj::CSize> defaultCrop(const Image::IImage* image)
{
	// The settings have to stay equal to those the reader uses for its own crop. Otherwise the
	// quadrangle and the cut size found here would no longer be what the tests can expect of the
	// reader.
	const CPtr<Image::ICropParams> params =
	    Image::FacadesDetail::CreateByName<Image::ICropParams>(L"Image.CropParams");
	params->SetSetting(0, 1);
	params->SetSetting(9, 0);
	params->SetSetting(14, 0);
	params->SetSetting(13, Utils::IDCardAspectRatio);
	params->SetSetting(18, 3);
	const CPtr<Image::ICrop> crop = Image::FacadesDetail::CreateByName<Image::ICrop>(L"Image.Crop");
	const CPtr<Image::ICropHypothesis> hypothesis = crop->FindHypothesis(image, params.Ptr());
	CQuadrangle quadrangle;
	for (int c = 0; c < 4; c++) {
		quadrangle[c] = hypothesis->GetCorner(c);
	}
	// The size is read from an actual cut and not computed from the corners, since the two need
	// not agree.
	const CPtr<Image::IImage> cut = crop->Crop(image, hypothesis.Ptr(), nullptr);
	return {quadrangle, LObj::CSize(cut->GetImageInfo()->GetWidth(), cut->GetImageInfo()->GetHeight())};
}

// The passport crop's stand-in: the pages it is told to find, with their confidences.
struct CSpread
{
	// Index 0 is the first page and index 1 the second, in both lists.
	std::vector<CQuadrangle> Pages;
	std::vector<double> Confidences;
};

// The reader creates the crop itself through the registry, so a test has no object to hand the
// pages to and leaves them here. The lists start empty, Crop reads two entries of each, and values
// stay until they are replaced: assign them before reading a passport through the crop.
CSpread& standInSpread()
{
	static CSpread spread;
	return spread;
}

class CStandInPassportCrop : public Image::IPassportCrop
{
public:
	CPtr<Image::IPassportCropHypothesis> Crop(const Image::IImage* image,
	                                          Image::TPassportCropMode mode) override
	{
		// Also pins down how the reader calls the crop: with an image and in the default mode.
		LOBJ_CHECK(image != nullptr && mode == Image::PCM_Default);
		const CPtr<Image::IPassportCropHypothesis> spread =
		    Image::FacadesDetail::CreateByName<Image::IPassportCropHypothesis>(
		        L"Image.Analysis.PassportCropHypothesis");
		for (int page = 0; page < 2; page++) {
			const CPtr<Image::ICropHypothesis> hypothesis =
			    Image::FacadesDetail::CreateByName<Image::ICropHypothesis>(L"Image.CropHypothesis");
			for (int c = 0; c < 4; c++) {
				hypothesis->SetCorner(c, standInSpread().Pages[page][c]);
			}
			hypothesis->SetConfidence(standInSpread().Confidences[page]);
			// A page counts as found when its confidence is above 0. The corners are set in either
			// case, so a page that was not found still has a quadrangle.
			hypothesis->SetFound(standInSpread().Confidences[page] > 0);
			spread->SetPage(static_cast<Image::TPassportPage>(page), hypothesis.Ptr());
		}
		return spread;
	}
};

// A 1000 x 700 photograph of an opened passport: light pages on a mid-gray ground, one bar on each.
const std::vector<CBar> passportBars = {{L"Surname", {40, 40, 200, 30}},
                                        {L"Given names", {60, 200, 250, 30}}};

CPtr<Image::IImage> passportSpread()
{
	cv::Mat image(700, 1000, CV_8UC3, cv::Scalar(128, 128, 128));
	const std::vector<Utils::CQuadrangle> pages = IDReaderTests::PassportPages();
	for (int page = 0; page < 2; page++) {
		// Corner 0 is the top left and corner 2 the bottom right, which is enough for pages that
		// lie level in the image.
		const cv::Point origin(pages[page][0].x, pages[page][0].y);
		image(cv::Rect(origin, cv::Point(pages[page][2].x, pages[page][2].y)))
		    .setTo(cv::Scalar(220, 220, 220));
		// The bars are given relative to their page; adding the origin moves the rectangle to the
		// page's place in the photograph.
		image(cv::Rect(passportBars[page].Rect) + origin).setTo(cv::Scalar(25, 25, 25));
	}
	return TestImages::ColorImage(image);
}

// Two fragments inside the "Address" hull of the card, one level, one turned by 0.6 radians.
class CTiltedFragments : public IFieldHypothesesGenerator
{
public:
	// The context is kept and not the page size, because the size is known once an image is being
	// read and can change with the next one.
	void Initialize(CContext* readerContext, const CDocumentModel*) override { context = readerContext; }
	void GenerateHypotheses(CFieldHypotheses& hypotheses) override
	{
		const LObj::CSize size = context->GetCurrentImageContext()->GetPageContext(0)->GetCroppedImageSize();
		// A tenth across and 0.7 down falls inside the "Address" hull, which spans 0.03 to 0.8 and
		// 0.5 to 0.85, so both fragments are classified as that field.
		const double x = 0.1 * size.cx;
		const double y = 0.7 * size.cy;
		// The turned fragment has the same 40 x 10 shape as the level one. Its long side is the
		// vector (c, s), about (33, 22.6); its short side is (-s/4, c/4), about (-5.6, 8.3), which
		// is perpendicular and 10 long.
		const double c = std::cos(0.6) * 40;
		const double s = std::sin(0.6) * 40;
		hypotheses.Add(CPtr<const IFieldHypothesis>(new IDReaderTests::CTestHypothesis(
		    CFQuadrangle{{x, y}, {x + 40, y}, {x + 40, y + 10}, {x, y + 10}})));
		hypotheses.Add(CPtr<const IFieldHypothesis>(new IDReaderTests::CTestHypothesis(
		    CFQuadrangle{{x, y}, {x + c, y + s}, {x + c - s / 4, y + s + c / 4}, {x - s / 4, y + c / 4}})));
	}
	LObj::CSize GetExpectedImageSize() const override { return LObj::CSize(0, 0); }
	bool HasAdditionalFeatures() const override { return false; }
	int AdditionalFeaturesCount() const override { return 0; }

private:
	CPtr<CContext> context;
};
LOBJ_REGISTER_CLASS(CTiltedFragments, L"Test.IDReader.TiltedFragments");

// Classifier data naming a classifier nobody registered.
class CUnknownClassifierData : public IHypothesesClassifierData
{
public:
	// The data class itself is registered, so a model holding it loads; the failure comes later,
	// when the reader looks for the classifier of this name.
	LObj::CUnicodeString GetClassifierClassName() const override { return L"Test.IDReader.NoSuchClassifier"; }
	void Serialize(LObj::CArchive& archive) override { archive.SerializeVersion(0); }
};
LOBJ_REGISTER_CLASS(CUnknownClassifierData, L"Test.IDReader.UnknownClassifierData");

class ProcessorTests : public testing::Test
{
protected:
	TestSupport::CPatternsFolder folder{"id-reader-processor"};
	int modelsWritten = 0;

	// Shadows the real passport crop while the test runs.
	const LObj::CObjectRegistrar<CStandInPassportCrop> passportCrop{L"Image.Analysis.PassportCrop"};

	// Stores the model in the patterns folder, creates a reader through the registry and
	// initialises it by the model's name. Errors of Initialize pass through to the caller, and the
	// tests of unusable models depend on that.
	CPtr<Image::IIDReader> reader(const CDocumentModel* model)
	{
		// Loaded models are cached by name: each model a name of its own.
		const std::string name = "Model" + std::to_string(++modelsWritten);
		// The path is "IDReader/", the name and ".pat", because Initialize gets the bare name and
		// looks for the file there.
		folder.Write("IDReader/" + name + ".pat", TestSupport::WriteObjectToString(model));
		const CPtr<Image::IIDReader> created =
		    LObj::CheckedCast<Image::IIDReader>(LObj::DoCreateObject(L"Image.Analysis.IDReader"));
		EXPECT_NE(created, nullptr);
		created->Initialize(LObj::UnicodeFromUtf8(name));
		return created;
	}
};

TEST_F(ProcessorTests, ReadsACardPhotographByItsCorners)
{
	const TestImages::CCardScene scene = TestImages::PhotographCard(
	    cardFace(cardBars), cv::Size(1600, 1200), TestImages::TCardBackground::Textured, 11, 25);
	const CPtr<Image::IImage> image = TestImages::ColorImage(scene.Image);
	// The reader takes integer corners and cuts the page by them, so the expected lines are
	// computed from the rounded corners too and not from the exact ones of the scene.
	const CQuadrangle corners = TestImages::RoundedCorners(scene.Corners);
	const CPtr<Image::IIDReader> idReader = reader(cardModel().Ptr());
	const CPtr<Image::IIDReaderResult> result = idReader->ProcessImage(image.Ptr(), {corners});
	ASSERT_NE(result, nullptr);
	EXPECT_EQ(result->GetDocumentName(), L"Card");
	EXPECT_EQ(result->GetStatus(), Image::IDRS_Ok);
	EXPECT_EQ(result->GetOriginalImage(), image.Ptr());
	const LObj::CSize pageSize = Utils::CalcCropDestinationSize(corners);
	// One page was seen, cut to the size that follows from its corners, since the generator of
	// this model expects none.
	ASSERT_EQ(SeenPageSizes(), std::vector<LObj::CSize>{pageSize});
	EXPECT_EQ(result->GetUiImage()->GetImageInfo()->GetWidth(), pageSize.cx);
	EXPECT_EQ(result->GetUiImage()->GetImageInfo()->GetHeight(), pageSize.cy);
	// Five bars give four lines: the "Address" fragments from 60 to 300 and from 340 to 600 share
	// a row and are joined into one line, 540 wide. Its expected corners cover the gap of 40 as
	// well.
	expectLines(result.Ptr(), cardLines, {{856, 540}}, {pageSize}, {asCorners(corners)}, {0, 0, 0, 0}, 1.0);

	// A stored result comes back through the reader.
	LObj::CMemoryFile file(L"result");
	{
		// The storing archive lives in its own block and is closed before the file is rewound for
		// loading.
		LObj::CArchive archive(&file, LObj::CArchive::store);
		result->StoreTo(archive);
		archive.Close();
	}
	file.SeekToBegin();
	LObj::CArchive archive(&file, LObj::CArchive::load);
	const CPtr<Image::IIDReaderResult> loaded =
	    idReader->LoadResult(archive, image.Ptr(), result->GetUiImage());
	ASSERT_EQ(loaded->GetFieldsCount(), result->GetFieldsCount());
	EXPECT_EQ(loaded->GetField(2)->GetName(), L"Address");
}

TEST_F(ProcessorTests, ReadsACardPhotographThroughTheDefaultCrop)
{
	const TestImages::CCardScene scene = croppedCardScene();
	const CPtr<Image::IImage> image = TestImages::ColorImage(scene.Image);
	// The same crop run on its own supplies the page size that the reader must arrive at.
	const auto [found, cutSize] = defaultCrop(image.Ptr());
	const double diagonal = std::hypot(1600.0, 1200.0);
	for (int c = 0; c < 4; c++) {
		// The diagonal is 2000 pixels, so 20 are allowed. The check is fatal because a card found
		// elsewhere would make the comparison of lines below meaningless.
		ASSERT_LE(std::hypot(found[c].x - scene.Corners[c].x, found[c].y - scene.Corners[c].y),
		          0.01 * diagonal)
		    << "corner " << c;
	}
	const CPtr<Image::IIDReader> idReader = reader(cardModel().Ptr());
	const CPtr<Image::IIDReaderResult> result = idReader->ProcessImage(image.Ptr());
	ASSERT_NE(result, nullptr);
	EXPECT_EQ(result->GetStatus(), Image::IDRS_Ok);
	// No size expected: the crop's own cut.
	ASSERT_EQ(SeenPageSizes(), std::vector<LObj::CSize>{cutSize});
	// The preview follows the size computed from the found corners, while the generators worked on
	// the crop's own cut checked above.
	EXPECT_EQ(result->GetUiImage()->GetImageInfo()->GetWidth(), Utils::CalcCropDestinationSize(found).cx);
	// The truth is taken from the exact corners of the scene, so the error of the crop counts as
	// well; hence 3 pixels where given corners are allowed 1.
	expectLines(result.Ptr(), cardLines, {{856, 540}}, {cutSize}, {scene.Corners}, {0, 0, 0, 0}, 3.0);
}

TEST_F(ProcessorTests, PageSizes)
{
	const TestImages::CCardScene scene = croppedCardScene();
	const CPtr<Image::IImage> card = TestImages::ColorImage(scene.Image);
	const CQuadrangle corners = TestImages::RoundedCorners(scene.Corners);
	const LObj::CSize cornersSize = Utils::CalcCropDestinationSize(corners);
	const LObj::CSize cropCutSize = defaultCrop(card.Ptr()).second;
	const CPtr<Image::IImage> spread = passportSpread();
	const std::vector<Utils::CQuadrangle> pages = IDReaderTests::PassportPages();
	// Needed for the PassportByCrop cases; the corner cases pass the same pages directly.
	standInSpread() = {pages, {0.9, 0.8}};
	const LObj::CSize size800(800, 504);
	const LObj::CArray<LObj::CUnicodeString> agreeing{L"Test.IDReader.Bars.800x504",
	                                                  L"Test.IDReader.Bars.800x504"};
	const LObj::CArray<LObj::CUnicodeString> differing{L"Test.IDReader.Bars.800x504",
	                                                   L"Test.IDReader.Bars.640x400"};

	enum TWay
	{
		ByCorners,
		ByCrop,
		PassportByCrop,
		PassportByCorners,
	};
	struct CCase
	{
		const char* What;
		LObj::CArray<LObj::CUnicodeString> Generators;
		TWay Way;
		std::vector<LObj::CSize> Sizes;
	};
	// A common size is used when all generators name the same one: with 800 x 504 twice, pages are
	// cut to it however they were found. With 800 x 504 and 640 x 400 there is none, and the page
	// size depends on the way: the crop's own cut for a card found by the crop, otherwise the size
	// belonging to the quadrangle. A first generator without a size also means none, though the
	// second names one.
	const CCase cases[] = {
	    {"one size: a card by corners", agreeing, ByCorners, {size800}},
	    {"one size: a card by the crop", agreeing, ByCrop, {size800}},
	    {"one size: a passport", {L"Test.IDReader.Bars.800x504"}, PassportByCrop, {size800, size800}},
	    {"sizes differ: a card by the crop is the crop's own cut", differing, ByCrop, {cropCutSize}},
	    {"sizes differ: a card by corners at its own size", differing, ByCorners, {cornersSize}},
	    {"sizes differ: passport pages at their own sizes",
	     differing,
	     PassportByCrop,
	     {{400, 280}, {420, 300}}},
	    {"sizes differ: passport pages by corners at their own sizes",
	     differing,
	     PassportByCorners,
	     {{400, 280}, {420, 300}}},
	    {"a first generator without a size: none, whatever the next expects",
	     {L"Test.IDReader.Bars", L"Test.IDReader.Bars.800x504"},
	     ByCorners,
	     {cornersSize}},
	};
	for (const CCase& item : cases) {
		SCOPED_TRACE(item.What);
		// Both passport ways need the two-page model, as the number of quadrangles must equal the
		// number of pages.
		const bool passport = item.Way == PassportByCrop || item.Way == PassportByCorners;
		const CPtr<CDocumentModel> model =
		    passport ? passportModel(item.Generators) : cardModel(item.Generators);
		const CPtr<Image::IIDReader> idReader = reader(model.Ptr());
		CPtr<Image::IIDReaderResult> result;
		switch (item.Way) {
		case ByCorners:
			result = idReader->ProcessImage(card.Ptr(), {corners});
			break;
		case ByCrop:
			result = idReader->ProcessImage(card.Ptr());
			break;
		case PassportByCrop:
			result = idReader->ProcessImage(spread.Ptr());
			break;
		case PassportByCorners:
			result = idReader->ProcessImage(spread.Ptr(), {pages[0], pages[1]});
			break;
		}
		ASSERT_NE(result, nullptr);
		EXPECT_EQ(SeenPageSizes(), item.Sizes);
	}
	// A size without width.
	TestSupport::ExpectInternalError([&] { reader(cardModel({L"Test.IDReader.Bars.0x5"}).Ptr()); },
	                                 "expectedPageSize.cx >= 1");
}

TEST_F(ProcessorTests, Passports)
{
	const CPtr<Image::IImage> spread = passportSpread();
	const std::vector<Utils::CQuadrangle> pages = IDReaderTests::PassportPages();
	const CPtr<Image::IIDReader> idReader = reader(passportModel().Ptr());
	// The methods that return dumps belong to the class and not to the reader's interface, so the
	// test needs the concrete type.
	auto* processor = dynamic_cast<CProcessor*>(idReader.Ptr());
	ASSERT_NE(processor, nullptr);

	// The crop's fallback: no passport, no result and no dump.
	standInSpread() = {pages, {0, 0}};
	// With both confidences at 0 there is no passport in the image. That is an ordinary outcome
	// reported by a null result, not an error, so callers have to test for it.
	EXPECT_EQ(idReader->ProcessImage(spread.Ptr()), nullptr);
	CProcessor::CPageQuadrangles quadrangles;
	EXPECT_EQ(processor->GetHypothesesDumpWithCrop(spread.Ptr(), quadrangles), nullptr);
	EXPECT_EQ(quadrangles.Size(), 0);

	// A spread with one page of confidence 0 is found: both pages are read.
	standInSpread() = {pages, {0.9, 0}};
	const CPtr<Image::IIDReaderResult> result = idReader->ProcessImage(spread.Ptr());
	ASSERT_NE(result, nullptr);
	EXPECT_EQ(result->GetDocumentName(), L"Passport");
	// One page above 0 is enough for both to be read, each at its own size as the generator
	// expects none. The preview's height checked below is the sum of the two, 280 + 300.
	EXPECT_EQ(SeenPageSizes(), (std::vector<LObj::CSize>{{400, 280}, {420, 300}}));
	expectLines(result.Ptr(), passportBars, {{400, 280}, {420, 300}}, {{400, 280}, {420, 300}},
	            {asCorners(pages[0]), asCorners(pages[1])}, {0, 1}, 1.0);
	// The two-page preview.
	EXPECT_EQ(result->GetUiImage()->GetImageInfo()->GetHeight(), 580);

	// The array is still empty after the attempt that found nothing, so it may be passed again.
	// This call fills it, which is why the next one with the same array fails.
	const CPtr<CImageHypothesesDump> dump = processor->GetHypothesesDumpWithCrop(spread.Ptr(), quadrangles);
	ASSERT_NE(dump, nullptr);
	ASSERT_EQ(quadrangles.Size(), 2);
	EXPECT_EQ(quadrangles[0], pages[0]);
	EXPECT_EQ(quadrangles[1], pages[1]);
	// One bar on each page.
	EXPECT_EQ(dump->GetHypothesesCount(), 2);
	EXPECT_EQ(dump->GetContext()->GetCurrentImageContext()->GetImage(), spread.Ptr());
	// The array must come empty.
	TestSupport::ExpectInternalError([&] { processor->GetHypothesesDumpWithCrop(spread.Ptr(), quadrangles); },
	                                 "pageQuadrangles.Size() == 0");

	// One quadrangle for two pages.
	TestSupport::ExpectInternalError([&] { idReader->ProcessImage(spread.Ptr(), {pages[0]}); },
	                                 "pageQuadrangles.Size() == model->GetPages().Size()");
}

TEST_F(ProcessorTests, DumpsAndTheNextImage)
{
	const TestImages::CCardScene scene = croppedCardScene();
	const CPtr<Image::IImage> card = TestImages::ColorImage(scene.Image);
	const CPtr<Image::IIDReader> idReader = reader(cardModel().Ptr());
	auto* processor = dynamic_cast<CProcessor*>(idReader.Ptr());
	ASSERT_NE(processor, nullptr);

	CProcessor::CPageQuadrangles quadrangles;
	const CPtr<CImageHypothesesDump> cropped = processor->GetHypothesesDumpWithCrop(card.Ptr(), quadrangles);
	ASSERT_NE(cropped, nullptr);
	ASSERT_EQ(quadrangles.Size(), 1);
	EXPECT_EQ(quadrangles[0], defaultCrop(card.Ptr()).first);
	// A dump holds fragments before they are joined into lines, hence five and not the four of
	// cardLines.
	EXPECT_EQ(cropped->GetHypothesesCount(), 5);
	for (int i = 0; i < cropped->GetHypothesesCount(); i++) {
		// The value -1 means that no class has been set; dumping leaves that to whoever labels the
		// hypotheses.
		EXPECT_EQ(cropped->GetClass(i), -1);
	}

	CProcessor::CPageQuadrangles given;
	given.Add(TestImages::RoundedCorners(scene.Corners));
	const CPtr<CImageHypothesesDump> byCorners = processor->GetHypothesesDump(card.Ptr(), given);
	EXPECT_EQ(byCorners->GetHypothesesCount(), 5);
	EXPECT_EQ(byCorners->GetContext()->GetCurrentImageContext()->GetPageContext(0)->GetQuadrangle(),
	          given[0]);
	// Each dump has a context of its own, so making the second one does not change what the first
	// refers to.
	EXPECT_NE(byCorners->GetContext(), cropped->GetContext());

	// After the dumps, another image with only the "Name" bar: its own line, not the dumped card's.
	const TestImages::CCardScene other = TestImages::PhotographCard(
	    cardFace({cardBars[1]}), cv::Size(1600, 1200), TestImages::TCardBackground::Plain, 5, 15, 0.5);
	const CQuadrangle corners = TestImages::RoundedCorners(other.Corners);
	const CPtr<Image::IIDReaderResult> result =
	    idReader->ProcessImage(TestImages::ColorImage(other.Image).Ptr(), {corners});
	const std::vector<CFoundLine> lines = linesOf(result.Ptr());
	// Hypotheses left over from the dumped card would show up here as extra lines.
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0].Name, L"Name");
	EXPECT_LE(worstDistance(lines[0].Corners,
	                        paddedTruth(cardBars[1].Rect, {856, 540}, Utils::CalcCropDestinationSize(corners),
	                                    asCorners(corners))),
	          1.0);
	// The dumps keep their own images.
	EXPECT_EQ(cropped->GetContext()->GetCurrentImageContext()->GetImage(), card.Ptr());
}

TEST_F(ProcessorTests, UnsettledOrientationLeavesTheFieldOut)
{
	const TestImages::CCardScene scene = croppedCardScene();
	const CQuadrangle corners = TestImages::RoundedCorners(scene.Corners);
	// The second generator adds a level and a turned fragment to "Address". They disagree on the
	// direction of the text, so that field is dropped, while "Number" and "Name" are still
	// reported and the status tells that something is absent.
	const CPtr<Image::IIDReader> idReader =
	    reader(cardModel({L"Test.IDReader.Bars", L"Test.IDReader.TiltedFragments"}).Ptr());
	const CPtr<Image::IIDReaderResult> result =
	    idReader->ProcessImage(TestImages::ColorImage(scene.Image).Ptr(), {corners});
	EXPECT_EQ(result->GetStatus(), Image::IDRS_UnsettledOrientation);
	const LObj::CSize pageSize = Utils::CalcCropDestinationSize(corners);
	expectLines(result.Ptr(), {cardLines[0], cardLines[1]}, {{856, 540}}, {pageSize}, {asCorners(corners)},
	            {0, 0}, 1.0);
}

// What the host checks its page quadrangles against, known once a model is loaded.
TEST_F(ProcessorTests, ModelInfo)
{
	// The model information is a second interface of the same reader object, reached by a checked
	// cast.
	const auto info = [](const CPtr<Image::IIDReader>& idReader) {
		return LObj::CheckedCast<Image::IIDReaderModelInfo>(idReader);
	};
	const CPtr<Image::IIDReaderModelInfo> card = info(reader(cardModel().Ptr()));
	EXPECT_EQ(card->GetDocumentType(), IDDT_IDCard);
	EXPECT_EQ(card->GetPagesCount(), 1);
	const CPtr<Image::IIDReaderModelInfo> passport = info(reader(passportModel().Ptr()));
	EXPECT_EQ(passport->GetDocumentType(), IDDT_Passport);
	EXPECT_EQ(passport->GetPagesCount(), 2);
	const CPtr<Image::IIDReaderModelInfo> fresh =
	    info(LObj::CheckedCast<Image::IIDReader>(LObj::DoCreateObject(L"Image.Analysis.IDReader")));
	// Before Initialize there is no model to ask, so both questions are internal errors and not
	// zero or a default.
	TestSupport::ExpectInternalError([&] { fresh->GetPagesCount(); }, "isInitialized");
	TestSupport::ExpectInternalError([&] { fresh->GetDocumentType(); }, "isInitialized");
}

TEST_F(ProcessorTests, Refusals)
{
	const CPtr<Image::IImage> image = passportSpread();
	// A plain rectangle inside the image. These tests are about refusing or accepting the call, so
	// it need not match a page.
	const CQuadrangle corners{{0, 0}, {400, 0}, {400, 252}, {0, 252}};

	const CPtr<Image::IIDReader> fresh =
	    LObj::CheckedCast<Image::IIDReader>(LObj::DoCreateObject(L"Image.Analysis.IDReader"));
	TestSupport::ExpectInternalError([&] { fresh->ProcessImage(image.Ptr()); }, "isInitialized");

	// A missing model: the patterns manager's file exception, and still not initialised.
	const LObj::CFileException missing = TestSupport::FileExceptionOf([&] { fresh->Initialize(L"Missing"); });
	// The exception names the path relative to the patterns folder, with the directory and the
	// extension added to the model's name.
	EXPECT_EQ(missing.FileName(), L"IDReader/Missing.pat");
	TestSupport::ExpectInternalError([&] { fresh->ProcessImage(image.Ptr(), {corners}); }, "isInitialized");

	// A damaged model file: the archive's error.
	folder.Write("IDReader/Damaged.pat", TestSupport::WriteObjectToString(cardModel().Ptr()).substr(0, 60));
	// The file is cut off after 60 bytes. The kind of exception is left open, as it depends on
	// where reading breaks off.
	EXPECT_ANY_THROW(fresh->Initialize(L"Damaged"));
	TestSupport::ExpectInternalError([&] { fresh->ProcessImage(image.Ptr(), {corners}); }, "isInitialized");

	// A reader that worked, initialised again without success, refuses to read.
	const CPtr<Image::IIDReader> idReader = reader(cardModel().Ptr());
	// Shows that the reader works with its first model, so the refusal below can come from the
	// failed second Initialize alone.
	EXPECT_NE(idReader->ProcessImage(image.Ptr(), {corners}), nullptr);
	EXPECT_THROW(idReader->Initialize(L"Missing"), LObj::CFileException);
	// The model loaded earlier must not be used any more: a failed Initialize leaves the reader
	// without a model and not with the previous one.
	TestSupport::ExpectInternalError([&] { idReader->ProcessImage(image.Ptr(), {corners}); },
	                                 "isInitialized");

	const CPtr<Image::IIDReader> working = reader(cardModel().Ptr());
	// Both overloads, with and without quadrangles, have to check the image.
	TestSupport::ExpectInternalError([&] { working->ProcessImage(nullptr); }, "image != nullptr");
	TestSupport::ExpectInternalError([&] { working->ProcessImage(nullptr, {corners}); }, "image != nullptr");
	TestSupport::ExpectInternalError(
	    [&] {
		    // Two quadrangles for a card model of one page; the counts must be equal, so a surplus
		    // is refused like a shortage.
		    working->ProcessImage(image.Ptr(), {corners, corners});
	    },
	    "pageQuadrangles.Size() == model->GetPages().Size()");

	// Plug-ins and models the reader cannot use.
	TestSupport::ExpectInternalError([&] { reader(cardModel({L"Test.IDReader.NoSuchGenerator"}).Ptr()); },
	                                 "typed != nullptr");
	// Registered, but no generator.
	TestSupport::ExpectInternalError([&] { reader(cardModel({L"Image.CropParams"}).Ptr()); },
	                                 "typed != nullptr");
	// Starts from a good model and swaps the classifier data, so the classifier's name is the one
	// thing wrong with it.
	const CPtr<CDocumentModel> unknownClassifier = cardModel();
	unknownClassifier->SetHypothesesClassifierData(
	    CPtr<IHypothesesClassifierData>(new CUnknownClassifierData).Ptr());
	TestSupport::ExpectInternalError([&] { reader(unknownClassifier.Ptr()); }, "typed != nullptr");
	const CPtr<CDocumentModel> noData = cardModel();
	// A model without classifier data can be stored and loaded; the reader refuses it when it
	// looks for the classifier.
	noData->SetHypothesesClassifierData(nullptr);
	TestSupport::ExpectInternalError([&] { reader(noData.Ptr()); }, "classifierData");
	CProcessor processor;
	// The cast selects the overload that takes a model, which a bare null pointer would leave
	// open.
	TestSupport::ExpectInternalError(
	    [&] { processor.Initialize(static_cast<const CDocumentModel*>(nullptr)); },
	    "documentModel != nullptr");

	// Page counts that do not fit the document type, and a type the reader does not know.
	const CPtr<CDocumentModel> twoPageCard(
	    new CDocumentModel(L"Card", passportModel()->GetPages(), IDDT_IDCard, {L"Test.IDReader.Bars"}));
	const CPtr<CDocumentModel> onePagePassport(
	    new CDocumentModel(L"Passport", cardModel()->GetPages(), IDDT_Passport, {L"Test.IDReader.Bars"}));
	const CPtr<CDocumentModel> visa(new CDocumentModel(
	    L"Visa", cardModel()->GetPages(), static_cast<TIDDocumentType>(2), {L"Test.IDReader.Bars"}));
	// These models load without complaint; the number of pages is compared with the document type
	// when an image is processed, so the error is expected from ProcessImage and not from
	// reader().
	const std::pair<CPtr<CDocumentModel>, const char*> misfits[] = {
	    {twoPageCard, "model->GetPages().Size() == 1"},
	    {onePagePassport, "model->GetPages().Size() == 2"},
	    {visa, "type == IDDT_IDCard || type == IDDT_Passport"},
	};
	for (const auto& [model, fragment] : misfits) {
		// The models above were built directly, without classifier data, and would otherwise
		// already fail in reader() for that reason.
		withData(model.Ptr());
		const CPtr<Image::IIDReader> wrong = reader(model.Ptr());
		TestSupport::ExpectInternalError([&] { wrong->ProcessImage(image.Ptr()); }, fragment);
	}
}

} // namespace
