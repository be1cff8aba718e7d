/*
 * Checks that a CResult survives a trip through an archive, that damaged bytes are refused with
 * the expected error, and that corners and crops follow the converter between original and
 * preview. resultOn builds a result on a shared photograph, store turns it into bytes and load
 * reads them back. The images are not part of those bytes: the caller hands them to load again,
 * and images of another size are refused. The offsets used for patching follow from the names and
 * numbers in resultOn, so the two have to change together.
 */
#include <IDReaderResult.h>
#include <ResultBuilder.h>

#include <CheckErrors.h>
#include <InternalErrors.h>
#include <MutationFuzzer.h>
#include <ReaderScenes.h>
#include <TestImages.h>

#include <ImageServicesFacades.h>

#include <LObj/File.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace Image::IDReader;
using IDReaderTests::ContextOf;
using LObj::CPtr;
using LObj::CUnicodeString;

const CPtr<Image::IImage>& photograph()
{
	// The static keeps one image object for the results built by resultOn. cv::Mat takes rows
	// before columns, so the photograph is 1000 wide and 700 high.
	static const CPtr<Image::IImage> image =
	    TestImages::ColorImage(cv::Mat(700, 1000, CV_8UC3, cv::Scalar(120, 80, 200)));
	return image;
}

LObj::CSize sizeOf(const Image::IImage* image)
{
	return LObj::CSize(image->GetImageInfo()->GetWidth(), image->GetImageInfo()->GetHeight());
}

// The default status is stored as 1, the value BadArchivesAreRefused expects at its status offset.
// Without fields the builder still makes the preview and the converter, so such a result can be
// stored too.
CPtr<CResult> resultOn(const std::vector<Utils::CQuadrangle>& pages, bool withFields = true,
                       Image::TIDReaderStatus status = Image::IDRS_UnsettledOrientation)
{
	CResultBuilder builder(ContextOf(photograph().Ptr(), pages).Ptr());
	if (withFields) {
		// Quarters and halves are exact in a double, so corners and confidences can be compared
		// with EXPECT_EQ after reloading, and 60.25 can be recognised in the stored bytes.
		builder.AddField(L"Surname", {{60.25, 110.5}, {200.75, 111}, {201, 130.5}, {60, 131}}, 0.75);
		builder.AddField(L"Number", {{610.5, 300}, {800, 301.25}, {799.5, 340}, {611, 339.5}}, 0.5);
	}
	return builder.Build(L"Passport", status);
}

// A tilted page whose opposite edges differ slightly, so mapping it to an upright preview takes
// more than a shift and a scale.
const std::vector<Utils::CQuadrangle> onePage = {{{100, 150}, {488, 48}, {533, 297}, {147, 398}}};

std::string store(const CResult& result)
{
	LObj::CMemoryFile file(L"result");
	LObj::CArchive archive(&file, LObj::CArchive::store);
	result.StoreTo(archive);
	// The buffer is read only after the archive is closed, when nothing is left to be written to
	// the file.
	archive.Close();
	return TestSupport::AsString(file.GetBuffer());
}

// When a stream is given it replaces the memory file, and the bytes are then read from that stream
// alone. Otherwise the file is named result.bin, the name the archive errors are expected to
// carry.
CPtr<CResult> load(const std::string& bytes, const Image::IImage* original, const Image::IImage* preview,
                   LObj::CBaseFile* stream = nullptr)
{
	LObj::CMemoryFile file(bytes.data(), static_cast<int>(bytes.size()), L"result.bin");
	LObj::CArchive archive(stream != nullptr ? stream : &file, LObj::CArchive::load);
	return CResult::LoadFrom(archive, original, preview);
}

void expectSameCorners(const CFPoint& a, const CFPoint& b, double tolerance)
{
	EXPECT_NEAR(a.x, b.x, tolerance);
	EXPECT_NEAR(a.y, b.y, tolerance);
}

