/*
 * Tests face detection through its two methods, a neural network and an OpenCV cascade, and their
 * different treatment of the caller's array. The network tests write a small model with fixed
 * output rows, so the expected rectangles can be worked out by hand, while the cascade tests run
 * OpenCV directly on the same gray copy and compare. The network method appends to the array, and
 * the cascade method empties it first. Model files must be in the patterns folder before a
 * detector is created, because creation fails if neither model is present.
 */
#include "FaceTestSupport.h"

#include <FaceDetector.h>

#include <CnnTestNetworks.h>
#include <InternalErrors.h>

#include <Image/Cnn/ColorImageResizeAndNormalizeDataFiller.h>
#include <ImageServicesFacades.h>

#include <KelpML/Dnn/Layers/PoolingLayers.h>

#include <LObj/Registry.h>

#include <opencv2/objdetect.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace Image;
using FaceTests::CFacePatterns;
using LObj::CRect;

namespace {

// Turned into a standard vector so that a single comparison covers size, order and content.
std::vector<CRect> asVector(const LObj::CArray<CRect>& rects)
{
	return std::vector<CRect>(rects.begin(), rects.end());
}

LObj::CPtr<IFaceDetector> createDetector()
{
	return LObj::CastOrFail<IFaceDetector>(LObj::DoCreateObject(L"Image.Analysis.FaceDetector"));
}

LObj::CPtr<IFaceDetectorParams> params(TFaceDetectorMode mode, bool bestOnly)
{
	const auto created =
	    LObj::CastOrFail<IFaceDetectorParams>(LObj::DoCreateObject(L"Image.Analysis.FaceDetectorParams"));
	created->SetMode(mode);
	created->SetOptionBestDetectionOnly(bestOnly);
	return created;
}

// A network whose output is the given values, whatever the image: image (8 x 8 gray) -> mean ->
// fully connected with zero weights and the values as free terms.
void writeFixedOutputNetwork(const CFacePatterns& patterns, const std::vector<float>& values)
{
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	const LObj::CPtr<KelpML::CDnn> dnn = new KelpML::CDnn(engine);
	const LObj::CPtr<KelpML::CSourceLayer> source = new KelpML::CSourceLayer(engine, "image");
	const LObj::CPtr<KelpML::CGlobalMeanPoolingLayer> mean =
	    new KelpML::CGlobalMeanPoolingLayer(engine, "mean");
	mean->Connect(*source);
	const LObj::CPtr<KelpML::CFullyConnectedLayer> fc = new KelpML::CFullyConnectedLayer(engine, "rows");
	const int count = static_cast<int>(values.size());
	fc->SetNumberOfElements(count);
	// One row of weights per output and one channel, as the mean of a gray image is a single
	// number.
	KelpML::CBlobDesc weights;
	weights.SetDimSize(KelpML::BD_BatchWidth, count);
	weights.SetDimSize(KelpML::BD_Channels, 1);
	fc->SetWeightsData(CnnTest::FloatBlob(weights, std::vector<float>(count, 0.f)));
	KelpML::CBlobDesc bias;
	bias.SetDimSize(KelpML::BD_Channels, count);
	fc->SetFreeTermData(CnnTest::FloatBlob(bias, values));
	fc->Connect(*mean);
	const LObj::CPtr<KelpML::CSinkLayer> sink = new KelpML::CSinkLayer(engine, "detections");
	sink->Connect(*fc);
	dnn->AddLayer(*source);
	dnn->AddLayer(*mean);
	dnn->AddLayer(*fc);
	dnn->AddLayer(*sink);
	Cnn::CNetworkStorage storage(dnn);
	const auto filler = LObj::CheckedCast<Cnn::IColorImageResizeAndNormalizeDataFiller>(
	    LObj::DoCreateObject(L"Image.Services.Cnn.ColorImageResizeAndNormalizeDataFiller"));
	// Just channel 0 is taken and resized to 8 x 8, which gives the network its gray input from a
	// colour picture of whatever size.
	filler->SetChannelsOrder({0});
	filler->SetImageSize(LObj::CSize(8, 8));
	// The name must equal that of the source layer, since it is what ties the filler to that
	// input.
	storage.SetBlobFiller("image", filler.Ptr());
	Cnn::WriteCnnModel(storage, patterns.Path("Image.FaceDetector.cnnmodel"));
}

// A blank colour picture, as the network's image filler takes it.
LObj::CPtr<IImage> blankPhoto(int width, int height)
{
	return TestImages::ColorImage(width, height, [](int, int) { return CRGBColor(255, 255, 255); });
}

// Rows of six: top, left, bottom, right, class, confidence.
const std::vector<float> networkRows = {
    0.1f, 0.2f, 0.5f, 0.6f, 1,  0.9f,  // (200, 80, 601, 401) on 1000 x 800
    0.f,  0.f,  0.1f, 0.1f, 1,  0.5f,  // exactly 0.5: dropped
    0.f,  0.f,  1.f,  1.f,  -1, 0.99f, // class -1: skipped whatever its confidence
    0.5f, 0.5f, 0.6f, 0.7f, 0,  0.95f, // (500, 400, 701, 481), the most confident
    0.2f, 0.1f, 0.3f, 0.2f, 2,  0.51f, // (100, 160, 201, 241)
};
// Sorted by confidence: 0.95, 0.9, 0.51. Rows give top before left, rectangles left before top,
// and the right and bottom edges are one past the scaled value: 0.6 x 1000 + 1 = 601 and 0.5 x 800
// + 1 = 401.
const std::vector<CRect> networkFaces = {{500, 400, 701, 481}, {200, 80, 601, 401}, {100, 160, 201, 241}};

// The same faces as OpenCV's own cascade finds them on the engine's gray copy, largest first.
std::vector<CRect> openCvFaces(const IImage* image)
{
	const cv::Mat gray = TestImages::MatOf(ConvertToGrayImage(image, nullptr).Ptr());
	cv::CascadeClassifier cascade((FaceTests::CascadesFolder / FaceTests::FaceCascade).string());
	std::vector<cv::Rect> found;
	// Scale step 1.1, three neighbours and no size limits. The detector has to search with
	// equivalent settings, or the exact comparison of rectangles fails.
	cascade.detectMultiScale(gray, found, 1.1, 3, 0, cv::Size(), cv::Size());
	std::vector<CRect> faces;
	for (const cv::Rect& r : found) {
		// Position and size become left, top, right and bottom, with the last two exclusive.
		faces.emplace_back(r.x, r.y, r.x + r.width, r.y + r.height);
	}
	// A stable sort keeps OpenCV's own order among faces of equal area, so the expected list stays
	// well defined.
	std::stable_sort(faces.begin(), faces.end(),
	                 [](const CRect& a, const CRect& b) { return a.Area() > b.Area(); });
	return faces;
}

// The portrait beside a smaller copy of itself: faces of several sizes.
LObj::CPtr<IImage> twoPortraits()
{
	const cv::Mat portrait = FaceTests::Portrait();
	// For a portrait 300 wide the canvas is 300 + 200 = 500. The same integer expression sizes the
	// smaller copy, so it fits the remaining width exactly.
	cv::Mat picture(portrait.rows, portrait.cols + portrait.cols * 2 / 3, CV_8UC3, cv::Scalar(200, 200, 200));
	portrait.copyTo(picture(cv::Rect(0, 0, portrait.cols, portrait.rows)));
	cv::Mat small;
	cv::resize(portrait, small, cv::Size(portrait.cols * 2 / 3, portrait.rows * 2 / 3), 0, 0, cv::INTER_AREA);
	// The target region must match the copy in size and type, otherwise copyTo would allocate a
	// new matrix and leave the picture unchanged. Starting at a sixth of the height, the copy ends
	// at about five sixths and so stays inside.
	small.copyTo(picture(cv::Rect(portrait.cols, portrait.rows / 6, small.cols, small.rows)));
	return TestImages::ColorImage(picture);
}

} // namespace

