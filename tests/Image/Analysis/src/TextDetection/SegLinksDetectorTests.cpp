// The SegLinks detector on networks whose maps the test paints into the image: input sizes, the
// class count, the network run with its inputs and outputs, scaling back, rectification and the
// post-processor options, and its broken contracts.

#include "SegLinksTextDetector.h"

#include <CheckErrors.h>
#include <InternalErrors.h>
#include <PatternsFolder.h>
#include <SegLinksTestNetworks.h>
#include <TestImages.h>

#include <LObj/Registry.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace Image {

// Opens the detector's size computations, the scaling back and the rectification to the tests, so
// that each step can be checked with exact numbers and without running a network.
class CSegLinksDetectorTestAccess
{
public:
	static LObj::CSize OptimalSize(const CSegLinksDetector& detector, const IImage* image)
	{
		return detector.calcOptimalImageSize(image);
	}
	static LObj::CSize InputSize(const CSegLinksDetector& detector, const LObj::CSize& size)
	{
		return detector.getRescaledImageSize(size);
	}
	static void Scale(CSegLinksTextArea& area, double sx, double sy)
	{
		CSegLinksDetector::scaleToOriginalSize(area, sx, sy);
	}
	static void Rectify(CSegLinksTextArea& area, const IImage* image)
	{
		CSegLinksDetector::transformTextArea(area, image);
	}
};

} // namespace Image

namespace {

using CnnTest::CSegLinksTestNetwork;
using Image::CSegLinksDetector;
using Image::CSegLinksDetectorTestAccess;
using Image::CSegLinksTextArea;
using Image::ISegLinksDetectorParams;
using LObj::CArray;
using LObj::CPtr;
using LObj::CSize;
using TestSupport::ExpectInternalError;

// The integers are cast without a check, so that tests can pass values outside the enumerations,
// such as a net type of 11 or a search mode of 3. The defaults are no options, search mode 1 and
// rectified images kept.
CPtr<ISegLinksDetectorParams> paramsOf(int netType, int options = 0, int searchMode = 1, bool omit = false)
{
	const CPtr<ISegLinksDetectorParams> params = LObj::CastOrFail<ISegLinksDetectorParams>(
	    LObj::DoCreateObject(L"Image.Analysis.SegLinksDetectorParams"));
	params->SetNetType(static_cast<ISegLinksDetectorParams::NetType>(netType));
	params->SetPostProcessorOptions(static_cast<ISegLinksDetectorParams::PostProcessorOptions>(options));
	params->SetSearchMode(static_cast<ISegLinksDetectorParams::SearchMode>(searchMode));
	params->SetOmitImages(omit);
	return params;
}

// White with the rectangles drawn without red (dark cyan): segments of the first layer.
cv::Mat wordsImage(cv::Size size, const std::vector<cv::Rect>& words, const cv::Scalar& ink = {160, 160, 0})
{
	cv::Mat image(size, CV_8UC3, cv::Scalar(255, 255, 255));
	for (const cv::Rect& word : words) {
		// The indexed rectangle is a view of the image's own pixels, so this paints into the
		// image. OpenCV throws if the rectangle leaves the image.
		image(word).setTo(ink);
	}
	return image;
}

// Expects the corners in the order top left, top right, bottom right, bottom left, with the far
// edges at x + width and y + height: {16, 16, 64, 16} gives (16, 16), (80, 16), (80, 32), (16,
// 32).
void expectQuadrangle(const CSegLinksTextArea& area, const cv::Rect& rect, double tolerance = 1e-6)
{
	const double corners[4][2] = {{double(rect.x), double(rect.y)},
	                              {double(rect.x + rect.width), double(rect.y)},
	                              {double(rect.x + rect.width), double(rect.y + rect.height)},
	                              {double(rect.x), double(rect.y + rect.height)}};
	for (int i = 0; i < 4; i++) {
		EXPECT_NEAR(area.Quadrangle[i].x, corners[i][0], tolerance) << "corner " << i;
		EXPECT_NEAR(area.Quadrangle[i].y, corners[i][1], tolerance) << "corner " << i;
	}
}

// Networks of net types 0 (strides 8 to 64), 1 (8, 16), 2 (8, 16, 32), 3 (8 with two classes),
// 4 (named inputs), 5 (8, 16 with two classes) and 6 (minimum side 500, stride 16).
class SegLinksDetectorTest : public testing::Test
{
protected:
	TestSupport::CPatternsFolder folder{"SegLinksDetector"};