TEST(ResultTests, StoredAndReloaded)
{
	// Both layouts are needed: with one page a single quadrangle is mapped, with two the converter
	// has to choose the page by the position on the preview.
	for (const bool twoPages : {false, true}) {
		SCOPED_TRACE(twoPages ? "two pages" : "one page");
		const CPtr<CResult> original = resultOn(twoPages ? IDReaderTests::PassportPages() : onePage);
		const CPtr<CResult> loaded =
		    load(store(*original), original->GetOriginalImage(), original->GetUiImage());
		EXPECT_EQ(loaded->GetDocumentName(), L"Passport");
		EXPECT_EQ(loaded->GetStatus(), Image::IDRS_UnsettledOrientation);
		EXPECT_EQ(loaded->GetOriginalImage(), original->GetOriginalImage());
		EXPECT_EQ(loaded->GetUiImage(), original->GetUiImage());
		ASSERT_EQ(loaded->GetFieldsCount(), 2);
		// The converters are compared by what they do to points, not as objects: the reloaded one
		// was rebuilt from its record in the archive.
		const Image::ICoordinatesConverter* stored = original->GetImageInformation()->GetConverter();
		const Image::ICoordinatesConverter* reloaded = loaded->GetImageInformation()->GetConverter();
		for (int f = 0; f < 2; f++) {
			const Image::IFieldInformation* before = original->GetField(f);
			const Image::IFieldInformation* after = loaded->GetField(f);
			EXPECT_EQ(after->GetName(), before->GetName());
			EXPECT_EQ(after->GetConfidence(), before->GetConfidence());
			EXPECT_TRUE(after->GetRegion()->IsEqual(before->GetRegion()));
			for (int c = 0; c < 4; c++) {
				const auto corner = static_cast<Image::TQuadrangleCorner>(c);
				// Corners are stored as doubles and come back bit for bit, so no tolerance is
				// needed here.
				EXPECT_EQ(after->GetFCornerOnOriginal(corner), before->GetFCornerOnOriginal(corner));
				EXPECT_EQ(after->GetCornerOnOriginal(corner), before->GetCornerOnOriginal(corner));
				EXPECT_EQ(after->GetCornerOnUiImage(corner), before->GetCornerOnUiImage(corner));
				// The reloaded converter maps the UI corners back as the original's does.
				CFPoint back = after->GetFCornerOnUiImage(corner);
				CFPoint expected = before->GetFCornerOnUiImage(corner);
				reloaded->ConvertBackward(back);
				stored->ConvertBackward(expected);
				// The tolerances differ on purpose. Two equal converters given the same point may
				// differ only by noise, hence 1e-9; going from the original to the preview and
				// back adds the rounding errors of both directions, hence 1e-6.
				expectSameCorners(back, expected, 1e-9);
				expectSameCorners(back, before->GetFCornerOnOriginal(corner), 1e-6);
			}
		}
	}
	// Without fields: a count of 0, and none come back.
	const CPtr<CResult> empty = resultOn(onePage, false, Image::IDRS_Ok);
	// The images come from the result itself, so only the missing fields differ from the loads
	// above.
	const CPtr<CResult> reloaded = load(store(*empty), empty->GetOriginalImage(), empty->GetUiImage());
	EXPECT_EQ(reloaded->GetFieldsCount(), 0);
	EXPECT_EQ(reloaded->GetStatus(), Image::IDRS_Ok);
}

// The stored result with one byte range replaced.
std::string patched(std::string bytes, size_t at, const std::string& with)
{
	// Overwrites as many bytes as the replacement has, so the length and the later offsets stay
	// valid. The string is taken by value, which leaves the caller's sample intact. An empty
	// replacement changes nothing.
	return bytes.replace(at, with.size(), with);
}

