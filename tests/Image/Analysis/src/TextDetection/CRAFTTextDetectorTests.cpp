// The CRAFT detector around its network: presets and sizing, the network run on networks whose
// score maps the test paints into the image, the mapping back and the clean-up of the result, the
// metaparameters in the network file.

#include "CRAFTDetectorTestAccess.h"
#include "CRAFTMetaparams.h"
#include "CRAFTParamsFactory.h"
#include "CRAFTPostprocess.h"
#include "CRAFTTextDetector.h"
#include "DetectedCRAFTTextObject.h"
#include "TextObjectsTestSupport.h"
#include "WordMatching.h"

#include <CheckErrors.h>
#include <CnnRunner.h>
#include <CnnTestNetworks.h>
#include <InternalErrors.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <LObj/Archive.h>
#include <LObj/File.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Cobalt::Geometry::CFixedPolygon;
using Cobalt::Geometry::CPolyline;
using Image::CCRAFTDetector;
using Image::CCRAFTDetectorParams;
using Image::CCRAFTDetectorTestAccess;
using Image::CCRAFTMetaparams;
using Image::CCRAFTParamsFactory;
using Image::IDetectedObjects;
using Image::IDetectedTextObject;
using LObj::CPoint;
using LObj::CPtr;
using LObj::CSize;
using LObj::rational;
using TestSupport::ExpectInternalError;
using TextDetectionTests::CornersOf;
using TextDetectionTests::ExpectSameTextObject;

// The cast is to a reference, so an item that is not a text object throws std::bad_cast and fails
// the test instead of yielding a null pointer.
const IDetectedTextObject& textAt(IDetectedObjects& objects, int index)
{
	return dynamic_cast<const IDetectedTextObject&>(*objects.Item(index));
}

// The defaults are the values a newly created CCRAFTMetaparams is expected to hold (1024, 16, 2);
// the expected sizes in the tests below are worked out from them.
CPtr<CCRAFTMetaparams> metaparams(int shorterSide = 1024, int alignment = 16, int mapScale = 2)
{
	CPtr<CCRAFTMetaparams> result = new CCRAFTMetaparams;
	result->DefaultShorterSide = shorterSide;
	result->SizeAlignment = alignment;
	result->MapScale = mapScale;
	return result;
}

// A patterns folder that holds the detector's network.
class CRAFTDetectorTest : public testing::Test
{
protected:
	TestSupport::CPatternsFolder folder{"CRAFTDetector"};

	// Puts a network where the detector looks for it, replacing the one of an earlier call.
	// Detectors that already exist see the change too, because the network is looked up during
	// DetectText and not in the constructor.
	void install(const Image::Cnn::CNetworkStorage& network)
	{
		CnnTest::WriteModelFile(network, (folder.Root() / "CRAFTdistilated.cnnmodel").wstring());
		// The patterns manager is dropped after the file is written, so that the next lookup
		// starts from the new file and not from a network already loaded.
		Image::CImageAnalysisPatternsManager::ReleaseObject();
	}
	void installScripted() { install(*CnnTest::ScriptedMapsNetwork(2, {0, 1}, metaparams().Ptr())); }
};

// Rows of characters on white: black squares (character and link pixels) joined by red bars (link
// pixels only) in the colour scheme of the scripted network.
struct CRows
{
	cv::Mat Image;
	std::vector<cv::Rect> Boxes;
};

// Draws one row per start point and records its bounding box. Characters are spaced by one and a
// half sides: with a side of 40 the step is 60 and the gap 20, so four characters give a box 60 *
// 3 + 40 = 220 wide. The starts must leave room for the whole row, as the box is not cut to the
// image.
CRows rowsOfCharacters(cv::Size size, int side, int characters, const std::vector<cv::Point>& starts)
{
	CRows rows{cv::Mat(size, CV_8UC3, cv::Scalar(255, 255, 255)), {}};
	const int step = side * 3 / 2;
	for (const cv::Point& start : starts) {
		for (int i = 0; i < characters; i++) {
			cv::rectangle(rows.Image, cv::Rect(start.x + i * step, start.y, side, side), cv::Scalar(0, 0, 0),
			              cv::FILLED);
			if (i + 1 < characters) {
				// The bar fills the gap exactly and is half a character high, centred: for a side
				// of 40 it is 20 x 20 and starts 10 pixels below the top. The colour is in BGR
				// order. The last character gets no bar, so rows stay separate.
				cv::rectangle(rows.Image,
				              cv::Rect(start.x + i * step + side, start.y + side / 4, step - side, side / 2),
				              cv::Scalar(0, 0, 255), cv::FILLED);
			}
		}
		rows.Boxes.emplace_back(start.x, start.y, step * (characters - 1) + side, side);
	}
	return rows;
}