TEST(FaceDetectorTests, NetworkRowsBecomeRectanglesMostConfidentFirst)
{
	const CFacePatterns patterns({});
	writeFixedOutputNetwork(patterns, networkRows);
	const LObj::CPtr<IFaceDetector> detector = createDetector();
	const LObj::CPtr<IImage> image = blankPhoto(1000, 800);

	LObj::CArray<CRect> faces;
	// Null parameters mean the network method with all faces, not just the best.
	detector->DetectFaces(image.Ptr(), faces, nullptr);
	EXPECT_EQ(asVector(faces), networkFaces);

	// The network appends behind what the array holds, and best-only keeps those and its best.
	const CRect callers(1, 2, 3, 4);
	for (const bool bestOnly : {false, true}) {
		faces = {callers};
		detector->DetectFaces(image.Ptr(), faces, params(FDM_NeuralNet, bestOnly).Ptr());
		std::vector<CRect> expected = {callers};
		// With best-only the array ends up with two entries, the caller's and (500, 400, 701,
		// 481); otherwise it has four.
		expected.insert(expected.end(), networkFaces.begin(), networkFaces.begin() + (bestOnly ? 1 : 3));
		EXPECT_EQ(asVector(faces), expected) << bestOnly;
	}
	// Every mode but 1 is the network.
	faces.DeleteAll();
	detector->DetectFaces(image.Ptr(), faces, params(static_cast<TFaceDetectorMode>(7), false).Ptr());
	EXPECT_EQ(asVector(faces), networkFaces);
}

