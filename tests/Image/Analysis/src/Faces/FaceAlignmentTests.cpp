/*
 * Tests the search for 77 face landmarks, partly against fake libraries that record what they are
 * handed and partly against the real library with a portrait. A helper copies a fake into a folder
 * of its own and makes that the modules folder, so an alignment used while the helper lives finds
 * the fake there. The fake is set up first, then the search runs, then the recorded arguments are
 * read back through the library's exported functions. The last test compares landmark positions
 * with faces and eyes that OpenCV's cascades find independently.
 */
#include "FaceTestSupport.h"

#include <FaceAlignment.h>

#include <InternalErrors.h>

#include <ImageServicesFacades.h>

#include <LObj/FileSystem.h>
#include <LObj/Registry.h>

#include <opencv2/objdetect.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace Image;

namespace {

// The modules folder switched to another for the test's lifetime.
class CModulesFolder
{
public:
	explicit CModulesFolder(const std::filesystem::path& folder)
	    : original(LObj::FileSystem::GetDrivePath(LObj::FileSystem::BuildModulePath(L"any")))
	{
		LObj::FileSystem::SetModulesFolder(LObj::UnicodeFromUtf8(folder.string()));
	}
	~CModulesFolder() { LObj::FileSystem::SetModulesFolder(original); }
	CModulesFolder(const CModulesFolder&) = delete;
	CModulesFolder& operator=(const CModulesFolder&) = delete;

private:
	LObj::CUnicodeString original;
};

// A test library installed as the active-shape-model library of a modules folder of its own.
class CFakeLibrary
{
public:
	// The file must be in place before it is loaded.
	explicit CFakeLibrary(const char* built) : folder("stasm"), modules(folder.Root())
	{
		const std::filesystem::path installed = folder.Root() / "libImage.Library.STASM.so";
		std::filesystem::copy_file(built, installed);
		// The same file as the analyser loads: one library, one record.
		library.Load(LObj::UnicodeFromUtf8(installed.string()));
	}
	template <class F> F Function(const char* name) const
	{
		// The cast to F is unchecked beyond null, so a caller must give the exact signature of the
		// exported function; a missing name fails the check here.
		const F function = library.GetFunction<F>(name);
		LOBJ_CHECK(function != nullptr);
		return function;
	}
	void Configure(int result, int found) const
	{
		Function<void (*)(int, int)>("fake_configure")(result, found);
	}

private:
	// Member order matters: the modules switch needs the folder's path, so the folder is built
	// first. Destruction runs backwards, so the library goes first, then the old modules folder
	// returns, and the test folder goes last.
	TestSupport::CTestFolder folder;
	CModulesFolder modules;
	LObj::CDll library;
};

LObj::CPtr<IFaceAlignment> createAlignment()
{
	return LObj::CastOrFail<IFaceAlignment>(LObj::DoCreateObject(L"Image.Analysis.FaceAlignment"));
}

// Dividing by 2.f keeps the half pixel: x = 10 with width 5 gives 12.5.
cv::Point2f centre(const cv::Rect& r)
{
	return {r.x + r.width / 2.f, r.y + r.height / 2.f};
}

} // namespace

