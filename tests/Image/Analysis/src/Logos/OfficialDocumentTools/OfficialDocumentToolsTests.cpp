/*
 * Exercises the static helpers of COfficialDocumentTools that lead from matched points and stored
 * patterns to a homography. The tests follow that path: point pairs become linear equations, eight
 * solved values become a 3 × 3 matrix, and the matrix is judged by its determinant. Separate tests
 * cover the resizing of an image, its SIFT description and the reading of a stored pattern.
 * Expected numbers are worked out by hand, or come from driving the SIFT extractor directly with
 * the same settings.
 */
#include <OfficialDocumentTools.h>

#include <ArchiveBytes.h>
#include <InternalErrors.h>
#include <TestFolder.h>
#include <TestImages.h>

#include <Image/FeaturesExtractor.h>
#include <ImageServicesFacades.h>
#include <LObj/Archive.h>
#include <LObj/File.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

using namespace Image;
using TestSupport::ExpectInternalError;

namespace {

// Sets just the position of each point and leaves the other fields as Append creates them, so
// callers must not rely on those.
LObj::CArray<CFeaturePoint> featurePoints(const std::vector<CFPoint>& positions)
{
	LObj::CArray<CFeaturePoint> points;
	for (const CFPoint& position : positions) {
		points.Append().Point = position;
	}
	return points;
}

// Fills the matrix row by row: value 5 lands in row 1, column 2. The list must hold at least nine
// values, since the loop reads nine without looking at its size.
CProjectiveMatrix matrixOf(const std::vector<double>& values)
{
	CProjectiveMatrix matrix;
	for (int i = 0; i < 9; i++) {
		matrix(i / 3, i % 3) = values[i];
	}
	return matrix;
}

LObj::CSize sizeOf(const IImage* image)
{
	return LObj::CSize(image->GetImageInfo()->GetWidth(), image->GetImageInfo()->GetHeight());
}

} // namespace

TEST(OfficialDocumentToolsTests, EquationsMatrixAndDeterminant)
{
	// Two rows per pair, the x row then the y row.
	const auto source = featurePoints({{2, 3}, {10, 0}, {0, 7}, {5, 5}});
	const auto target = featurePoints({{4, 9}, {11, 1}, {-1, 6}, {6.5, 5.5}});
	CEquationsSystem system;
	// A stale row of two values. Were it kept, the size below would be 9 instead of 8 and the
	// first row too short.
	system.Add(LObj::CArray<double>{1, 2});
	COfficialDocumentTools::BuildEquationsSystem(source, target, system);
	ASSERT_EQ(system.Size(), 8);
	for (const LObj::CArray<double>& row : system) {
		EXPECT_EQ(row.Size(), 9);
	}
	// A pair (x, y) to (u, v) gives u · (g·x + h·y + 1) = a·x + b·y + c, with the unknowns moved
	// to one side. For (2, 3) to (4, 9) the x row ends in -8, -12 and the right-hand side 4.
	EXPECT_EQ(system[0], (LObj::CArray<double>{2, 3, 1, 0, 0, 0, -2 * 4, -4 * 3, 4}));
	EXPECT_EQ(system[1], (LObj::CArray<double>{0, 0, 0, 2, 3, 1, -2 * 9, -9 * 3, 9}));
	// Row 7 is the y row of the fourth pair, at 2 · 3 + 1. The pair (5, 5) to (6.5, 5.5) gives
	// -27.5 twice, then 5.5.
	EXPECT_EQ(system[7], (LObj::CArray<double>{0, 0, 0, 5, 5, 1, -5 * 5.5, -5.5 * 5, 5.5}));
	// A single pair must leave two rows: the eight rows of the call before are dropped, not
	// extended.
	COfficialDocumentTools::BuildEquationsSystem(featurePoints({{1, 1}}), featurePoints({{2, 2}}), system);
	EXPECT_EQ(system.Size(), 2);

	// Eight values end in 1; a ninth is overwritten.
	CProjectiveMatrix matrix = matrixOf({9, 9, 9, 9, 9, 9, 9, 9, 9});
	// The matrix starts full of nines so that an element the call forgot to write would show.
	COfficialDocumentTools::BuildProjectiveTransformationMatrix({1, 2, 3, 4, 5, 6, 7, 8}, matrix);
	EXPECT_EQ(matrix, matrixOf({1, 2, 3, 4, 5, 6, 7, 8, 1}));
	COfficialDocumentTools::BuildProjectiveTransformationMatrix({1, 2, 3, 4, 5, 6, 7, 8, 42}, matrix);
	EXPECT_EQ(matrix(2, 2), 1.0);
	ExpectInternalError(
	    [&] {
		    COfficialDocumentTools::BuildProjectiveTransformationMatrix({1, 2, 3}, matrix);
	    },
	    "solution.Size()");

	// The determinant's bound is the machine epsilon, included.
	const struct
	{
		// Matrices on both sides of the bound, chosen so that their determinants can be read off
		// without rounding.
		CProjectiveMatrix Matrix;
		bool Passes;
	} determinants[] = {
	    {CProjectiveMatrix::Identity(), true},
	    {matrixOf({1, 2, 3, 1, 2, 3, 0, 0, 1}), false},
	    {matrixOf({DBL_EPSILON, 0, 0, 0, 1, 0, 0, 0, 1}), true},
	    {matrixOf({DBL_EPSILON / 2, 0, 0, 0, 1, 0, 0, 0, 1}), false},
	    {matrixOf({0, 1, 0, 1, 0, 0, 0, 0, 1}), true},
	};
	// The determinants are 1, 0 (two equal rows), the epsilon itself, half of it, and -1. The last
	// passes, so the size of the determinant counts and not its sign: a mirroring matrix is
	// accepted.
	for (const auto& c : determinants) {
		EXPECT_EQ(COfficialDocumentTools::CheckDeterminant(c.Matrix), c.Passes) << c.Matrix(0, 0);
	}
}