TEST(FaceDetectorTests, NetworkContractViolationsLeaveTheArrayAlone)
{
	const CFacePatterns patterns({});
	// Dropping the last value leaves 29, and 29 % 6 = 5, so the output is no whole number of rows.
	writeFixedOutputNetwork(patterns, std::vector<float>(networkRows.begin(), networkRows.end() - 1));
	const LObj::CPtr<IFaceDetector> detector = createDetector();
	LObj::CArray<CRect> faces = {CRect(1, 2, 3, 4)};
	TestSupport::ExpectInternalError(
	    [&] { detector->DetectFaces(blankPhoto(100, 80).Ptr(), faces, nullptr); }, "count % RowSize");
	TestSupport::ExpectInternalError([&] { detector->DetectFaces(nullptr, faces, nullptr); },
	                                 "image != nullptr");
	TestSupport::ExpectInternalError(
	    [&] { detector->DetectFaces(nullptr, faces, params(FDM_OpenCv, false).Ptr()); }, "image != nullptr");
	// The caller's rectangle survives all three failures, so nothing may be added or cleared
	// before the checks have passed.
	EXPECT_EQ(asVector(faces), std::vector<CRect>{CRect(1, 2, 3, 4)});
}

TEST(FaceDetectorTests, CascadeFindsWhatOpenCvFindsLargestFirst)
{
	const CFacePatterns patterns({FaceTests::FaceCascade});
	const LObj::CPtr<IFaceDetector> detector = createDetector();
	const LObj::CPtr<IImage> picture = twoPortraits();
	const std::vector<CRect> expected = openCvFaces(picture.Ptr());
	// The comparison needs at least two faces to test the order, and a strictly largest one so
	// that the best-only result is unambiguous.
	ASSERT_GE(expected.size(), 2u);
	ASSERT_GT(expected[0].Area(), expected[1].Area());

	LObj::CArray<CRect> faces = {CRect(1, 2, 3, 4)}; // emptied first
	detector->DetectFaces(picture.Ptr(), faces, params(FDM_OpenCv, false).Ptr());
	EXPECT_EQ(asVector(faces), expected);

	faces = {CRect(1, 2, 3, 4)};
	detector->DetectFaces(picture.Ptr(), faces, params(FDM_OpenCv, true).Ptr());
	EXPECT_EQ(asVector(faces), std::vector<CRect>{expected[0]});

	// One face on the portrait itself; none on a page of text.
	const LObj::CPtr<IImage> portrait = TestImages::ColorImage(FaceTests::Portrait());
	// The array still holds the face of the previous call; a size of 1 afterwards relies on the
	// cascade method emptying it.
	detector->DetectFaces(portrait.Ptr(), faces, params(FDM_OpenCv, false).Ptr());
	EXPECT_EQ(faces.Size(), 1);
	EXPECT_EQ(asVector(faces), openCvFaces(portrait.Ptr()));
	const LObj::CPtr<IImage> page =
	    TestImages::GrayImage(TestImages::TextPage(600, 400, {"No faces on this page", "only text"}));
	detector->DetectFaces(page.Ptr(), faces, params(FDM_OpenCv, false).Ptr());
	// Finding nothing still clears the portrait's face from the array.
	EXPECT_TRUE(faces.IsEmpty());
}