TEST(FaceAlignmentTests, WrapperHandsComplementedBytesAndReadsPointsInOrder)
{
	const FaceTests::CFacePatterns patterns({});
	const CFakeLibrary fake(FAKE_STASM);
	fake.Configure(1, 1);
	const LObj::CPtr<IFaceAlignment> alignment = createAlignment();
	const LObj::CPtr<IImage> image = TestImages::GrayImage(TestImages::GrayMat(3, 2, [](int x, int y) {
		const int levels[2][3] = {{255, 0, 7}, {128, 1, 254}};
		return levels[y][x];
	}));
	// Two old points are put in so that a size of 77 proves they were replaced, not added to.
	LObj::CArray<CFPoint> points = {CFPoint(1, 2), CFPoint(3, 4)};
	ASSERT_TRUE(alignment->FindStasmLandmarks(image.Ptr(), points));
	ASSERT_EQ(points.Size(), 77);
	for (int i = 0; i < 77; i++) {
		EXPECT_EQ(points[i], CFPoint(i, 1000 + i)) << i;
	}

	int width = 0;
	int height = 0;
	int isNull = 1;
	const unsigned char* bytes =
	    fake.Function<const unsigned char* (*)(int*, int*, int*)>("fake_pixels")(&width, &height, &isNull);
	EXPECT_EQ(width, 3);
	EXPECT_EQ(height, 2);
	EXPECT_EQ(isNull, 0);
	// Each byte is 255 minus the gray level, row by row without padding: 255, 0, 7 becomes 0, 255,
	// 248 and 128, 1, 254 becomes 127, 254, 1.
	EXPECT_EQ(std::vector<int>(bytes, bytes + 6), (std::vector<int>{0, 255, 248, 127, 254, 1}));
	const std::string directory = fake.Function<const char* (*)()>("fake_directory")();
	EXPECT_EQ(std::filesystem::path(directory), patterns.Root() / "openCV/data/haarcascades");
	// Each number starts at a value other than the expected one, so an output the fake leaves
	// unwritten fails the test.
	const char* path = nullptr;
	int multiFace = -1;
	int minWidth = -1;
	int flagOnEntry = -1;
	int bufferZero = 0;
	int searches = 0;
	const auto arguments =
	    fake.Function<void (*)(const char**, int*, int*, int*, int*, int*)>("fake_arguments");
	arguments(&path, &multiFace, &minWidth, &flagOnEntry, &bufferZero, &searches);
	EXPECT_STREQ(path, "");
	EXPECT_EQ(multiFace, 0);
	EXPECT_EQ(minWidth, 10);
	EXPECT_EQ(flagOnEntry, 0);
	EXPECT_EQ(bufferZero, 1);
	EXPECT_EQ(searches, 1);

	// No face, or a failed search: false and no points. The library is initialised once only.
	for (const auto& [result, found] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{0, 0}}) {
		fake.Configure(result, found);
		// Refilled on each round, so the emptiness check shows that this very call cleared the
		// array.
		points = {CFPoint(1, 2)};
		EXPECT_FALSE(alignment->FindStasmLandmarks(image.Ptr(), points)) << result << found;
		EXPECT_TRUE(points.IsEmpty());
		EXPECT_STREQ(fake.Function<const char* (*)()>("fake_directory")(), "");
	}
}

TEST(FaceAlignmentTests, WrapperContractViolationsAreInternalErrors)
{
	const FaceTests::CFacePatterns patterns({});
	{
		// The inner scope removes this library and its modules folder before the complete fake is
		// installed.
		const CFakeLibrary fake(FAKE_STASM_WITHOUT_SEARCH);
		LObj::CArray<CFPoint> points;
		TestSupport::ExpectInternalError(
		    [&] { createAlignment()->FindStasmLandmarks(TestImages::WhiteImage(8, 8).Ptr(), points); },
		    "function != nullptr");
		// The library still lacks the search function, so getting the image error shows that the
		// image is checked before that function is needed.
		TestSupport::ExpectInternalError([&] { createAlignment()->FindStasmLandmarks(nullptr, points); },
		                                 "image != nullptr");
	}
	const CFakeLibrary fake(FAKE_STASM);
	const LObj::CPtr<CStasmWrapper> wrapper = new CStasmWrapper();
	TestSupport::ExpectInternalError([&] { wrapper->Initialize(L""); }, "dataDirectory.empty()");
	CGrayContiguousImage image;
	image.Width = 3;
	image.Height = 2;
	// A 3 x 2 image needs exactly 6 pixels; 5 must be refused before the size of 6 is accepted.
	image.Pixels.SetSize(5);
	TestSupport::ExpectInternalError([&] { wrapper->OpenImage(image); }, "image.Pixels.Size()");
	image.Pixels.SetSize(6);
	EXPECT_TRUE(wrapper->OpenImage(image));
}