TEST(ResultTests, BadArchivesAreRefused)
{
	const CPtr<CResult> result = resultOn(onePage);
	const std::string bytes = store(*result);
	const Image::IImage* original = result->GetOriginalImage();
	const Image::IImage* preview = result->GetUiImage();
	// After the version byte and the converter's record: the name, then the status.
	const std::string name = std::string("\x08\0\0\0P\0\0\0", 8);
	// The name is stored as a four-byte length, 8 for "Passport", and four bytes per character.
	// The status therefore starts 4 + 32 = 36 bytes after the match.
	const size_t status = bytes.find(name) + 4 + 8 * 4;
	ASSERT_EQ(bytes[status], 1);
	// The status and the field count take one byte each here, so the first field begins two bytes
	// after the status. The assertions on these offsets stop the test if the layout shifts, before
	// a patch hits the wrong byte.
	const size_t fieldVersion = status + 2;
	ASSERT_EQ(bytes[fieldVersion], 0);
	// The first corner's x after the field's version, its name "Surname" and its confidence.
	const size_t firstCorner = fieldVersion + 1 + 4 + 7 * 4 + 8;
	// Copied with memcpy because the double may start at an address that is not aligned for it.
	double storedX = 0;
	std::memcpy(&storedX, bytes.data() + firstCorner, sizeof(double));
	ASSERT_EQ(storedX, 60.25);
	const auto withX = [&](double x) {
		return patched(bytes, firstCorner, std::string(reinterpret_cast<const char*>(&x), sizeof(x)));
	};
	// One row more than the 700 of the photograph: a difference of a single pixel in height must
	// be enough for a refusal.
	const CPtr<Image::IImage> otherSize = TestImages::WhiteImage(1000, 701);

	// Images and errors are held as plain pointers and references, so result and otherSize have to
	// outlive the table.
	struct CCase
	{
		const char* What;
		std::string Bytes;
		const Image::IImage* Original;
		const Image::IImage* Preview;
		const LObj::CError& Error;
	};
	// Small numbers take one byte. A byte of 0xff announces a full four-byte number instead, so
	// five times 0xff reads as -1. Of the statuses, 0 to 2 are accepted, and 3 is the first value
	// outside.
	const CCase cases[] = {
	    {"result version 1", patched(bytes, 0, "\x01"), original, preview, LObj::ERR_BAD_ARCHIVE_VERSION},
	    {"field version 1", patched(bytes, fieldVersion, "\x01"), original, preview,
	     LObj::ERR_BAD_ARCHIVE_VERSION},
	    {"status 3", patched(bytes, status, "\x03"), original, preview, LObj::ERR_BAD_ARCHIVE},
	    {"status -1", patched(bytes, status, std::string("\xff\xff\xff\xff\xff", 5)), original, preview,
	     LObj::ERR_BAD_ARCHIVE},
	    {"a corner far off the original", withX(-1000.5), original, preview, LObj::ERR_BAD_ARCHIVE},
	    {"a corner that is no number", withX(std::nan("")), original, preview, LObj::ERR_BAD_ARCHIVE},
	    {"another original", bytes, otherSize.Ptr(), preview, LObj::ERR_BAD_ARCHIVE},
	    {"another preview", bytes, original, otherSize.Ptr(), LObj::ERR_BAD_ARCHIVE},
	};
	for (const CCase& item : cases) {
		SCOPED_TRACE(item.What);
		// Besides the error itself, the file name it reports is checked, so a refusal must still
		// know which archive it came from.
		TestSupport::ExpectCheckError([&] { load(item.Bytes, item.Original, item.Preview); }, item.Error,
		                              CUnicodeString(L"result.bin"));
	}
	// A corner outside the original, but by less than its size, is kept.
	EXPECT_EQ(load(withX(-999), original, preview)->GetField(0)->GetFCornerOnOriginal(Image::QC_TopLeft).x,
	          -999);
	// Status 2 loads; a field count of 0 or less reads no fields.
	EXPECT_EQ(load(patched(bytes, status, "\x02"), original, preview)->GetStatus(), Image::IDRS_Reserved);
	// Cuts the archive right behind the status byte, so that a new field count can be appended and
	// nothing follows it.
	const std::string noFields = patched(bytes.substr(0, status + 1), status + 1, "");
	// The byte 0xff is followed by fe ff ff ff, lowest byte first, which is a count of -2. Since
	// no field data follows, an attempt to read a field would run into the end of the file.
	EXPECT_EQ(load(noFields + std::string("\xff\xfe\xff\xff\xff", 5), original, preview)->GetFieldsCount(),
	          0);
	// What the result format makes an internal error: a negative version, a converter record that
	// is null or no converter.
	TestSupport::ExpectInternalError(
	    [&] { load(patched(bytes, 0, std::string("\xff\xff\xff\xff\xff", 5)), original, preview); },
	    "version >= 0");
	// The converter's record starts at offset 1, directly after the version byte, and four zero
	// bytes there stand for a null object.
	TestSupport::ExpectInternalError(
	    [&] { load(patched(bytes, 1, std::string(4, '\0')), original, preview); }, "converter != nullptr");
	// The archives' directions.
	LObj::CMemoryFile file;
	// An empty file is enough, because the direction is checked before anything is read or
	// written.
	LObj::CArchive loading(&file, LObj::CArchive::load);
	TestSupport::ExpectInternalError([&] { result->StoreTo(loading); }, "IsStoring");
	LObj::CArchive storing(&file, LObj::CArchive::store);
	TestSupport::ExpectInternalError([&] { CResult::LoadFrom(storing, original, preview); }, "IsLoading");
}