// Covers both modes. Without stretching the sides are divided by a power of two, so the result may
// stay above the target; with stretching the longer side meets it exactly.
TEST(OfficialDocumentToolsTests, ResizeHalvesOrStretchesTheLongerSide)
{
	const struct
	{
		int Width;
		int Height;
		int Target;
		bool Stretch;
		LObj::CSize Expected;
		// True where the input object itself must come back because its size is kept, so no new
		// image is made.
		bool SameObject;
	} cases[] = {
	    {5000, 120, 1400, false, {1250, 30}, false}, // two halvings
	    {80, 3000, 1400, false, {40, 1500}, false},  // one: a second would leave 750 px
	    {1400, 60, 1400, false, {1400, 60}, true},   {900, 60, 1400, false, {900, 60}, true},
	    {1300, 40, 600, false, {1300, 40}, true},   // 325 px after two halvings is below 425: none
	    {3000, 150, 1400, true, {1400, 70}, false}, // stretched to the target exactly
	    {1400, 60, 1400, true, {1400, 60}, true},
	};
	for (const auto& c : cases) {
		const LObj::CPtr<IImage> image = TestImages::GrayImage(
		    c.Width, c.Height, [](int x, int y) { return (x / 7 + y / 5) % 2 == 0 ? 30 : 220; });
		const LObj::CPtr<const IImage> resized =
		    COfficialDocumentTools::ResizeImage(image.Ptr(), c.Target, c.Stretch);
		// The shorter side follows the same factor: 120 becomes 30 after two halvings, and 150
		// becomes 150 · 1400 / 3000 = 70 when stretched.
		EXPECT_EQ(sizeOf(resized.Ptr()), c.Expected) << c.Width << " x " << c.Height << " to " << c.Target;
		EXPECT_EQ(resized.Ptr() == image.Ptr(), c.SameObject) << c.Width << " x " << c.Height;
	}
}

TEST(OfficialDocumentToolsTests, OnlySiftPatternsAreDescribedAndMatched)
{
	const LObj::CPtr<IImage> page = TestImages::GrayImage(TestImages::TextPage(
	    400, 300, {"OFFICIAL DOCUMENT", "No 4711 / 2026", "Signature and seal"}, 1.0, 2));
	LObj::CArray<CDescribedPoint> points;
	ExpectInternalError(
	    [&] {
		    // The cast makes a pattern type other than ODPT_Sift, which no named constant is
		    // needed for. The description must be refused rather than made with a default method.
		    COfficialDocumentTools::GetImageDescription(page.Ptr(), 100,
		                                                static_cast<TOfficialDocumentPatternType>(1), points);
	    },
	    "type == ODPT_Sift");
	ExpectInternalError(
	    [&] {
		    COfficialDocumentTools::GetDistanceAccordingToType(static_cast<TOfficialDocumentPatternType>(1));
	    },
	    "type == ODPT_Sift");
	EXPECT_EQ(COfficialDocumentTools::GetDistanceAccordingToType(ODPT_Sift), 0.5);

	// The extractor's points in its order, each with its own descriptor, with two layers per octave;
	// an earlier description is replaced.
	points.Add(CDescribedPoint());
	COfficialDocumentTools::GetImageDescription(page.Ptr(), 60, ODPT_Sift, points);
	const LObj::CPtr<ISIFTDetectorParams> params =
	    FacadesDetail::CreateByName<ISIFTDetectorParams>(L"Image.Analysis.SIFTDetectorParams");
	// These settings have to agree with what GetImageDescription passes on for 60 points. If they
	// drift apart, the two runs find different points and the comparison below fails.
	params->SetFeaturePointCount(60);
	params->SetOctaveLayerCount(2);
	const LObj::CPtr<IFeaturesExtractor> extractor =
	    FacadesDetail::CreateByName<IFeaturesExtractor>(L"Image.Analysis.SIFTFeaturesExtractor");
	extractor->SetImage(page.Ptr(), nullptr);
	LObj::CArray<CFeaturePoint> expected;
	extractor->DetectFeaturePoints(params.Ptr(), expected);
	LObj::CArray<LObj::CPtr<const IPointDescriptor>> descriptors;
	// Descriptors come back in the order of the points handed in, so one index serves for both
	// lists in the loop below.
	extractor->ComputeDescriptors(nullptr, expected, descriptors);
	// Keeps the test from passing on nothing: with no points found on the page, the loop would
	// compare nothing.
	ASSERT_GT(expected.Size(), 20);
	ASSERT_EQ(points.Size(), expected.Size());
	for (int i = 0; i < points.Size(); i++) {
		EXPECT_EQ(points[i].Point, expected[i].Point) << i;
		// Stops the test here on a null descriptor, as the next line dereferences it.
		ASSERT_NE(points[i].Descriptor, nullptr);
		EXPECT_EQ(points[i].Descriptor->GetDescriptorData(), descriptors[i]->GetDescriptorData()) << i;
	}
}