// Each box is matched by exactly one object, and every object matches a box.
void expectOneObjectPerBox(IDetectedObjects& objects, const std::vector<cv::Rect>& boxes)
{
	// A failed ASSERT leaves only this helper, and the calling test goes on. With rows lying
	// apart, equal counts also rule out extra objects that match no box.
	ASSERT_EQ(objects.Count(), static_cast<int>(boxes.size()));
	for (const cv::Rect& box : boxes) {
		EXPECT_EQ(TextDetectionTests::MatchingObjects(objects, TextDetectionTests::WordQuadOf(box)).size(),
		          1u)
		    << box;
	}
}

TEST(CRAFTDetectorSizing, InputSizes)
{
	struct CCase
	{
		CSize Size;
		rational Scale;
		CSize Expected;
	};
	// Each side is scaled, then rounded to the nearest multiple of 16, halves up: 4000 * 1024 /
	// 3000 = 1365.3 is 85.3 units and gives 85 * 16 = 1360, while 24 is 1.5 units and gives 32. In
	// the last case 100 is 6.25 units and gives 96; the sides are limited independently, so the
	// proportions are not kept there.
	const CCase cases[] = {
	    // 1365 x 1024 rounds to multiples of 16.
	    {{4000, 3000}, rational(1024, 3000), {1360, 1024}},
	    {{1024, 1024}, 1, {1024, 1024}},
	    // 8 rounds up to 16, 7 down to 0 (below).
	    {{8, 24}, 1, {16, 32}},
	    // A side above the limit is lowered to the largest multiple of the alignment within it.
	    {{40000, 100}, 1, {32512, 96}},
	};
	const CPtr<CCRAFTMetaparams> defaults = metaparams();
	for (const CCase& c : cases) {
		EXPECT_EQ(CCRAFTDetectorTestAccess::InputSize(c.Size, *defaults, c.Scale), c.Expected) << c.Size.cx;
	}
	// An alignment of 10 shows that the rounding does not depend on a power of two: 104 goes down
	// to 100, and 105, exactly half way, goes up to 110.
	EXPECT_EQ(CCRAFTDetectorTestAccess::InputSize({100, 100}, *metaparams(1024, 10), 1), CSize(100, 100));
	EXPECT_EQ(CCRAFTDetectorTestAccess::InputSize({104, 105}, *metaparams(1024, 10), 1), CSize(100, 110));
	// 7 / 16 is below one half and rounds to 0, which is refused rather than raised to one unit.
	ExpectInternalError([&] { CCRAFTDetectorTestAccess::InputSize({7, 100}, *defaults, 1); }, "side > 0");
	ExpectInternalError(
	    [&] {
		    // Here the source sides are large enough and only the scale makes them vanish: 20 *
		    // 0.14 = 2.8, which aligns to 0.
		    CCRAFTDetectorTestAccess::InputSize({20, 20}, *defaults, rational(14, 100));
	    },
	    "side > 0");
}