TEST(ResultTests, MutatedResultsRaiseArchiveErrorsOnly)
{
	const CPtr<CResult> onePageResult = resultOn(onePage);
	const CPtr<CResult> twoPageResult = resultOn(IDReaderTests::PassportPages());
	// Three valid starting points: one page with fields, two pages with fields, and one page with
	// a field count of 0.
	const std::vector<std::string> samples = {store(*onePageResult), store(*twoPageResult),
	                                          store(*resultOn(onePage, false, Image::IDRS_Ok))};
	// Every sample against the images of its own preview kind: the first and the third share theirs.
	TestSupport::ExpectOnlyNamedErrors(
	    samples, 1500,
	    [&](const std::string& bytes) {
		    for (const CResult* images : {onePageResult.Ptr(), twoPageResult.Ptr()}) {
			    try {
				    TestSupport::CUnknownLengthStream stream(bytes);
				    // The stream takes the place of the memory file inside load, so the mutated
				    // bytes are read through it.
				    load(bytes, images->GetOriginalImage(), images->GetUiImage(), &stream);
			    } catch (const LObj::CInternalError& error) {
				    // The two faults the result format makes internal errors: a negative version and a
				    // stored converter record that is null or no converter. Anything else fails.
				    const std::string_view what = error.what();
				    if (what.find("version >= 0") == std::string_view::npos &&
				        what.find("converter != nullptr") == std::string_view::npos) {
					    // A bare throw passes on the same exception object, so the helper sees the
					    // unexpected internal error unchanged.
					    throw;
				    }
			    }
		    }
	    },
	    {&LObj::ERR_BAD_ARCHIVE, &LObj::ERR_BAD_ARCHIVE_VERSION});
}