TEST(FaceAlignmentTests, LibraryFoundOnceItIsThereAndPlacesTheShapeOnTheFace)
{
	const FaceTests::CFacePatterns patterns({FaceTests::FaceCascade, FaceTests::EyeCascade});
	const LObj::CPtr<IFaceAlignment> alignment = createAlignment();
	const cv::Mat portrait = FaceTests::Portrait();
	const LObj::CPtr<IImage> image = TestImages::ColorImage(portrait);
	LObj::CArray<CFPoint> points = {CFPoint(1, 2)};
	{
		const TestSupport::CTestFolder empty("no-stasm");
		const CModulesFolder modules(empty.Root());
		// Two calls show that the failure is reported again each time. The same alignment object
		// must then succeed once the scope restores the modules folder, so a failed load may not
		// be remembered as final.
		for (int call = 0; call < 2; call++) {
			try {
				alignment->FindStasmLandmarks(image.Ptr(), points);
				// Without this, a call that throws nothing would pass unnoticed.
				ADD_FAILURE() << "no error without the library";
			} catch (const LObj::CCheckError& error) {
				EXPECT_TRUE(error.Is(ERR_IMAGE_ANALYSIS_STASM_NOT_FOUND)) << error.what();
			}
		}
	}
	ASSERT_TRUE(alignment->FindStasmLandmarks(image.Ptr(), points));
	ASSERT_EQ(points.Size(), 77);

	// The face as OpenCV's cascade finds it, grown by a fifth, holds every point; the eye centres lie
	// on the eyes that the eye cascade finds in its upper half.
	const cv::Mat gray = TestImages::MatOf(ConvertToGrayImage(image.Ptr(), nullptr).Ptr());
	cv::CascadeClassifier faces((FaceTests::CascadesFolder / FaceTests::FaceCascade).string());
	std::vector<cv::Rect> found;
	faces.detectMultiScale(gray, found, 1.1, 3);
	ASSERT_EQ(found.size(), 1u);
	const cv::Rect face = found[0];
	// A tenth is added on each side: a face at x = 50 of width 100 becomes 40 to 160, with the
	// right and bottom edges excluded by contains.
	const cv::Rect grown(face.x - face.width / 10, face.y - face.height / 10, face.width * 6 / 5,
	                     face.height * 6 / 5);
	for (int i = 0; i < points.Size(); i++) {
		EXPECT_TRUE(grown.contains(cv::Point(static_cast<int>(points[i].x), static_cast<int>(points[i].y))))
		    << i << ": " << points[i].x << ", " << points[i].y;
	}
	cv::CascadeClassifier eyes((FaceTests::CascadesFolder / FaceTests::EyeCascade).string());
	std::vector<cv::Rect> eyeRects;
	const cv::Rect upperHalf(face.x, face.y, face.width, face.height / 2);
	eyes.detectMultiScale(gray(upperHalf), eyeRects, 1.1, 3);
	ASSERT_EQ(eyeRects.size(), 2u);
	// OpenCV promises no left-to-right order, so the eyes are sorted by x to match landmarks 35
	// and 44, of which 35 is the one further left in the picture.
	std::sort(eyeRects.begin(), eyeRects.end(),
	          [](const cv::Rect& a, const cv::Rect& b) { return a.x < b.x; });
	const int eyeCentres[2] = {35, 44};
	for (int e = 0; e < 2; e++) {
		// The eyes were searched in a cut-out of the picture, so their positions are relative to
		// it and need its origin added back.
		const cv::Point2f expected = centre(eyeRects[e]) + cv::Point2f(upperHalf.x, upperHalf.y);
		EXPECT_NEAR(points[eyeCentres[e]].x, expected.x, 4) << e;
		EXPECT_NEAR(points[eyeCentres[e]].y, expected.y, 4) << e;
	}

	// No face: false, and the points are emptied.
	const LObj::CPtr<IImage> page =
	    TestImages::GrayImage(TestImages::TextPage(600, 400, {"No faces on this page", "only text"}));
	EXPECT_FALSE(alignment->FindStasmLandmarks(page.Ptr(), points));
	EXPECT_TRUE(points.IsEmpty());
}