TEST_F(CRAFTDetectorTest, PresetsAndScales)
{
	installScripted();
	const CCRAFTParamsFactory factory;
	struct CCase
	{
		CSize Size;
		int TextSize;
		rational Scale;
	};
	// Without a text size (-1 or 0) the shorter side is brought to 1024, enlarging small images
	// too. With one, the A4 preset aims at text 14 pixels high, so 28 gives 14 / 28 = 1/2 and 7
	// gives 2. The limits on side and area apply after that.
	const CCase cases[] = {
	    {{4000, 3000}, -1, rational(1024, 3000)},
	    {{4000, 3000}, 0, rational(1024, 3000)},
	    {{600, 800}, -1, rational(1024, 600)},
	    // Text heights of 1 to 3 count as 3.
	    {{100, 100}, 2, rational(14, 3)},
	    {{4000, 3000}, 28, rational(1, 2)},
	    // A source side above 32512 is limited even though its scaled area is small.
	    {{40000, 10}, 14, rational(32512, 40000)},
	    // Only the source sides count: scaled to 64000 pixels wide, it is not limited.
	    {{32000, 10}, 7, rational(2)},
	};
	for (const CCase& c : cases) {
		EXPECT_EQ(factory.CreateA4Params(c.Size, c.TextSize).SourceScale, c.Scale)
		    << c.Size.cx << " " << c.TextSize;
	}
	// A scaled area above 2048 squared is brought down to it.
	const rational limited = factory.CreateA4Params({8000, 6000}, 14).SourceScale;
	// The expected factor is sqrt(2048 * 2048 / (8000 * 6000)), about 0.2956, or roughly 2365 x
	// 1774 pixels. Rounding each side by up to half a pixel can move the area by about 2070, which
	// the tolerance of 8192 covers.
	const CSize scaled = CSize(8000, 6000) * limited;
	EXPECT_NEAR(double(scaled.cx) * scaled.cy, 2048.0 * 2048.0, 2048.0 * 4);
	EXPECT_LT(limited, rational(1));
	// The receipt preset aims at 21 pixels.
	EXPECT_EQ(factory.CreateReceiptParams({4000, 3000}, 42).SourceScale, rational(1, 2));

	const CCRAFTDetectorParams a4 = factory.CreateA4Params({100, 100}, 14);
	const CCRAFTDetectorParams receipt = factory.CreateReceiptParams({100, 100}, 14);
	const CCRAFTDetectorParams byDefault = factory.CreateDefaultParams({100, 100}, 14);
	// The values are compared as one list, so a failure prints the whole preset: region, affinity,
	// text score, word area, text map. The same order is used for the three presets.
	EXPECT_EQ(std::vector<double>({a4.RegionThreshold, a4.AffinityThreshold, a4.MinTextScore,
	                               double(a4.MinWordArea), a4.TextMapThreshold}),
	          std::vector<double>({0.6, 0.5, 0.55, 75, 0.35}));
	EXPECT_EQ(std::vector<double>({receipt.RegionThreshold, receipt.AffinityThreshold, receipt.MinTextScore,
	                               double(receipt.MinWordArea), receipt.TextMapThreshold}),
	          std::vector<double>({0.65, 0.25, 0.8, 100, 0.4}));
	EXPECT_EQ(
	    std::vector<double>({byDefault.RegionThreshold, byDefault.AffinityThreshold, byDefault.MinTextScore,
	                         double(byDefault.MinWordArea), byDefault.TextMapThreshold}),
	    std::vector<double>({0.3, 0.25, 0.75, 20, 0.4}));
	EXPECT_EQ(byDefault.SourceScale, rational(1));

	// Without a text size the shorter side is the divisor, so an empty image fails with a division
	// by zero. With a text size the scale is 14 / 7 and the side is not divided by.
	TestSupport::ExpectCheckError([&] { factory.CreateA4Params({0, 100}, -1); }, LObj::ERR_DIVIDE_ZERO);
	EXPECT_EQ(factory.CreateA4Params({0, 100}, 7).SourceScale, rational(2));
}

