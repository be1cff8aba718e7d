/*
 * Checks the two-page passport hypothesis: cutting its pages out of an image and stacking them at
 * one size, moving its corners, and storing it in an archive. The tests fill the pages with
 * setPage, run one operation and read the corners back with cornersOf. Pages are shared with
 * whoever asks for them but copied when set, so several checks depend on whether an object or its
 * copy is changed. Image tests draw the same corners that they store, so colours, sizes and
 * converted points have known values.
 */
#include <PassportCropHypothesis.h>

#include <ArchiveBytes.h>
#include <CheckErrors.h>
#include <InternalErrors.h>
#include <TestImages.h>

#include <ImageServicesFacades.h>

#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <array>
#include <vector>

namespace {

using namespace Image;
using TestSupport::ExpectInternalError;

using CQuadrangle = std::array<LObj::CPoint, 4>;

// The cast reaches methods of the concrete class that the tests call. A function that returns a
// value cannot use ASSERT_NE, so a failed cast is only recorded here and a null pointer returned.
// The result holds its own reference and outlives the local one.
LObj::CPtr<CPassportCropHypothesis> created()
{
	const LObj::CPtr<IPassportCropHypothesis> object = LObj::CheckedCast<IPassportCropHypothesis>(
	    LObj::DoCreateObject(L"Image.Analysis.PassportCropHypothesis"));
	auto* hypothesis = dynamic_cast<CPassportCropHypothesis*>(object.Ptr());
	EXPECT_NE(hypothesis, nullptr);
	return LObj::CPtr<CPassportCropHypothesis>(hypothesis);
}

// The corners go through the hypothesis, the confidence through the page it shares out.
// ApplyToImage uses a page only if its confidence is positive, so the image tests pass 1.
void setPage(CPassportCropHypothesis& hypothesis, TPassportPage page, const CQuadrangle& corners,
             double confidence)
{
	for (int i = 0; i < 4; i++) {
		hypothesis.SetCorner(page, static_cast<TQuadrangleCorner>(i), corners[i]);
	}
	hypothesis.GetPage(page)->SetConfidence(confidence);
}

// The page must not be null: its corners are read without a check, so this does not suit a
// hypothesis that was loaded with a null page.
CQuadrangle cornersOf(const IPassportCropHypothesis& hypothesis, TPassportPage page)
{
	const LObj::CPtr<const ICropHypothesis> stored = hypothesis.GetPage(page);
	return {stored->GetCorner(0), stored->GetCorner(1), stored->GetCorner(2), stored->GetCorner(3)};
}

std::vector<cv::Point> polygon(const CQuadrangle& corners)
{
	std::vector<cv::Point> points;
	for (const LObj::CPoint& corner : corners) {
		points.emplace_back(corner.x, corner.y);
	}
	return points;
}

// Two tilted pages of two colours on a white desk.
struct CSpread
{
	// Mean top and bottom widths 400 and 380.
	CQuadrangle Pages[2] = {
	    {LObj::CPoint(30, 40), LObj::CPoint(430, 40), LObj::CPoint(422, 610), LObj::CPoint(22, 610)},
	    {LObj::CPoint(480, 50), LObj::CPoint(860, 50), LObj::CPoint(858, 620), LObj::CPoint(478, 620)}};
	cv::Scalar Colors[2] = {cv::Scalar(40, 90, 200), cv::Scalar(200, 160, 30)};
	cv::Mat Pixels;