TEST(ResultTests, CornersAndCrops)
{
	cv::Mat noise;
	cv::cvtColor(TestImages::Noise(400, 300, 9), noise, cv::COLOR_GRAY2BGR);
	const CPtr<Image::IImage> original = TestImages::ColorImage(noise);
	// A preview that is the original at half size.
	const CPtr<Image::ICompoundCoordinatesConverter> toPreview = Image::CreateConverter();
	// StretchImage records its scaling in toPreview, so it has to run before the converter is
	// handed to CImageInformation.
	const CPtr<Image::IImage> preview = Image::StretchImage(original.Ptr(), LObj::CSize(200, 150), 300, 300,
	                                                        Image::SM_Default, toPreview.Ptr());
	const CPtr<CImageInformation> information(
	    new CImageInformation(original.Ptr(), preview.Ptr(), toPreview.Ptr()));

	// Integer corners round half away from zero: 10.5 gives 11, -2.5 gives -3 and -3.5 gives -4,
	// while -0.4 and 0.4 both give 0. On the preview the exact corner is halved first and rounded
	// last: (10.5, -2.5) becomes (5.25, -1.25) and then (5, -1). Halving the rounded (11, -3)
	// would give (5.5, -1.5) and so (6, -2).
	const CFieldInformation rounding(L"Surname", {{10.5, -2.5}, {-0.4, 0.4}, {7.5, 3.49}, {-7.5, -3.5}},
	                                 information.Ptr(), 1);
	EXPECT_EQ(rounding.GetCornerOnOriginal(Image::QC_TopLeft), LObj::CPoint(11, -3));
	EXPECT_EQ(rounding.GetCornerOnOriginal(Image::QC_TopRight), LObj::CPoint(0, 0));
	EXPECT_EQ(rounding.GetCornerOnOriginal(Image::QC_BottomRight), LObj::CPoint(8, 3));
	EXPECT_EQ(rounding.GetCornerOnOriginal(Image::QC_BottomLeft), LObj::CPoint(-8, -4));
	EXPECT_EQ(rounding.GetFCornerOnUiImage(Image::QC_TopLeft), CFPoint(5.25, -1.25));
	EXPECT_EQ(rounding.GetCornerOnUiImage(Image::QC_TopLeft), LObj::CPoint(5, -1));

	// 200 x 20 cut to height 32: 320 x 32; -1 keeps the own size.
	const CFieldInformation wide(L"Number", {{50, 100}, {250, 100}, {250, 120}, {50, 120}}, information.Ptr(),
	                             1);
	// The width follows the height in proportion: 200 * 32 / 20 = 320.
	EXPECT_EQ(sizeOf(wide.CropByQuadrangle(32, nullptr).Ptr()), LObj::CSize(320, 32));
	EXPECT_EQ(sizeOf(wide.CropByQuadrangle(-1, nullptr).Ptr()), LObj::CSize(200, 20));
	// A width of 1 never becomes 0.
	const CFieldInformation narrow(L"Bar", {{50, 100}, {51, 100}, {51, 200}, {50, 200}}, information.Ptr(),
	                               1);
	// The quadrangle is 1 x 100, so height 10 would give a width of 0.1, which is raised to 1.
	EXPECT_EQ(sizeOf(narrow.CropByQuadrangle(10, nullptr).Ptr()), LObj::CSize(1, 10));
	// Only -1 stands for the own size; zero and other negative heights are refused.
	for (const int height : {0, -2}) {
		TestSupport::ExpectInternalError([&] { wide.CropByQuadrangle(height, nullptr); },
		                                 "height == -1 || height > 0");
	}

	// A result without fields can still be cropped, since these crops need only the images and the
	// converter.
	const CResult result(L"Card", information.Ptr(), {}, Image::IDRS_Ok);
	const Utils::CQuadrangle onOriginal{{50, 100}, {250, 100}, {250, 120}, {50, 120}};
	EXPECT_EQ(sizeOf(result.CropByQuadrangleOnOriginal(onOriginal, 32, nullptr).Ptr()), LObj::CSize(320, 32));
	EXPECT_EQ(
	    sizeOf(result.CropByQuadrangleOnOriginal({{50, 100}, {51, 100}, {51, 200}, {50, 200}}, 10, nullptr)
	               .Ptr()),
	    LObj::CSize(1, 10));
	// On the half-size preview: the original cut by the doubled quadrangle, the same pixels and steps.
	const Utils::CQuadrangle onPreview{{20, 31}, {120, 30}, {121, 80}, {19, 81}};
	Utils::CQuadrangle doubled;
	for (int i = 0; i < 4; i++) {
		// The preview has half the scale, so its point (20, 31) is (40, 62) on the original.
		doubled[i] = LObj::CPoint(onPreview[i].x * 2, onPreview[i].y * 2);
	}
	// At height -1 the crop takes its size from the original, about 202 x 100. Cutting the preview
	// itself would give only about 101 x 50, which the size assertion would catch.
	for (const int height : {-1, 40}) {
		SCOPED_TRACE(height);
		const CPtr<Image::ICompoundCoordinatesConverter> fromPreview = Image::CreateConverter();
		const CPtr<Image::ICompoundCoordinatesConverter> fromOriginal = Image::CreateConverter();
		const CPtr<Image::IImage> a = result.CropByQuadrangleOnUiImage(onPreview, height, fromPreview.Ptr());
		const CPtr<Image::IImage> b = result.CropByQuadrangleOnOriginal(doubled, height, fromOriginal.Ptr());
		ASSERT_EQ(sizeOf(a.Ptr()), sizeOf(b.Ptr()));
		// A maximum norm of 0 means that no pixel differs in any channel.
		EXPECT_EQ(cv::norm(TestImages::MatOf(a.Ptr()), TestImages::MatOf(b.Ptr()), cv::NORM_INF), 0);
		CFPoint p(0, 0);
		CFPoint q(0, 0);
		fromPreview->ConvertBackward(p);
		fromOriginal->ConvertBackward(q);
		// Exact equality holds only if both crops take the same path; the comparison with (40, 62)
		// then allows for rounding in the transformation.
		EXPECT_EQ(p, q);
		expectSameCorners(p, CFPoint(40, 62), 1e-9);
	}
	// The result was built with an empty field list, so even index 0 is out of range.
	TestSupport::ExpectInternalError([&] { result.GetField(0); }, "index < fields.Size()");
	TestSupport::ExpectInternalError([&] { result.CropByQuadrangleOnOriginal(onOriginal, 0, nullptr); },
	                                 "height == -1 || height > 0");
	TestSupport::ExpectInternalError([&] { CImageInformation(original.Ptr(), nullptr, toPreview.Ptr()); },
	                                 "uiImage != nullptr");
	TestSupport::ExpectInternalError([&] { CFieldInformation(L"", {}, nullptr, 0); },
	                                 "imageInformation != nullptr");
	TestSupport::ExpectInternalError([&] { CResult(L"", nullptr, {}, Image::IDRS_Ok); },
	                                 "imageInformation != nullptr");
}

} // namespace