TEST_F(CRAFTDetectorTest, ObjectsComeBackInSourceCoordinates)
{
	installScripted();
	// 1024 / 3000 of the source goes to the network: 150-pixel characters become 51 input pixels.
	const CRows rows = rowsOfCharacters({4000, 3000}, 150, 5, {{300, 400}, {1500, 1500}, {400, 2500}});
	CCRAFTDetector detector(CCRAFTParamsFactory().CreateA4Params({4000, 3000}, -1));
	const CPtr<IDetectedObjects> objects = detector.DetectText(TestImages::ColorImage(rows.Image).Ptr());
	expectOneObjectPerBox(*objects, rows.Boxes);
	for (int i = 0; i < objects->Count(); i++) {
		const auto& object = dynamic_cast<const IDetectedTextObject&>(*objects->Item(i));
		// Five characters, one central point each: colour reached the network.
		EXPECT_GE(object.CentralPolyline()->Size(), 2);
		// Checks that the line and the quadrangle are in the same coordinates: a line left in
		// input pixels, at about a third of the source position, would fall outside its
		// quadrangle.
		for (int p = 0; p < object.CentralPolyline()->Size(); p++) {
			EXPECT_TRUE(object.Quadrangle().Contains((*object.CentralPolyline())[p]));
		}
	}
}

// An image of the input size goes to the network as it is and the objects are not converted: the
// result is the post-processing of the network's output on that very image.
TEST_F(CRAFTDetectorTest, ImageOfTheInputSizeIsUsedAsItIs)
{
	installScripted();
	const CRows rows = rowsOfCharacters({1024, 1024}, 40, 4, {{100, 100}, {300, 600}});
	cv::Mat gray;
	cv::cvtColor(rows.Image, gray, cv::COLOR_BGR2GRAY);
	const CPtr<const Image::IImage> image = TestImages::GrayImage(gray);
	const CCRAFTDetectorParams params = CCRAFTParamsFactory().CreateA4Params({1024, 1024}, -1);
	// The comparison below holds only at scale 1; at another scale the detector would resize the
	// image and the direct run would see different pixels.
	ASSERT_EQ(params.SourceScale, rational(1));
	const CPtr<IDetectedObjects> objects = CCRAFTDetector(params).DetectText(image.Ptr());

	const CPtr<Image::Cnn::IStorage> network =
	    Image::CImageAnalysisPatternsManager::GetObjectW()->LoadMutableExportedCnn(
	        L"CRAFTdistilated.cnnmodel");
	Image::Cnn::CImageRunner runner(network.Ptr());
	runner.SetInput(image.Ptr());
	runner.RunOnce(true);
	// Both sizes are equal, so nothing is converted. The last argument is the MapScale of the
	// installed metaparameters and has to change together with it.
	Image::CCRAFTPostProccessorParams postprocessParams(params, {1024, 1024}, {1024, 1024}, 2);
	// Has to equal the limit the detector itself uses, or the two lists could differ in their
	// objects.
	postprocessParams.QuadrangleQualityLimit = 0.7;
	Image::CCRAFTPostProcessor processor(postprocessParams);
	LObj::CArray<CFixedPolygon<4>> quadrangles;
	// PreProcess must come first: Process takes no arguments and builds the list from what the
	// processor has kept of the maps. The quadrangles returned here are not needed.
	processor.PreProcess(runner.GetOutputResult().Ptr(), quadrangles);
	const CPtr<IDetectedObjects> expected = processor.Process();

	ASSERT_EQ(objects->Count(), expected->Count());
	// Two empty lists would also be equal, so the number of drawn rows is checked as well.
	ASSERT_EQ(objects->Count(), 2);
	for (int i = 0; i < objects->Count(); i++) {
		ExpectSameTextObject(textAt(*objects, i), textAt(*expected, i));
	}
}