// Stores a pattern with one described point, reads it back, then spoils the stored bytes in two
// ways. Each kind of failure must be told apart by its exception.
TEST(OfficialDocumentToolsTests, EtalonFilesAreReadOrRefused)
{
	TestSupport::CTestFolder folder("etalons");
	COfficialDocumentPatternImpl pattern(ODPT_Sift, 640, 480);
	CDescribedPoint point;
	point.Point = CFPoint(12.5, 40);
	point.Id = 3;
	const LObj::CPtr<CPointDescriptor> descriptor(new CPointDescriptor);
	// Three values that a float holds exactly.
	const float values[] = {0.5f, 0.25f, 1};
	descriptor->InitializeAsNonBinary(values, 3);
	point.Descriptor = descriptor.Ptr();
	pattern.SetDocumentDescription({point});
	const std::vector<unsigned char> bytes = TestSupport::StoreToBytes(pattern, L"etalon.bin");
	// Kept as a string so that the same bytes can be written whole, cut short or with one byte
	// changed.
	const std::string stored(bytes.begin(), bytes.end());

	const LObj::CPtr<COfficialDocumentPatternImpl> read =
	    COfficialDocumentTools::CreateEtalonFromFile(folder.Write("etalon.bin", stored));
	EXPECT_EQ(read->GetEtalonSize(), LObj::CSize(640, 480));
	ASSERT_EQ(read->GetDocumentDescription().Size(), 1);
	EXPECT_EQ(read->GetDocumentDescription()[0].Point, point.Point);
	EXPECT_EQ(read->GetDocumentDescription()[0].Id, 3);
	EXPECT_EQ(read->GetDocumentDescription()[0].Descriptor->GetDescriptorSize(), 3);

	// Missing: the file exception naming it. Cut short: the end of the file. Damaged: a bad archive.
	const LObj::CUnicodeString missing = folder.Path("missing.bin");
	// A try block instead of EXPECT_THROW, because the error's type and file name are checked too.
	// ADD_FAILURE reports the case where nothing is thrown.
	try {
		COfficialDocumentTools::CreateEtalonFromFile(missing);
		ADD_FAILURE() << "a missing etalon was read";
	} catch (const LObj::CFileException& error) {
		EXPECT_EQ(error.Type(), LObj::FET_FileNotFound);
		EXPECT_EQ(error.FileName(), missing);
	}
	try {
		// The first 30 bytes are unchanged, so reading starts well and fails where the data runs
		// out.
		COfficialDocumentTools::CreateEtalonFromFile(folder.Write("short.bin", stored.substr(0, 30)));
		ADD_FAILURE() << "a truncated etalon was read";
	} catch (const LObj::CFileException& error) {
		EXPECT_EQ(error.Type(), LObj::FET_EndOfFile);
	}
	std::string damaged = stored;
	// The width 640 is stored low byte first as 80 02 00 00. Setting its top byte to 80 turns on
	// the sign bit and gives -2147483008. The length stays the same, so the value is what gets
	// refused, not a short file.
	damaged[3] = '\x80'; // a negative width
	try {
		COfficialDocumentTools::CreateEtalonFromFile(folder.Write("damaged.bin", damaged));
		ADD_FAILURE() << "a damaged etalon was read";
	} catch (const LObj::CCheckError& error) {
		EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE));
	}
}