	// Rows come first, so the desk is 900 wide and 700 high. Pages and Colors have their initial
	// values before this body runs.
	CSpread() : Pixels(700, 900, CV_8UC3, cv::Scalar(255, 255, 255))
	{
		for (int page = 0; page < 2; page++) {
			cv::fillConvexPoly(Pixels, polygon(Pages[page]), Colors[page]);
		}
	}
};

TEST(PassportCropHypothesis, TwoPagesStackedAtOneSize)
{
	const CSpread spread;
	const LObj::CPtr<IImage> image = TestImages::ColorImage(spread.Pixels);
	const LObj::CPtr<CPassportCropHypothesis> hypothesis = created();
	setPage(*hypothesis, PP_First, spread.Pages[0], 1.0);
	setPage(*hypothesis, PP_Second, spread.Pages[1], 1.0);

	const LObj::CPtr<ICompoundCoordinatesConverter> converter = CreateConverter();
	const LObj::CPtr<IImage> stacked = hypothesis->ApplyToImage(image.Ptr(), converter.Ptr());
	// Widths 400 and 380 at the page aspect 1.42: heights 568 and 540, 540 x 400 / 380 = 568.4,
	// so H = round((568 + 568.4) / 2) = 568.
	const cv::Mat pixels = TestImages::MatOf(stacked.Ptr()).clone();
	// The height comes from the page aspect and not from the drawing, where both pages are 570
	// high. The second page is widened from 380 to 400, so that both share one width.
	ASSERT_EQ(pixels.size(), cv::Size(400, 2 * 568));
	EXPECT_EQ(stacked->GetFormat(), IF_Color);
	// Twenty pixels in from each side of a 400 x 568 page, away from blended borders; adding page
	// x 568 to y moves it onto the second page.
	const cv::Rect inner(20, 20, 360, 528);
	for (int page = 0; page < 2; page++) {
		const cv::Scalar mean = cv::mean(pixels(inner + cv::Point(0, page * 568)));
		EXPECT_NEAR(cv::norm(mean - spread.Colors[page]), 0, 2) << "page " << page;
	}
	EXPECT_EQ(converter->GetTransformedSize(), LObj::CSize(400, 1136));
	// Points of both pages map back within a pixel, and the pages' corners onto the drawn ones.
	for (int page = 0; page < 2; page++) {
		for (const CFPoint& inside : {CFPoint(200, 284), CFPoint(50, 100), CFPoint(390, 500)}) {
			CFPoint point(inside.x, inside.y + page * 568);
			// True leads from the stacked image to the source, false the other way. A round trip
			// alone would also pass if both directions were wrong in the same way, so the page
			// corners are compared with the drawn ones below.
			converter->ConvertPoint(point, true);
			CFPoint back = point;
			converter->ConvertPoint(back, false);
			EXPECT_NEAR(back.x, inside.x, 1) << page;
			EXPECT_NEAR(back.y, inside.y + page * 568, 1) << page;
		}
		CFPoint corner(0, page * 568);
		converter->ConvertPoint(corner, true);
		EXPECT_NEAR(corner.x, spread.Pages[page][0].x, 1);
		EXPECT_NEAR(corner.y, spread.Pages[page][0].y, 1);
	}

	// One page of positive confidence: that page alone, with the remover's step.
	hypothesis->GetPage(PP_First)->SetConfidence(0);
	// A new converter, so the count of steps belongs to this call alone.
	const LObj::CPtr<ICompoundCoordinatesConverter> single = CreateConverter();
	const LObj::CPtr<IImage> second = hypothesis->ApplyToImage(image.Ptr(), single.Ptr());
	EXPECT_EQ(single->GetStepCount(), 1);
	// At its own width of 380 the page is 380 x 1.42 = 539.6, rounded to 540, high; it is no
	// longer fitted to the first page.
	EXPECT_EQ(TestImages::MatOf(second.Ptr()).size(), cv::Size(380, 540));
	// Neither: the input itself, the converter untouched.
	hypothesis->GetPage(PP_Second)->SetConfidence(0);
	const LObj::CPtr<ICompoundCoordinatesConverter> untouched = CreateConverter();
	// The pointers are compared: the very same image object must come back, not an equal copy.
	EXPECT_EQ(hypothesis->ApplyToImage(image.Ptr(), untouched.Ptr()).Ptr(), image.Ptr());
	EXPECT_EQ(untouched->GetStepCount(), 0);
}

TEST(PassportCropHypothesis, BlackAndWhiteSpreadKeepsItsInk)
{
	// A black page 0 and a white page 1 with a black bar.
	cv::Mat mask(700, 900, CV_8UC1, cv::Scalar(0));
	const CSpread spread;
	// In these masks 255 stands for ink, so filling the page with 255 makes it black.
	cv::fillConvexPoly(mask, polygon(spread.Pages[0]), cv::Scalar(255));
	cv::rectangle(mask, cv::Rect(560, 300, 200, 40), cv::Scalar(255), cv::FILLED);
	const LObj::CPtr<IImage> image = TestImages::FromMask(mask);
	const LObj::CPtr<CPassportCropHypothesis> hypothesis = created();
	setPage(*hypothesis, PP_First, spread.Pages[0], 1.0);
	setPage(*hypothesis, PP_Second, spread.Pages[1], 1.0);
	const LObj::CPtr<IImage> stacked = hypothesis->ApplyToImage(image.Ptr(), nullptr);
	ASSERT_EQ(stacked->GetFormat(), IF_BlackAndWhite);
	const cv::Mat black = TestImages::ToMask(stacked.Ptr());
	ASSERT_EQ(black.size(), cv::Size(400, 1136));
	// Of 380 x 548 = 208240 pixels more than 99 in 100 must be black, which leaves room for some
	// noise from the resampling.
	EXPECT_GT(cv::countNonZero(black(cv::Rect(10, 10, 380, 548))), 380 * 548 * 99 / 100)
	    << "page 0 stays black";
	// The second page starts at row 568, and ten pixels of border are skipped as on the first.
	const cv::Mat secondPage = black(cv::Rect(10, 578, 380, 548));
	EXPECT_GT(cv::countNonZero(secondPage), 0) << "the bar";
	// The bar is drawn with 200 x 40 = 8000 pixels, about 4 in 100 of this area. The limit of a
	// fifth allows for its scaling but fails if the white ground turns dark.
	EXPECT_LT(cv::countNonZero(secondPage), 380 * 548 / 5) << "page 1 stays white";
}

TEST(PassportCropHypothesis, CornerTransformations)
{
	const LObj::CPtr<CPassportCropHypothesis> hypothesis = created();
	const CQuadrangle first = {LObj::CPoint(10, 20), LObj::CPoint(60, 21), LObj::CPoint(61, 90),
	                           LObj::CPoint(11, 91)};
	const CQuadrangle second = {LObj::CPoint(3, 5), LObj::CPoint(7, 5), LObj::CPoint(7, 9),
	                            LObj::CPoint(3, 9)};
	setPage(*hypothesis, PP_First, first, 1);
	setPage(*hypothesis, PP_Second, second, 1);

	struct CShift
	{
		int Count;
		int Turns; // of (c0, c1, c2, c3) -> (c3, c0, c1, c2)
	};
	// Four shifts bring the corners back, so 5 counts as 1 and 4 as 0. Negative counts leave the
	// corners as they are.
	for (const CShift& shift :
	     {CShift{5, 1}, CShift{1, 1}, CShift{2, 2}, CShift{4, 0}, CShift{-1, 0}, CShift{-5, 0}}) {
		// Each case works on a copy, so the shifts do not add up from case to case.
		const LObj::CPtr<CPassportCropHypothesis> copy =
		    LObj::DuplicateObjectOf<CPassportCropHypothesis>(hypothesis.Ptr());
		copy->ShiftCorners(shift.Count);
		for (int i = 0; i < 4; i++) {
			// Adding 4 keeps the index from going negative: for corner 0 after one turn it is (0 -
			// 1 + 4) % 4 = 3, the old last corner.
			EXPECT_EQ(cornersOf(*copy, PP_First)[i], first[(i - shift.Turns + 4) % 4]) << shift.Count;
			EXPECT_EQ(cornersOf(*copy, PP_Second)[i], second[(i - shift.Turns + 4) % 4]) << shift.Count;
		}
	}

	const LObj::CPtr<CPassportCropHypothesis> turned =
	    LObj::DuplicateObjectOf<CPassportCropHypothesis>(hypothesis.Ptr());
	// A right turn sends (x, y) to (height - y, x): (10, 20) becomes (50 - 20, 10) = (30, 10).
	// Some corners lie below the 50 rows, such as (61, 90), and get a negative x; they must not be
	// clamped, or the turn back could not restore them.
	turned->RotateRight({100, 50}, 1);
	EXPECT_EQ(cornersOf(*turned, PP_First)[0], LObj::CPoint(30, 10));
	// After one turn the image is 50 x 100, so that size has to be passed. Three more turns
	// complete the circle.
	turned->RotateRight({50, 100}, 3);
	EXPECT_EQ(cornersOf(*turned, PP_First), first);
	EXPECT_EQ(cornersOf(*turned, PP_Second), second);
	turned->RotateRight({100, 50}, 0);
	EXPECT_EQ(cornersOf(*turned, PP_First), first);

	hypothesis->Stretch(0.5, 0.5);
	EXPECT_EQ(cornersOf(*hypothesis, PP_Second)[0], LObj::CPoint(2, 3)) << "1.5 and 2.5 round away from zero";
	// 21 x 0.5 = 10.5 rounds up to 11.
	EXPECT_EQ(cornersOf(*hypothesis, PP_First)[1], LObj::CPoint(30, 11));

	// Corners of a transformed image back to the source: the pixel of the converted pixel centre.
	const LObj::CPtr<ICoordinatesConverter> half =
	    CreateConvertersCreator()->CreateResizeConverter({200, 200}, {100, 100});
	hypothesis->ConvertCoordinates(half.Ptr(), PP_Second);
	// Pixel (2, 3) has its centre at (2.5, 3.5); doubled, that is (5, 7). Converting the corner
	// itself would give (4, 6).
	EXPECT_EQ(cornersOf(*hypothesis, PP_Second)[0], LObj::CPoint(5, 7));
	const LObj::CPtr<ICompoundCoordinatesConverter> chain = CreateConverter();
	chain->Append(half.Ptr());
	// The page was changed in place, so this starts from (5, 7): the centre (5.5, 7.5) doubles to
	// (11, 15). A chain of one step must act like the step itself.
	hypothesis->ConvertCoordinates(chain.Ptr(), PP_Second);
	EXPECT_EQ(cornersOf(*hypothesis, PP_Second)[0], LObj::CPoint(11, 15));
}

TEST(PassportCropHypothesis, PagesAreSharedOutAndCopiedIn)
{
	const LObj::CPtr<CPassportCropHypothesis> hypothesis = created();
	// This pointer is the page inside the hypothesis: the corner set through it shows up there,
	// and a second call gives the same object.
	const LObj::CPtr<ICropHypothesis> stored = hypothesis->GetPage(PP_Second);
	stored->SetCorner(2, {7, 8});
	EXPECT_EQ(hypothesis->GetPage(PP_Second).Ptr(), stored.Ptr());
	EXPECT_EQ(cornersOf(*hypothesis, PP_Second)[2], LObj::CPoint(7, 8));

	const LObj::CPtr<ICropHypothesis> mine =
	    LObj::CheckedCast<ICropHypothesis>(LObj::DoCreateObject(L"Image.CropHypothesis"));
	mine->SetCorner(1, {4, 4});
	mine->SetConfidence(0.5);
	hypothesis->SetPage(PP_First, mine.Ptr());
	// Changed after SetPage on purpose: the hypothesis must still hold (4, 4), as it took a copy.
	mine->SetCorner(1, {9, 9});
	EXPECT_NE(hypothesis->GetPage(PP_First).Ptr(), mine.Ptr());
	EXPECT_EQ(cornersOf(*hypothesis, PP_First)[1], LObj::CPoint(4, 4));
	EXPECT_EQ(hypothesis->GetPage(PP_First)->GetConfidence(), 0.5);

	const LObj::CPtr<IImage> image = TestImages::WhiteImage(20, 20);
	// The pages are numbered 0 and 1, so 2 is the first value out of range; for the corners below
	// it is 4.
	ExpectInternalError([&] { hypothesis->GetPage(static_cast<TPassportPage>(2)); }, "pageNumber");
	ExpectInternalError(
	    [&] {
		    hypothesis->SetCorner(PP_First, static_cast<TQuadrangleCorner>(4), {0, 0});
	    },
	    "corner");
	ExpectInternalError([&] { hypothesis->SetPage(PP_First, nullptr); }, "hypothesis != nullptr");
	ExpectInternalError([&] { hypothesis->ApplyToImage(nullptr, PP_First, nullptr); }, "image != nullptr");
	ExpectInternalError(
	    [&] { hypothesis->ConvertCoordinates(static_cast<const ICoordinatesConverter*>(nullptr), PP_First); },
	    "converter != nullptr");
}

TEST(PassportCropHypothesis, Archive)
{
	const LObj::CPtr<CPassportCropHypothesis> hypothesis = created();
	setPage(*hypothesis, PP_First,
	        {LObj::CPoint(1, 2), LObj::CPoint(3, 4), LObj::CPoint(5, 6), LObj::CPoint(7, 8)}, 0.75);
	const std::vector<unsigned char> bytes = TestSupport::StoreToBytes(*hypothesis, L"spread.bin");
	const LObj::CPtr<CPassportCropHypothesis> read = created();
	TestSupport::LoadFromBytes(*read, bytes, L"spread.bin");
	EXPECT_EQ(cornersOf(*read, PP_First), cornersOf(*hypothesis, PP_First));
	EXPECT_EQ(read->GetPage(PP_First)->GetConfidence(), 0.75);

	// A null page is stored and read as one; the target of a failed read keeps its pages.
	LObj::CMemoryFile file(L"nulls.bin");
	{
		// Written by hand in the layout of the hypothesis: version 0, the count of pages, then the
		// pages. Storing the loaded hypothesis must give the same bytes, which pins this layout
		// down.
		LObj::CArchive archive(&file, LObj::CArchive::store);
		archive.SerializeVersion(0);
		archive.WriteCount(2);
		archive.WriteObject(hypothesis->GetPage(PP_First).Ptr());
		archive.WriteObject(nullptr);
		// Closed before the buffer is read below, so that everything written has reached the file.
		archive.Close();
	}
	const std::vector<unsigned char> withNull(file.GetBuffer().begin(), file.GetBuffer().end());
	TestSupport::LoadFromBytes(*read, withNull, L"nulls.bin");
	EXPECT_EQ(read->GetPage(PP_Second), nullptr);
	const std::vector<unsigned char> nullStored = TestSupport::StoreToBytes(*read, L"nulls.bin");
	EXPECT_EQ(nullStored, withNull);

	const LObj::CPtr<CPassportCropHypothesis> target = created();
	std::vector<unsigned char> newer = bytes;
	// The first byte is the version; 1 is above the 0 that is written.
	newer[0] = 1;
	TestSupport::ExpectCheckError([&] { TestSupport::LoadFromBytes(*target, newer, L"spread.bin"); },
	                              LObj::ERR_BAD_ARCHIVE_VERSION, L"spread.bin");
	std::vector<unsigned char> negative = bytes;
	// The four bytes after the version hold the count. With all bits set they read as -1 in a
	// signed 32-bit number.
	negative[1] = negative[2] = negative[3] = negative[4] = 0xFF;
	TestSupport::ExpectCheckError([&] { TestSupport::LoadFromBytes(*target, negative, L"spread.bin"); },
	                              LObj::ERR_BAD_ARCHIVE, L"spread.bin");
	// A registered object that is no crop hypothesis.
	LObj::CMemoryFile other(L"other.bin");
	{
		LObj::CArchive archive(&other, LObj::CArchive::store);
		archive.SerializeVersion(0);
		archive.WriteCount(1);
		archive.WriteObject(created().Ptr());
		archive.Close();
	}
	const std::vector<unsigned char> notAPage(other.GetBuffer().begin(), other.GetBuffer().end());
	TestSupport::ExpectCheckError([&] { TestSupport::LoadFromBytes(*target, notAPage, L"other.bin"); },
	                              LObj::ERR_BAD_ARCHIVE, L"other.bin");
	// Every cut short of the full length, the empty file included, must throw a file exception.
	// The full length is left out because it loads.
	for (size_t size = 0; size < bytes.size(); size++) {
		const std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + static_cast<long>(size));
		EXPECT_THROW(TestSupport::LoadFromBytes(*target, cut, L"spread.bin"), LObj::CFileException) << size;
	}
	// The target has seen only failed reads. Its second page must still exist and the first keep
	// the confidence 0 of a new object; 0.75 here would mean that part of a failed read had been
	// taken over.
	ASSERT_NE(target->GetPage(PP_Second), nullptr) << "the failed reads left the pages";
	EXPECT_EQ(target->GetPage(PP_First)->GetConfidence(), 0);
}

} // namespace