// Black-and-white images become gray (the filler takes no other), colour stays colour: on a gray
// copy the red links are dark enough to be character pixels, so each row is one character.
TEST_F(CRAFTDetectorTest, BlackAndWhiteBecomesGrayColourStaysColour)
{
	installScripted();
	const CRows rows = rowsOfCharacters({800, 600}, 40, 4, {{100, 100}, {200, 400}});
	// Text size 40 gives a scale of 14 / 40 = 0.35: the page becomes 280 x 210, aligned to 288 x
	// 208, and the characters are about 14 pixels high.
	CCRAFTDetector detector(CCRAFTParamsFactory().CreateA4Params({800, 600}, 40));
	const CPtr<IDetectedObjects> colour = detector.DetectText(TestImages::ColorImage(rows.Image).Ptr());
	expectOneObjectPerBox(*colour, rows.Boxes);
	cv::Mat gray;
	cv::cvtColor(rows.Image, gray, cv::COLOR_BGR2GRAY);
	const CPtr<IDetectedObjects> fromGray = detector.DetectText(TestImages::GrayImage(gray).Ptr());
	expectOneObjectPerBox(*fromGray, rows.Boxes);
	// The number of central points tells the two runs apart, since both find the same boxes:
	// separate characters give several points, a row merged into one character gives a single
	// point.
	for (int i = 0; i < colour->Count(); i++) {
		EXPECT_GT(dynamic_cast<const IDetectedTextObject&>(*colour->Item(i)).CentralPolyline()->Size(), 1);
		EXPECT_EQ(dynamic_cast<const IDetectedTextObject&>(*fromGray->Item(i)).CentralPolyline()->Size(), 1);
	}

	// Pure red turns into a gray of about 76, so the threshold takes the bars along with the black
	// squares, and the mask is set on the text.
	const cv::Mat mask = gray < 128;
	const CPtr<IDetectedObjects> fromBlackAndWhite = detector.DetectText(TestImages::FromMask(mask).Ptr());
	// The gray equivalent of the mask, made by hand: 0 on text and 255 elsewhere. The detector's
	// own conversion has to give the same objects, point by point.
	cv::Mat blackOnWhite(mask.size(), CV_8UC1, cv::Scalar(255));
	blackOnWhite.setTo(0, mask);
	const CPtr<IDetectedObjects> fromItsGray = detector.DetectText(TestImages::GrayImage(blackOnWhite).Ptr());
	ASSERT_EQ(fromBlackAndWhite->Count(), fromItsGray->Count());
	for (int i = 0; i < fromItsGray->Count(); i++) {
		ExpectSameTextObject(textAt(*fromBlackAndWhite, i), textAt(*fromItsGray, i));
	}
}

TEST_F(CRAFTDetectorTest, SmallImagesAndSidesThatAlignToZero)
{
	// A run of this network fails: an image below the alignment is answered without one.
	install(*CnnTest::FailingImageNetwork(metaparams().Ptr()));
	CCRAFTDetector detector(CCRAFTParamsFactory().CreateA4Params({15, 1000}, -1));
	// The source sides decide, not the scaled ones: the scale of these parameters would enlarge
	// the 15-pixel side well past 16, and the list is still empty. The next line checks the same
	// for the height.
	EXPECT_EQ(detector.DetectText(TestImages::WhiteImage(15, 1000).Ptr())->Count(), 0);
	EXPECT_EQ(detector.DetectText(TestImages::WhiteImage(1000, 15).Ptr())->Count(), 0);
	// Shows that the network does fail when it is run, which is what makes the two empty answers
	// above prove that it was not.
	EXPECT_THROW(detector.DetectText(TestImages::WhiteImage(32, 32).Ptr()), LObj::CCheckError);

	installScripted();
	// Text size 100 with the A4 preset: 20 pixels scale to 3, which aligns to 0.
	CCRAFTDetector small(CCRAFTParamsFactory().CreateA4Params({20, 20}, 100));
	// At 20 pixels the image is not below the alignment, so it is not answered early and the error
	// comes from the sizing.
	ExpectInternalError([&] { small.DetectText(TestImages::WhiteImage(20, 20).Ptr()); }, "side > 0");
	ExpectInternalError([&] { small.DetectText(nullptr); }, "image != nullptr");
}