TEST(FaceDetectorTests, MissingModelsAreClearErrors)
{
	// Returns the file name carried by the exception. Exceptions of other types pass through and
	// fail the test, and a statement that throws nothing is recorded as a failure and gives an
	// empty name.
	const auto fileException = [](const std::function<void()>& statement) -> LObj::CUnicodeString {
		try {
			statement();
		} catch (const LObj::CFileException& exception) {
			return exception.FileName();
		}
		ADD_FAILURE() << "no file exception";
		return {};
	};
	LObj::CArray<CRect> faces;
	const LObj::CPtr<IImage> portrait = TestImages::ColorImage(FaceTests::Portrait());
	{
		// Neither model: the creation names both.
		const CFacePatterns patterns({});
		// Both names are expected within the one file name of a single exception, hence the
		// searches for parts of it.
		const std::string name = LObj::Utf8FromUnicode(fileException([] { createDetector(); }));
		EXPECT_NE(name.find("Image.FaceDetector.cnnmodel"), std::string::npos) << name;
		EXPECT_NE(name.find(FaceTests::FaceCascade), std::string::npos) << name;
	}
	{
		// The cascade alone serves the cascade method; the network method names its file.
		const CFacePatterns patterns({FaceTests::FaceCascade});
		const LObj::CPtr<IFaceDetector> detector = createDetector();
		detector->DetectFaces(portrait.Ptr(), faces, params(FDM_OpenCv, false).Ptr());
		EXPECT_EQ(faces.Size(), 1);
		EXPECT_EQ(fileException([&] { detector->DetectFaces(portrait.Ptr(), faces, nullptr); }),
		          L"Image.FaceDetector.cnnmodel");
		// Still one face: the failed network call neither cleared the cascade's result nor added
		// to it.
		EXPECT_EQ(faces.Size(), 1);
		// A cascade file that goes after creation is named by the next cascade call.
		std::filesystem::remove(patterns.CascadePath(FaceTests::FaceCascade));
		// The same detector has already used this cascade successfully, so the error shows that a
		// cascade call goes back to the file instead of relying on an earlier load.
		EXPECT_EQ(fileException(
		              [&] { detector->DetectFaces(portrait.Ptr(), faces, params(FDM_OpenCv, false).Ptr()); }),
		          LObj::UnicodeFromUtf8(patterns.CascadePath(FaceTests::FaceCascade).string()));
		// One that is there but is no cascade is named too.
		patterns.Write(FaceTests::CascadesInPatterns + FaceTests::FaceCascade,
		               "<opencv_storage></opencv_storage>");
		// The content is well-formed OpenCV storage with no cascade in it, so this covers a file
		// that can be parsed but not used.
		EXPECT_EQ(fileException(
		              [&] { detector->DetectFaces(portrait.Ptr(), faces, params(FDM_OpenCv, false).Ptr()); }),
		          LObj::UnicodeFromUtf8(patterns.CascadePath(FaceTests::FaceCascade).string()));
	}
	{
		// A network file that does not load fails the creation, cascade or not.
		const CFacePatterns patterns({FaceTests::FaceCascade});
		// Written before the detector is created. A missing network is tolerated at creation when
		// the cascade is there, but one that is present and unreadable is not.
		patterns.Write("Image.FaceDetector.cnnmodel", "not a network");
		EXPECT_THROW(createDetector(), LObj::CException);
	}
}