	// Writes the networks into this test's own patterns folder before any detector is initialised.
	// Net types 7 to 9 are left free for tests that install their own network or need none.
	SegLinksDetectorTest()
	{
		install(0, CSegLinksTestNetwork({8, 16, 32, 64}));
		install(1, CSegLinksTestNetwork({8, 16}));
		install(2, CSegLinksTestNetwork({8, 16, 32}));
		install(3, CSegLinksTestNetwork({8}, 2));
		CSegLinksTestNetwork named({8});
		named.InputNames = {"first", "second"};
		install(4, named);
		install(5, CSegLinksTestNetwork({8, 16}, 2));
		CSegLinksTestNetwork smaller({8, 16});
		// 500 leaves 4 over at the coarsest stride of 16, which the size for an aspect ratio must
		// refuse.
		smaller.MinDimensionSide = 500;
		install(6, smaller);
	}
	void install(int netType, const CSegLinksTestNetwork& shape)
	{
		CnnTest::WriteSegLinksNetwork(*CnnTest::SegLinksScriptedNetwork(shape), folder.Root(), netType);
	}
	// For networks written in the middle of a test. Releasing the manager afterwards matters when
	// a net type is written again, as type 8 is three times in the class count test: a network it
	// still held would be used in place of the new file.
	void installStorage(int netType, const Image::Cnn::CNetworkStorage& storage)
	{
		CnnTest::WriteSegLinksNetwork(storage, folder.Root(), netType);
		Image::CImageAnalysisPatternsManager::ReleaseObject();
	}
	// Gives a detector that has been through Initialize, as the size queries, GetClassesCount and
	// the FindText without parameters need.
	static std::unique_ptr<CSegLinksDetector> initialized(int netType, int options = 0, int searchMode = 1,
	                                                      bool omit = false)
	{
		auto detector = std::make_unique<CSegLinksDetector>();
		detector->Initialize(paramsOf(netType, options, searchMode, omit).Ptr());
		return detector;
	}
};

TEST_F(SegLinksDetectorTest, InputSizesFollowTheSearchModeAndTheCoarsestStride)
{
	struct CCase
	{
		int NetType;
		int SearchMode;
		CSize Image;
		CSize Optimal;
		CSize Input;
	};
	// A shorter side above the minimum side is reduced to it: 2000 to 512 makes the other 3000 x
	// 512 / 2000 = 768. Each side then goes to the nearest multiple of the coarsest stride: 769 +
	// 8 = 777, less 777 mod 16 = 9, is 768. At a stride of 64 a side of 20 would come to 52 - 52 =
	// 0 and is raised to 64.
	const CCase cases[] = {
	    // Not enlarged; 400 + 32 = 432 - 48 and 300 + 32 = 332 - 12 at a stride of 64.
	    {0, 1, {400, 300}, {400, 300}, {384, 320}},
	    {0, 1, {3000, 2000}, {768, 512}, {768, 512}},
	    // Halves round up, in the optimal size (512.5) and to the stride (416 lies between 384 and 448).
	    {1, 1, {1025, 1024}, {513, 512}, {512, 512}},
	    {0, 1, {416, 300}, {416, 300}, {448, 320}},
	    {1, 1, {1503, 1001}, {769, 512}, {768, 512}},
	    {1, 0, {3000, 2000}, {384, 256}, {384, 256}},
	    {1, 2, {3000, 2000}, {1536, 1024}, {1536, 1024}},
	    // Every side is at least one stride.
	    {0, 1, {20, 10}, {20, 10}, {64, 64}},
	};
	for (const CCase& c : cases) {
		const auto detector = initialized(c.NetType, 0, c.SearchMode);
		const CPtr<Image::IImage> image = TestImages::WhiteImage(c.Image.cx, c.Image.cy);
		const CSize optimal = CSegLinksDetectorTestAccess::OptimalSize(*detector, image.Ptr());
		EXPECT_EQ(optimal, c.Optimal) << c.Image.cx << " x " << c.Image.cy << " mode " << c.SearchMode;
		// The input size is computed from the optimal size and not from the image's, so the two
		// roundings follow one another.
		EXPECT_EQ(CSegLinksDetectorTestAccess::InputSize(*detector, optimal), c.Input)
		    << c.Image.cx << " x " << c.Image.cy << " mode " << c.SearchMode;
	}
	// Against the 512 of search mode 1, mode 0 halves the minimum side and mode 2 doubles it.
	EXPECT_EQ(initialized(1, 0, 0)->EvalMinDimensionSide(), 256);
	EXPECT_EQ(initialized(1, 0, 2)->EvalMinDimensionSide(), 1024);
}

// A ratio below 1 counts as its inverse, so 0.5 and 2.0 give the same size and the result does not
// tell a tall page from a wide one. Only the longer side is rounded to the stride; the shorter one
// has to be a multiple of it already.
TEST_F(SegLinksDetectorTest, SizeForAnAspectRatioPutsTheLongerSideFirst)
{
	const auto widest = initialized(0);
	EXPECT_EQ(widest->EvalOptimalSizeForAspectRatio(2.0), CSize(1024, 512));
	EXPECT_EQ(widest->EvalOptimalSizeForAspectRatio(0.5), CSize(1024, 512));
	// An ID-1 card: 512 x 1.5858 = 811.9, 812 + 16 = 828, less 828 mod 32.
	EXPECT_EQ(initialized(2)->EvalOptimalSizeForAspectRatio(1.5858), CSize(800, 512));
	EXPECT_EQ(initialized(1, 0, 0)->EvalOptimalSizeForAspectRatio(1.0), CSize(256, 256));

	ExpectInternalError([&] { widest->EvalOptimalSizeForAspectRatio(0); }, "aspectRatio > 0");
	ExpectInternalError([&] { widest->EvalOptimalSizeForAspectRatio(-1); }, "aspectRatio > 0");
	// 500 mod 16 is 4, so no input size can keep this minimum side.
	ExpectInternalError([&] { initialized(6)->EvalOptimalSizeForAspectRatio(1.5); }, "shortSide % stride");
}

// Each parameter is checked at a different moment: the net type in Initialize, the search mode
// when a side is computed, and the post-processor options only once there are words to process.
TEST_F(SegLinksDetectorTest, ParametersOutOfRangeFailWhereTheyAreUsed)
{
	// The same detector goes through two failed calls of Initialize and must still accept valid
	// parameters after them.
	CSegLinksDetector detector;
	ExpectInternalError([&] { detector.Initialize(paramsOf(11).Ptr()); }, "");
	ExpectInternalError([&] { detector.Initialize(paramsOf(-1).Ptr()); }, "");
	// A search mode of 3 is taken, and fails when a size is evaluated.
	detector.Initialize(paramsOf(1, 0, 3).Ptr());
	ExpectInternalError([&] { detector.EvalMinDimensionSide(); }, "false");
	CArray<CSegLinksTextArea> areas;
	// FindText works out the input size on its way, so it meets the same failed check as
	// EvalMinDimensionSide.
	ExpectInternalError([&] { detector.FindText(TestImages::WhiteImage(64, 64).Ptr(), areas); }, "false");

	// Options out of range pass on an empty result and fail on words.
	const auto options = initialized(1, 7);
	options->FindText(TestImages::WhiteImage(128, 96).Ptr(), areas);
	EXPECT_TRUE(areas.IsEmpty());
	// One word is enough to take the same detector past the empty result and on to the check of
	// the options.
	const cv::Mat page = wordsImage({128, 96}, {{16, 16, 64, 16}});
	ExpectInternalError([&] { options->FindText(TestImages::ColorImage(page).Ptr(), areas); },
	                    "postProcessorOptions >=");
}

// Follows one detector through its states. FindText with parameters initialises for that one call
// and leaves the detector uninitialised; FindText without them needs an Initialize before it. An
// output array that is not empty is refused and left as it was.
TEST_F(SegLinksDetectorTest, BrokenContractsLeaveTheCallersArray)
{
	const CPtr<Image::IImage> image = TestImages::ColorImage(wordsImage({128, 96}, {{16, 16, 64, 16}}));
	CArray<CSegLinksTextArea> areas;
	// A detector that was never initialised fails on its missing metaparameters, a different check
	// from the one met after a call with parameters.
	CSegLinksDetector never;
	ExpectInternalError([&] { never.FindText(image.Ptr(), areas); }, "metaparams != nullptr");

	CSegLinksDetector detector;
	ExpectInternalError([&] { detector.FindText(nullptr, paramsOf(1).Ptr(), areas); }, "image != nullptr");
	detector.FindText(image.Ptr(), paramsOf(1).Ptr(), areas);
	ASSERT_EQ(areas.Size(), 1);
	// The interface's call left the detector not initialised.
	CArray<CSegLinksTextArea> more;
	ExpectInternalError([&] { detector.FindText(image.Ptr(), more); }, "isInitialized");

	// Null parameters stand for the default ones, so the next failure can only come from the
	// array, which still holds the word found above.
	detector.Initialize(nullptr);
	ExpectInternalError([&] { detector.FindText(image.Ptr(), areas); }, "areas.IsEmpty()");
	EXPECT_EQ(areas.Size(), 1);
	CArray<Image::CClassifiedTextArea> classified;
	ExpectInternalError([&] { detector.FindClassifiedText(nullptr, classified); }, "image != nullptr");
	// The two resolutions differ, 300 and 200, and the detector needs them equal. The array passed
	// is the empty one, so the check of the array does not fail first.
	const CPtr<Image::IImage> unequal =
	    TestImages::GrayImage(cv::Mat(96, 128, CV_8UC1, cv::Scalar(255)), 300, 200);
	ExpectInternalError([&] { detector.FindText(unequal.Ptr(), more); }, "GetVerticalResolution");
}

// Type 7 has no metaparameters and type 8 has those of another detector. Both end at the same null
// check, so a wrong type is treated like an absent one.
TEST_F(SegLinksDetectorTest, NetworksWithoutSegLinksMetaparametersAreRefused)
{
	installStorage(7, *CnnTest::ConstantScoresNetwork(std::vector<float>(23, 0.f), nullptr));
	const CPtr<LObj::IObject> craft = LObj::DoCreateObject(L"Image.Analysis.FindText.CRAFTMetaparams");
	installStorage(8, *CnnTest::ConstantScoresNetwork(std::vector<float>(23, 0.f), craft.Ptr()));
	for (const int netType : {7, 8}) {
		CSegLinksDetector detector;
		ExpectInternalError([&] { detector.Initialize(paramsOf(netType).Ptr()); },
		                    "loadedMetaparams != nullptr");
	}
	// No network file: the patterns manager's file error, which names it.
	CSegLinksDetector detector;
	// Type 9 is in the accepted range but has no file here. This is not an internal error, so it
	// is caught as a standard exception and only the file name is looked for in its text.
	try {
		detector.Initialize(paramsOf(9).Ptr());
		ADD_FAILURE() << "no error";
	} catch (const std::exception& error) {
		EXPECT_NE(std::string(error.what()).find("SegLinksDA.cnnmodel"), std::string::npos) << error.what();
	}
}

// The first output holds 23 channels of geometry and the second 31; what lies beyond is the
// classes. So 25 elements in the first output leave 2, and with several outputs each must leave
// the same number.
TEST_F(SegLinksDetectorTest, ClassCountIsTheChannelsBeyondTheGeometry)
{
	EXPECT_EQ(initialized(1)->GetClassesCount(), 0);
	EXPECT_EQ(initialized(3)->GetClassesCount(), 2);
	EXPECT_EQ(initialized(5)->GetClassesCount(), 2);

	// A fully connected layer feeding the sink: 25 elements.
	CPtr<Image::CSeglinksMetaparams> scores = CnnTest::SegLinksMetaparams(CSegLinksTestNetwork({8}));
	scores->OutputNames[0] = L"scores";
	installStorage(7, *CnnTest::ConstantScoresNetwork(std::vector<float>(25, 0.f), scores.Ptr()));
	EXPECT_EQ(initialized(7)->GetClassesCount(), 2);

	// Installs a network of two strides with the given metaparameters as type 8 and expects the
	// class count to fail. Initialize must succeed first: metaparameters that disagree with the
	// network are noticed only when the classes are counted.
	const auto refused = [&](CPtr<Image::CSeglinksMetaparams> metaparams, const char* fragment) {
		const CPtr<Image::Cnn::CNetworkStorage> storage =
		    CnnTest::SegLinksScriptedNetwork(CSegLinksTestNetwork({8, 16}));
		// An extra sink behind the pooling layer, so that metaparameters can name an output whose
		// source layer is not of a kind the channels are read from.
		CPtr<KelpML::CSinkLayer> pooledSink =
		    new KelpML::CSinkLayer(KelpML::GetDefaultCpuMathEngine(), "pooled");
		pooledSink->Connect("cells1");
		storage->GetDnn()->AddLayer(*pooledSink);
		storage->SetMetaparams(LObj::CPtr<const LObj::IObject>(metaparams.Ptr()));
		installStorage(8, *storage);
		const auto detector = initialized(8);
		ExpectInternalError([&] { detector->GetClassesCount(); }, fragment);
	};
	// The coarser map's 31 channels read as the first output give 8 classes, as the second none.
	CPtr<Image::CSeglinksMetaparams> disagreeing = CnnTest::SegLinksMetaparams(CSegLinksTestNetwork({8, 16}));
	// Both names now lead to the same map: 31 - 23 = 8 classes by the first and 31 - 31 = 0 by the
	// second.
	disagreeing->OutputNames[0] = L"layer1";
	refused(disagreeing, "layerClasses == classes");
	// A pooling layer feeds the sink.
	CPtr<Image::CSeglinksMetaparams> pooled = CnnTest::SegLinksMetaparams(CSegLinksTestNetwork({8, 16}));
	pooled->OutputNames[1] = L"pooled";
	refused(pooled, "false");
	CPtr<Image::CSeglinksMetaparams> fewer = CnnTest::SegLinksMetaparams(CSegLinksTestNetwork({8, 16}));
	// Leaves two strides for one output name, while the lists must pair up one to one.
	fewer->OutputNames.DeleteAt(1);
	refused(fewer, "Strides.Size() == meta.OutputNames.Size()");
}

TEST_F(SegLinksDetectorTest, WordsComeBackInTheCallersCoordinates)
{
	// Positions and sizes are multiples of 8, the stride of net type 3, so the words fill whole
	// cells and their edges come back without a rounding error of the grid.
	const std::vector<cv::Rect> words = {{64, 96, 192, 16}, {320, 200, 96, 32}};
	// At the input size, and twice as large: the shorter side 1024 is halved to the minimum side.
	for (const int factor : {1, 2}) {
		// The drawing is scaled with the page, so after the reduction the network sees the same
		// picture for both factors and only the scaling back differs.
		std::vector<cv::Rect> drawn;
		for (const cv::Rect& word : words) {
			drawn.emplace_back(word.x * factor, word.y * factor, word.width * factor, word.height * factor);
		}
		const cv::Mat page = wordsImage({512 * factor, 512 * factor}, drawn, cv::Scalar(0, 0, 0));
		for (const bool colour : {true, false}) {
			// A gray image reaches the network in colour: without red wherever it is black.
			cv::Mat gray;
			cv::cvtColor(page, gray, cv::COLOR_BGR2GRAY);
			const CPtr<Image::IImage> image =
			    colour ? TestImages::ColorImage(page) : TestImages::GrayImage(gray);
			// Images are omitted here, and with them the matrices: both must keep their default
			// values, as checked at the end of the loop.
			const auto detector = initialized(3, 0, 1, true);
			CArray<CSegLinksTextArea> areas;
			detector->FindText(image.Ptr(), areas);
			ASSERT_EQ(areas.Size(), 2) << factor << (colour ? " colour" : " gray");
			for (int i = 0; i < 2; i++) {
				expectQuadrangle(areas[i], drawn[static_cast<size_t>(i)], 1e-3);
				EXPECT_NEAR(areas[i].Width, drawn[static_cast<size_t>(i)].width, 1e-3);
				EXPECT_NEAR(areas[i].Height, drawn[static_cast<size_t>(i)].height, 1e-3);
				// A segment is one cell of 8 pixels at the input size, hence 16 in the caller's
				// coordinates when the page is twice as large.
				EXPECT_NEAR(areas[i].SegmentHeight, 8.0 * factor, 1e-6);
				EXPECT_NEAR(areas[i].Angle, 0, 1e-6);
				EXPECT_EQ(areas[i].ToRectified, (LObj::CMatrix<double, 3, 3>()));
				EXPECT_EQ(areas[i].FromRectified, (LObj::CMatrix<double, 3, 3>()));
				EXPECT_EQ(areas[i].RectifiedImage, nullptr);
			}
		}
	}
}

// The point the matrix (row-major) maps the point to.
cv::Point2d mapped(const LObj::CMatrix<double, 3, 3>& m, double x, double y)
{
	const double w = m(2, 0) * x + m(2, 1) * y + m(2, 2);
	return {(m(0, 0) * x + m(0, 1) * y + m(0, 2)) / w, (m(1, 0) * x + m(1, 1) * y + m(1, 2)) / w};
}

TEST_F(SegLinksDetectorTest, RectifiedWordsMatchOpenCVsWarp)
{
	// A word of stripes on a page that the network sees at 0.512 of its size, so that the corners
	// lie between pixels.
	cv::Mat page(750, 1000, CV_8UC3, cv::Scalar(255, 255, 255));
	// The word and its stripes have no red, so the network marks them as text alike, while the
	// change in green gives the comparison with OpenCV some detail to disagree on.
	page(cv::Rect(130, 190, 384, 34)).setTo(cv::Scalar(0, 90, 0));
	for (int x = 140; x < 514; x += 12) {
		page(cv::Rect(x, 190, 5, 34)).setTo(cv::Scalar(0, 30, 0));
	}
	const CPtr<Image::IImage> image = TestImages::ColorImage(page);
	const auto detector = initialized(3);
	CArray<CSegLinksTextArea> areas;
	detector->FindText(image.Ptr(), areas);
	ASSERT_EQ(areas.Size(), 1);
	const CSegLinksTextArea& area = areas[0];
	// The matrices work with the exact width and height; only the size of the rectified image is
	// rounded to whole pixels.
	const cv::Point2d targets[4] = {{0, 0}, {area.Width, 0}, {area.Width, area.Height}, {0, area.Height}};
	for (int i = 0; i < 4; i++) {
		const cv::Point2d corner = mapped(area.ToRectified, area.Quadrangle[i].x, area.Quadrangle[i].y);
		EXPECT_NEAR(corner.x, targets[i].x, 1e-6) << i;
		EXPECT_NEAR(corner.y, targets[i].y, 1e-6) << i;
		const cv::Point2d back = mapped(area.FromRectified, targets[i].x, targets[i].y);
		EXPECT_NEAR(back.x, area.Quadrangle[i].x, 1e-6) << i;
		EXPECT_NEAR(back.y, area.Quadrangle[i].y, 1e-6) << i;
	}
	ASSERT_NE(area.RectifiedImage, nullptr);
	const cv::Mat rectified = TestImages::MatOf(area.RectifiedImage.Ptr());
	// The sizes have to agree before the pixels are compared, since absdiff throws on images of
	// different sizes.
	ASSERT_EQ(rectified.cols, std::lround(area.Width));
	ASSERT_EQ(rectified.rows, std::lround(area.Height));
	cv::Mat matrix(3, 3, CV_64F);
	for (int r = 0; r < 3; r++) {
		for (int c = 0; c < 3; c++) {
			matrix.at<double>(r, c) = area.ToRectified(r, c);
		}
	}
	cv::Mat expected;
	// Without WARP_INVERSE_MAP OpenCV takes the matrix from source to target and inverts it
	// itself, so ToRectified is passed as it is.
	cv::warpPerspective(page, expected, matrix, rectified.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
	cv::Mat difference;
	cv::absdiff(rectified, expected, difference);
	cv::Mat gray;
	cv::cvtColor(difference, gray, cv::COLOR_BGR2GRAY);
	// More than 98 of 100 pixels must agree within one gray level, which leaves room for the
	// different rounding of two bilinear interpolations.
	EXPECT_GT(cv::countNonZero(gray <= 1), gray.total() * 98 / 100);
}

TEST_F(SegLinksDetectorTest, AreasThatCannotBeRectifiedKeepZeroMatrices)
{
	const CPtr<Image::IImage> image = TestImages::WhiteImage(64, 64);
	CSegLinksTextArea thin;
	// A height of 0.3 rounds to an image of no rows.
	thin.Quadrangle = {CFPoint(10, 10), CFPoint(40, 10), CFPoint(40, 10.3), CFPoint(10, 10.3)};
	thin.Width = 30;
	thin.Height = 0.3;
	CSegLinksTextArea flat;
	// The four corners lie on one line, so no projective matrix can map them onto a rectangle,
	// although Width and Height look usable.
	flat.Quadrangle = {CFPoint(10, 10), CFPoint(20, 10), CFPoint(30, 10), CFPoint(40, 10)};
	flat.Width = 30;
	flat.Height = 10;
	for (CSegLinksTextArea* area : {&thin, &flat}) {
		// A matrix element and an image are set beforehand, to show that the call clears old
		// results and does not merely return early.
		area->ToRectified(0, 0) = 1;
		area->RectifiedImage = image;
		CSegLinksDetectorTestAccess::Rectify(*area, image.Ptr());
		EXPECT_EQ(area->ToRectified, (LObj::CMatrix<double, 3, 3>()));
		EXPECT_EQ(area->FromRectified, (LObj::CMatrix<double, 3, 3>()));
		EXPECT_EQ(area->RectifiedImage, nullptr);
	}
}

TEST_F(SegLinksDetectorTest, ScalingBackStretchesAlongAndAcrossTheDirection)
{
	CSegLinksTextArea area;
	area.Quadrangle = {CFPoint(10, 20), CFPoint(50, 20), CFPoint(50, 30), CFPoint(10, 30)};
	area.Width = 40;
	area.Height = 10;
	area.SegmentHeight = 8;
	// At an angle of 0 the width follows the x scale and the heights the y scale: 40 x 2 = 80, 10
	// x 3 = 30 and 8 x 3 = 24. The corner (50, 30) moves to (100, 90).
	CSegLinksDetectorTestAccess::Scale(area, 2, 3);
	EXPECT_EQ(area.Quadrangle[2], CFPoint(100, 90));
	EXPECT_DOUBLE_EQ(area.Width, 80);
	EXPECT_DOUBLE_EQ(area.Height, 30);
	EXPECT_DOUBLE_EQ(area.SegmentHeight, 24);
	// A vertical word: along is the y scale.
	area.Angle = std::numbers::pi / 2;
	// Continues from the sizes just scaled: the width is now 80 x 3 = 240 and the height 30 x 2 =
	// 60.
	CSegLinksDetectorTestAccess::Scale(area, 2, 3);
	EXPECT_NEAR(area.Angle, std::numbers::pi / 2, 1e-12);
	EXPECT_NEAR(area.Width, 240, 1e-9);
	EXPECT_NEAR(area.Height, 60, 1e-9);
	// 45 degrees, x doubled: atan2(sin, 2 cos).
	area.Angle = std::numbers::pi / 4;
	// Unequal scales also turn the direction: 45 degrees becomes atan(0.5), about 26.6 degrees.
	// Only the angle is checked, as the sizes carry over from the calls above.
	CSegLinksDetectorTestAccess::Scale(area, 2, 1);
	EXPECT_NEAR(area.Angle, std::atan(0.5), 1e-12);
}

TEST_F(SegLinksDetectorTest, PostProcessorOptionsMergeWordsIntoLines)
{
	// Two lines of four words each, one cell apart.
	std::vector<cv::Rect> words;
	for (int line = 0; line < 2; line++) {
		for (int word = 0; word < 4; word++) {
			// The words start 104 pixels apart and are 96 wide, which leaves a gap of 8, one cell
			// at the stride of net type 3. The page is under the minimum side and its sides are
			// multiples of 8, so the network sees it at the drawn size.
			words.emplace_back(40 + word * 104, 80 + line * 120, 96, 24);
		}
	}
	const CPtr<Image::IImage> image = TestImages::ColorImage(wordsImage({512, 384}, words, {0, 0, 0}));
	std::vector<int> counts;
	for (const int options : {0, 1, 2, 3}) {
		const auto detector = initialized(3, options, 1, true);
		CArray<CSegLinksTextArea> areas;
		detector->FindText(image.Ptr(), areas);
		counts.push_back(areas.Size());
	}
	// Without options each of the 2 x 4 words stays an area of its own.
	EXPECT_EQ(counts[0], 8);
	for (int i = 1; i < 4; i++) {
		// Fewer than 8 areas shows that words were joined, and at least 2 that the two lines did
		// not run into one. The exact number is left open.
		EXPECT_GE(counts[static_cast<size_t>(i)], 2) << "options " << i;
		EXPECT_LT(counts[static_cast<size_t>(i)], 8) << "options " << i;
	}
}

TEST_F(SegLinksDetectorTest, NamedInputsAndClassesReachTheResult)
{
	const cv::Mat page = wordsImage({256, 128}, {{32, 32, 96, 16}}, {0, 0, 0});
	CArray<CSegLinksTextArea> areas;
	// Both named inputs are fed: a network of one unset input would not run.
	const auto named = initialized(4);
	named->FindText(TestImages::ColorImage(page).Ptr(), areas);
	ASSERT_EQ(areas.Size(), 1);
	expectQuadrangle(areas[0], {32, 32, 96, 16});

	const auto classes = initialized(3, 0, 1, true);
	CArray<Image::CClassifiedTextArea> classified;
	classes->FindClassifiedText(TestImages::ColorImage(page).Ptr(), classified);
	ASSERT_EQ(classified.Size(), 1);
	ASSERT_EQ(classified[0].ClassProbabilities.Size(), 2);
	// Black: class 0 at softmax(4, -4).
	EXPECT_NEAR(classified[0].ClassProbabilities[0], 1 / (1 + std::exp(-8.0)), 1e-5);
	// The word of 96 x 16 covers 12 columns and 2 rows of cells of 8 pixels, and each cell is a
	// segment.
	EXPECT_EQ(classified[0].Segments.Size(), 2 * 12);

	// An output the network lacks gives no blob.
	CPtr<Image::CSeglinksMetaparams> missing = CnnTest::SegLinksMetaparams(CSegLinksTestNetwork({8}));
	// No layer has this name. Initialize still passes, and the missing output is noticed only when
	// FindText asks for its blob.
	missing->OutputNames[0] = L"nothing";
	const CPtr<Image::Cnn::CNetworkStorage> storage =
	    CnnTest::SegLinksScriptedNetwork(CSegLinksTestNetwork({8}));
	storage->SetMetaparams(LObj::CPtr<const LObj::IObject>(missing.Ptr()));
	installStorage(8, *storage);
	const auto lacking = initialized(8);
	// Still holds the word found above; FindText would refuse the array before it ran the network.
	areas.DeleteAll();
	ExpectInternalError([&] { lacking->FindText(TestImages::ColorImage(page).Ptr(), areas); },
	                    "blob != nullptr");
}

// Goes the way of a caller who knows only the registered name and the interface: no Initialize,
// and null parameters in the call that sets the detector up itself.
TEST_F(SegLinksDetectorTest, RegisteredByNameBehindTheInterface)
{
	const CPtr<Image::ISegLinks> detector =
	    LObj::CastOrFail<Image::ISegLinks>(LObj::DoCreateObject(L"Image.Analysis.SegLinks"));
	ASSERT_NE(detector, nullptr);
	CArray<CSegLinksTextArea> areas;
	// Default parameters: net type 1.
	detector->FindText(TestImages::ColorImage(wordsImage({128, 96}, {{16, 16, 64, 16}})).Ptr(), nullptr,
	                   areas);
	ASSERT_EQ(areas.Size(), 1);
	expectQuadrangle(areas[0], {16, 16, 64, 16});
}

} // namespace