TEST(CRAFTDetectorParamsCheck, OutOfRangeParametersAreRefused)
{
	// Changes a single field of the default parameters, so a refusal can only come from that
	// field.
	const auto with = [](auto change) {
		CCRAFTDetectorParams params;
		change(params);
		return params;
	};
	const CCRAFTDetectorParams refused[] = {
	    with([](CCRAFTDetectorParams& p) { p.MinWordArea = -1; }),
	    with([](CCRAFTDetectorParams& p) { p.RegionThreshold = 1.5; }),
	    with([](CCRAFTDetectorParams& p) { p.AffinityThreshold = 1.5; }),
	    with([](CCRAFTDetectorParams& p) { p.MinTextScore = 1.5; }),
	    with([](CCRAFTDetectorParams& p) { p.RegionThreshold = -0.1; }),
	};
	for (const CCRAFTDetectorParams& params : refused) {
		// The constructor does the check, so no network file has to be installed for this test.
		ExpectInternalError([&] { CCRAFTDetector detector(params); }, "checkParams");
	}
	// The ends of the ranges are included: a word area of 0 and a threshold of 1 are accepted.
	// TextMapThreshold is not held to 1.
	const CCRAFTDetectorParams accepted[] = {
	    with([](CCRAFTDetectorParams& p) { p.MinWordArea = 0; }),
	    with([](CCRAFTDetectorParams& p) { p.RegionThreshold = 1; }),
	    with([](CCRAFTDetectorParams& p) { p.TextMapThreshold = 1.5; }),
	};
	for (const CCRAFTDetectorParams& params : accepted) {
		EXPECT_NO_THROW(CCRAFTDetector detector(params));
	}
}

// Exactly four corners are read from the array, so the vector must hold at least four; the line
// may have any number of points.
CPtr<Image::CCRAFTTextObject> textObject(const std::vector<CPoint>& corners, const std::vector<CPoint>& line,
                                         double quality)
{
	CPolyline central;
	for (const CPoint& point : line) {
		central.Add(point);
	}
	return Image::CreateCRAFTTextObject(
	    CFixedPolygon<4>(Cobalt::Geometry::CPolygon::ConstructFromPointsArray(corners.data(), 4)), central,
	    quality);
}

TEST(CRAFTDetectorCleanUp, DegenerateObjectsAndRepeatedPoints)
{
	const CPtr<IDetectedObjects> objects = Image::CreateDetectedObjects();
	const CPtr<Image::CCRAFTTextObject> first =
	    textObject({{0, 0}, {10, 0}, {10, 5}, {0, 5}}, {{1, 2}, {9, 2}}, 0.5);
	// Two equal neighbouring corners.
	const CPtr<Image::CCRAFTTextObject> degenerate =
	    textObject({{20, 0}, {30, 0}, {30, 0}, {20, 5}}, {{21, 2}, {29, 1}}, 0.5);
	// The quality differs from that of the other objects, so a value taken from the wrong object
	// would show in the checks below.
	const CPtr<Image::CCRAFTTextObject> repeated =
	    textObject({{0, 0}, {12, 0}, {12, 12}, {0, 12}}, {{5, 5}, {5, 5}, {6, 7}, {6, 7}}, 0.25);
	for (const auto& object : {first, degenerate, repeated}) {
		objects->Add(object.Ptr());
	}
	CCRAFTDetectorTestAccess::RemoveDegenerateObjects(*objects);
	ASSERT_EQ(objects->Count(), 2);
	// Pointers are compared: the objects that remain are the same instances, in their old order.
	EXPECT_EQ(objects->Item(0), first.Ptr());
	EXPECT_EQ(objects->Item(1), repeated.Ptr());

	CCRAFTDetectorTestAccess::CleanCentralLines(*objects);
	EXPECT_EQ(objects->Item(0), first.Ptr());
	// An object whose line has repeated points is replaced in the list by a new one, while an
	// object with a clean line keeps its place untouched. The last check of the test confirms that
	// the replaced object still has its four points.
	ASSERT_NE(objects->Item(1), repeated.Ptr());
	const auto& cleaned = dynamic_cast<const Image::CCRAFTTextObject&>(*objects->Item(1));
	const CPolyline line = cleaned.CentralPolyline().Value();
	ASSERT_EQ(line.Size(), 2);
	EXPECT_EQ(line[0], CPoint(5, 5));
	EXPECT_EQ(line[1], CPoint(6, 7));
	EXPECT_EQ(CornersOf(cleaned.Quadrangle()), CornersOf(repeated->Quadrangle()));
	EXPECT_EQ(cleaned.Quality(), 0.25);
	EXPECT_EQ(repeated->CentralPolyline()->Size(), 4);
}

