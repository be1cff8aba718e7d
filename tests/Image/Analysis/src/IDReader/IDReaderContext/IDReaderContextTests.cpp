/*
 * Checks how the reading context nests its parts: a context holds the current image, an image
 * holds its pages, and a page holds its corners, source object, cropped image and coordinate
 * converter. The tests add pages to an image before handing it to the context, then replace the
 * image and confirm that the earlier one is released with its pages. They also check that a page
 * returns exactly the objects it was given and that null is refused where an object is required.
 */
#include <IDReaderContext.h>

#include <ImageServicesFacades.h>
#include <InternalErrors.h>
#include <TestImages.h>

#include <gtest/gtest.h>

namespace {

using namespace Image::IDReader;
using LObj::CPtr;

CPtr<CPageContext> page(int width, int height)
{
	// The corners go round from (10, 10), first along the width, and span the same size as the
	// image made below.
	const LObj::CVector<LObj::CPoint, 4> corners{
	    {10, 10}, {10 + width, 10}, {10 + width, 10 + height}, {10, 10 + height}};
	return CPtr<CPageContext>(new CPageContext(corners, nullptr, TestImages::WhiteImage(width, height).Ptr(),
	                                           Image::CreateConverter().Ptr()));
}

TEST(IDReaderContextTests, ImagesReplaceTheirPages)
{
	const CPtr<Image::IImage> first = TestImages::WhiteImage(800, 600);
	CPtr<CImageContext> firstContext(new CImageContext(first.Ptr()));
	EXPECT_EQ(firstContext->GetPagesCount(), 0);
	TestSupport::ExpectInternalError([&] { firstContext->GetPageContext(0); }, "i < pages.Size()");
	const CPtr<CPageContext> firstPage = page(400, 280);
	firstContext->AddPageContext(firstPage.Ptr());
	// The page is passed from a temporary pointer, so it survives this line only if the image
	// context takes a reference of its own.
	firstContext->AddPageContext(page(420, 300).Ptr());

	CContext context;
	// Before any image is set the getter returns null and raises no error.
	EXPECT_EQ(context.GetCurrentImageContext(), nullptr);
	context.SetCurrentImageContext(firstContext.Ptr());
	ASSERT_EQ(context.GetCurrentImageContext()->GetPagesCount(), 2);
	EXPECT_EQ(context.GetCurrentImageContext()->GetPageContext(0), firstPage.Ptr());
	EXPECT_EQ(context.GetCurrentImageContext()->GetPageContext(1)->GetCroppedImageSize(),
	          LObj::CSize(420, 300));

	const CPtr<Image::IImage> second = TestImages::WhiteImage(640, 480);
	CPtr<CImageContext> secondContext(new CImageContext(second.Ptr()));
	secondContext->AddPageContext(page(400, 252).Ptr());
	context.SetCurrentImageContext(secondContext.Ptr());
	// Only the second image and its one page remain; the context let go of the first.
	const CImageContext* current = context.GetCurrentImageContext();
	EXPECT_EQ(current->GetImage(), second.Ptr());
	ASSERT_EQ(current->GetPagesCount(), 1);
	EXPECT_EQ(current->GetPageContext(0)->GetCroppedImageSize(), LObj::CSize(400, 252));
	TestSupport::ExpectInternalError([&] { current->GetPageContext(1); }, "i < pages.Size()");
	TestSupport::ExpectInternalError([&] { current->GetPageContext(-1); }, "i >= 0");
	// The one reference left is the local firstContext; a context that still held the earlier
	// image would make it 2.
	EXPECT_EQ(firstContext->RefCount(), 1);
}

TEST(IDReaderContextTests, PageKeepsWhatItIsGiven)
{
	// A page cut to 400 x 252 out of a photograph, the converter recording the cut.
	const CPtr<Image::IImage> photograph = TestImages::WhiteImage(1000, 700);
	const CPtr<Image::ICompoundCoordinatesConverter> converter = Image::CreateConverter();
	// The rectangle runs from (100, 50) to (500, 302), which gives 500 - 100 = 400 by 302 - 50 =
	// 252. The cut also records its offset in the converter.
	const CPtr<Image::IImage> cut =
	    Image::CutImage(photograph.Ptr(), LObj::CRect(100, 50, 500, 302), converter.Ptr());
	// Any object will do as the source, since it is only compared by address.
	const CPtr<Image::IImage> source = TestImages::WhiteImage(1, 1);
	const LObj::CVector<LObj::CPoint, 4> corners{{100, 50}, {500, 50}, {500, 302}, {100, 302}};
	const CPageContext cutPage(corners, source.Ptr(), cut.Ptr(), converter.Ptr());
	EXPECT_EQ(cutPage.GetCroppedImageSize(), LObj::CSize(400, 252));
	EXPECT_EQ(cutPage.GetQuadrangle(), corners);
	EXPECT_EQ(cutPage.GetSourceObject(), source.Ptr());
	EXPECT_EQ(cutPage.GetCroppedImage(), cut.Ptr());
	// The conversion changes the point in place: the page's origin (0, 0) goes back to the cut's
	// corner (100, 50) in the photograph.
	CFPoint onPage(0, 0);
	cutPage.GetConverter()->ConvertBackward(onPage);
	EXPECT_DOUBLE_EQ(onPage.x, 100);
	EXPECT_DOUBLE_EQ(onPage.y, 50);

	// A page may be built without image, source or converter. Its size comes from the cropped
	// image and not from the corners, so asking for it fails here although the corners are known.
	const CPageContext noImage(corners, nullptr, nullptr, nullptr);
	TestSupport::ExpectInternalError([&] { noImage.GetCroppedImageSize(); }, "croppedImage != nullptr");
}

TEST(IDReaderContextTests, MissingObjectsAreRefused)
{
	TestSupport::ExpectInternalError([] { CImageContext(nullptr); }, "image != nullptr");
	CImageContext imageContext(TestImages::WhiteImage(10, 10).Ptr());
	TestSupport::ExpectInternalError([&] { imageContext.AddPageContext(nullptr); }, "page != nullptr");
	// Null is refused by the setter even though it is what the getter returns for a new context.
	CContext context;
	TestSupport::ExpectInternalError([&] { context.SetCurrentImageContext(nullptr); },
	                                 "imageContext != nullptr");
}

} // namespace