TEST_F(CRAFTDetectorTest, MetaparamsInTheNetworkFile)
{
	// The archive round-trips.
	const CPtr<CCRAFTMetaparams> stored = metaparams(900, 32, 4);
	LObj::CMemoryFile file;
	{
		LObj::CArchive archive(&file, LObj::CArchive::store);
		archive.WriteObject(stored.Ptr());
		// The writing archive is closed, and its scope ended, before the file is rewound and read
		// by a second archive.
		archive.Close();
	}
	file.SeekToBegin();
	LObj::CArchive archive(&file, LObj::CArchive::load);
	const CPtr<CCRAFTMetaparams> loaded = archive.ReadObjectOf<CCRAFTMetaparams>();
	EXPECT_EQ(std::vector<int>({loaded->DefaultShorterSide, loaded->SizeAlignment, loaded->MapScale}),
	          std::vector<int>({900, 32, 4}));
	const CPtr<CCRAFTMetaparams> created =
	    LObj::CheckedCast<CCRAFTMetaparams>(LObj::DoCreateObject(L"Image.Analysis.FindText.CRAFTMetaparams"));
	EXPECT_EQ(std::vector<int>({created->DefaultShorterSide, created->SizeAlignment, created->MapScale}),
	          std::vector<int>({1024, 16, 2}));

	// A file whose metaparameters are of version 1 is refused while it loads.
	LObj::CArray<unsigned char> bytes =
	    CnnTest::StoredModel(*CnnTest::ScriptedMapsNetwork(2, {0, 1}, stored.Ptr()));
	const std::string className = "Image.Analysis.FindText.CRAFTMetaparams";
	const std::string image(bytes.begin(), bytes.end());
	// The last occurrence of the class name is taken; the byte right after it holds the version of
	// the stored object. The checks below stop the test if the layout is different, before a wrong
	// byte is changed.
	const size_t at = image.rfind(className);
	ASSERT_NE(at, std::string::npos);
	ASSERT_EQ(bytes[static_cast<int>(at + className.size())], 0);
	bytes[static_cast<int>(at + className.size())] = 1;
	const std::string newer(bytes.begin(), bytes.end());
	folder.Write("CRAFTdistilated.cnnmodel", newer);
	// The changed bytes are written without install(), so the manager has to be released here as
	// well.
	Image::CImageAnalysisPatternsManager::ReleaseObject();
	// One detector serves all the cases below: it is created without touching the file, and after
	// each release of the manager its next call meets the file as it then is. The 32 x 32 images
	// are above the alignment, so they are not answered before the network is loaded.
	CCRAFTDetector detector(CCRAFTDetectorParams{});
	TestSupport::ExpectCheckError([&] { detector.DetectText(TestImages::WhiteImage(32, 32).Ptr()); },
	                              LObj::ERR_BAD_ARCHIVE_VERSION);

	// A file without metaparameters, or with metaparameters of another class.
	install(*CnnTest::ScriptedMapsNetwork(2, {0, 1}, nullptr));
	ExpectInternalError([&] { detector.DetectText(TestImages::WhiteImage(32, 32).Ptr()); },
	                    "metaparams != nullptr");
	const CPtr<LObj::IObject> other = LObj::DoCreateObject(L"Image.Analysis.FindText.SeglinksMetaparams");
	// The case is left out when the other class cannot be created in this build of the tests.
	if (other != nullptr) {
		install(*CnnTest::ScriptedMapsNetwork(2, {0, 1}, other.Ptr()));
		ExpectInternalError([&] { detector.DetectText(TestImages::WhiteImage(32, 32).Ptr()); },
		                    "metaparams != nullptr");
	}

	// No file at all.
	std::filesystem::remove(folder.Root() / "CRAFTdistilated.cnnmodel");
	// Removing the file is not enough, since a network already loaded could still be served.
	Image::CImageAnalysisPatternsManager::ReleaseObject();
	// The exception is caught by hand because its fields are checked too; the file name in it is
	// the bare name, without the folder.
	try {
		detector.DetectText(TestImages::WhiteImage(32, 32).Ptr());
		ADD_FAILURE() << "no file exception";
	} catch (const LObj::CFileException& exception) {
		EXPECT_EQ(exception.Type(), 2);
		EXPECT_EQ(exception.FileName(), L"CRAFTdistilated.cnnmodel");
	}
}

} // namespace
