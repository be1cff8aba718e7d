/*
 * Creates, copies, fills, draws and archives images in the three formats, black and white, gray
 * and colour. Black-and-white images are handled as rows of runs, the others as rows of pixels
 * seen through an OpenCV matrix, so the longer methods split on the format early. New images come
 * from CreateMemoryImage, CreateImageWithView or a class constructor and go out as IImage
 * pointers. WriteImage and ReadImage form a pair whose field order must match. The services keep
 * no state between calls.
 */
#include "ImageServices.h"

#include "CvBridge.h"
#include "FetchedImage.h"
#include "Region.h"

#include <Image/Region.h>
#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <cstring>

namespace Image::EngineServices {

LOBJ_REGISTER_CLASS(CImageServices, L"Image.ImageServices");
LOBJ_REGISTER_CLASS(CImagesCreator, L"Image.ImagesCreator");

namespace {

void checkMode(int mode)
{
	// Modes 0 and 4 lead to the same result in the methods here, since none of them reads the mode
	// after this check.
	LOBJ_CHECK(mode == 0 || mode == 4);
}

// Shared by WriteImage and ReadImage so that both sides agree on the layout.
const int imageArchiveVersion = 1;

} // namespace

LObj::CPtr<IImage> CreateFilledImage(TImageFormat format, int width, int height, int horizontalResolution,
                                     int verticalResolution, const CColorValue& fill)
{
	LObj::CPtr<CImageBase> image =
	    CreateMemoryImage(format, width, height, horizontalResolution, verticalResolution);
	// The concrete class of the new image, not the format value, picks which part of the fill is
	// used.
	if (auto* gray = dynamic_cast<CGrayImage*>(image.Ptr())) {
		gray->Fill(fill.Gray());
	} else if (auto* color = dynamic_cast<CColorImage*>(image.Ptr())) {
		color->Fill(fill.Rgb());
	} else if (fill.IsBlack()) {
		// A black-and-white image is touched only for a black fill; with another one it stays as
		// CreateMemoryImage made it.
		dynamic_cast<CBWImage&>(*image).FillBlack();
	}
	return LObj::CPtr<IImage>(image.Ptr());
}

LObj::CPtr<IImageInfo> CImageServices::CreateImageInfo(TImageFormat format, int width, int height,
                                                       int horizontalResolution, int verticalResolution) const
{
	return LObj::CPtr<IImageInfo>(
	    new CImageInfo(format, width, height, horizontalResolution, verticalResolution));
}

LObj::CPtr<IImage> CImageServices::CreateBWImage(int width, int height, int resolution) const
{
	return LObj::CPtr<IImage>(
	    CreateMemoryImage(IF_BlackAndWhite, width, height, resolution, resolution).Ptr());
}

LObj::CPtr<IImage> CImageServices::CreateBWImage(const IImageInfo* info, bool black) const
{
	LOBJ_CHECK(info != nullptr);
	// Both resolutions are taken over from the info, but its metadata is not.
	return CreateFilledImage(IF_BlackAndWhite, info->GetWidth(), info->GetHeight(),
	                         info->GetHorizontalResolution(), info->GetVerticalResolution(),
	                         black ? CColorValue::Black() : CColorValue::White());
}

LObj::CPtr<IImage> CImageServices::CreateGrayImage(int width, int height, int resolution, int mode) const
{
	checkMode(mode);
	return LObj::CPtr<IImage>(CreateMemoryImage(IF_Gray, width, height, resolution, resolution).Ptr());
}

LObj::CPtr<IImage> CImageServices::CreateColorImage(int width, int height, int resolution, int mode) const
{
	checkMode(mode);
	return LObj::CPtr<IImage>(CreateMemoryImage(IF_Color, width, height, resolution, resolution).Ptr());
}

LObj::CPtr<IImage> CImageServices::CreateFilledGrayImage(int width, int height, int resolution,
                                                         uint8_t level) const
{
	LObj::CPtr<CImageBase> image = CreateMemoryImage(IF_Gray, width, height, resolution, resolution);
	// The cast to a reference throws std::bad_cast on another class, where a pointer cast would
	// give null and need a test.
	dynamic_cast<CGrayImage&>(*image).Fill(level);
	return LObj::CPtr<IImage>(image.Ptr());
}

LObj::CPtr<IImage> CImageServices::CreateCanvas(TImageFormat format, int width, int height, int resolution,
                                                const CColorValue& fill) const
{
	return CreateFilledImage(format, width, height, resolution, resolution, fill);
}

LObj::CPtr<IImage> CImageServices::CreateImage(const IImageInfo* info, int mode) const
{
	LOBJ_CHECK(info != nullptr);
	checkMode(mode);
	LObj::CPtr<CImageBase> image =
	    CreateMemoryImage(info->GetFormat(), info->GetWidth(), info->GetHeight(),
	                      info->GetHorizontalResolution(), info->GetVerticalResolution());
	// Here the metadata goes along with the size and resolutions, as it does in the copying
	// overload below.
	image->SetMetadata(info->GetMetadata());
	return LObj::CPtr<IImage>(image.Ptr());
}

LObj::CPtr<IImage> CImageServices::CreateImage(const IImage* image, int mode) const
{
	LOBJ_CHECK(image != nullptr);
	checkMode(mode);
	const IImageInfo* info = image->GetImageInfo();
	LObj::CPtr<CImageBase> copy;
	if (image->GetFormat() == IF_BlackAndWhite) {
		LObj::CPtr<CBWImage> bw(new CBWImage(info->GetWidth(), info->GetHeight(),
		                                     info->GetHorizontalResolution(), info->GetVerticalResolution()));
		const auto* reader = dynamic_cast<const IRLEImageReader*>(image->GetReader());
		LOBJ_CHECK(reader != nullptr);
		for (int y = 0; y < info->GetHeight(); y++) {
			// The row is released only after SetRow has been given its runs, and each GetLine has
			// its own ReleaseLine.
			const CRuns runs = RunsOf(reader->GetLine(y));
			bw->SetRow(y, runs.data(), static_cast<int>(runs.size()));
			reader->ReleaseLine(y);
		}
		copy = LObj::CPtr<CImageBase>(bw.Ptr());
	} else {
		cv::Mat view;
		copy = CreateImageWithView(image->GetFormat(), info->GetWidth(), info->GetHeight(),
		                           info->GetHorizontalResolution(), info->GetVerticalResolution(), view);
		// The view lies over the new image's own pixels. copyTo writes into it as long as size and
		// type match; with a mismatch it would allocate another buffer and leave the image
		// unfilled.
		ImageToMat(image).copyTo(view);
	}
	copy->SetMetadata(info->GetMetadata());
	return LObj::CPtr<IImage>(copy.Ptr());
}

LObj::CPtr<IImage> CImageServices::CreateImage(const IGrayImageFetcher* fetcher, int width, int height,
                                               int resolution) const
{
	return LObj::CPtr<IImage>(new CFetchedGrayImage(fetcher, width, height, resolution));
}

bool CImageServices::IsLazyOrReadOnly(const IImage* image) const
{
	LOBJ_CHECK(image != nullptr);
	// The class is tested first, so GetWriter is not called on a fetched image. The const_cast is
	// needed because GetWriter is not a const method.
	return dynamic_cast<const CFetchedGrayImage*>(image) != nullptr ||
	       const_cast<IImage*>(image)->GetWriter() == nullptr;
}

LObj::CPtr<IImage> CImageServices::FillColorImage(const IImage* image, const CRGBColor& color) const
{
	LOBJ_CHECK(image != nullptr && image->GetFormat() == IF_Color);
	const IImageInfo* info = image->GetImageInfo();
	// Only the size and resolutions come from the given image, which itself stays unchanged.
	LObj::CPtr<CImageBase> filled =
	    CreateMemoryImage(IF_Color, info->GetWidth(), info->GetHeight(), info->GetHorizontalResolution(),
	                      info->GetVerticalResolution());
	dynamic_cast<CColorImage&>(*filled).Fill(color);
	return LObj::CPtr<IImage>(filled.Ptr());
}

LObj::CPtr<IImage> CImageServices::FillGrayImage(const IImage* image, uint8_t level) const
{
	LOBJ_CHECK(image != nullptr && image->GetFormat() == IF_Gray);
	const IImageInfo* info = image->GetImageInfo();
	LObj::CPtr<CImageBase> filled =
	    CreateMemoryImage(IF_Gray, info->GetWidth(), info->GetHeight(), info->GetHorizontalResolution(),
	                      info->GetVerticalResolution());
	dynamic_cast<CGrayImage&>(*filled).Fill(level);
	return LObj::CPtr<IImage>(filled.Ptr());
}

LObj::CPtr<IImage> CImageServices::FillBWImage(const IImage* image, bool black) const
{
	LOBJ_CHECK(image != nullptr && image->GetFormat() == IF_BlackAndWhite);
	return CreateBWImage(image->GetImageInfo(), black);
}

void CImageServices::DrawImage(const IImage* content, IImage* canvas, const LObj::CPoint& at, int mode) const
{
	LOBJ_CHECK(content != nullptr && canvas != nullptr && mode == 0);
	IImageWriter* writer = canvas->GetWriter();
	LOBJ_CHECK(writer != nullptr);
	const IImageInfo* canvasInfo = canvas->GetImageInfo();
	const IImageInfo* contentInfo = content->GetImageInfo();
	// The content's rectangle in canvas coordinates, then clipped to the canvas. Content 50 wide
	// at x = -10 on a canvas 100 wide covers columns 0 to 40. With no overlap the method returns
	// without drawing.
	LObj::CRect area(at, LObj::CSize(contentInfo->GetWidth(), contentInfo->GetHeight()));
	if (!area.IntersectRect(area, LObj::CRect(0, 0, canvasInfo->GetWidth(), canvasInfo->GetHeight()))) {
		return;
	}
	switch (canvas->GetFormat()) {
	case IF_Gray:
	case IF_Color: {
		// The content is converted to the canvas's format first, so one pixel size serves both
		// source and target rows.
		const cv::Mat source =
		    canvas->GetFormat() == IF_Gray ? ImageToGrayMat(content) : ImageToColorMat(content);
		const size_t pixelBytes = source.elemSize();
		for (int y = area.top; y < area.bottom; y++) {
			uint8_t* row =
			    canvas->GetFormat() == IF_Gray
			        ? dynamic_cast<IGrayImageWriter&>(*writer).GetLineBuffer(y)
			        : reinterpret_cast<uint8_t*>(dynamic_cast<IRGBImageWriter&>(*writer).GetLineBuffer(y));
			// Subtracting the drawing position turns canvas coordinates into content ones: at x =
			// -10 the canvas column 0 takes the content's column 10. Pixels are replaced, not
			// blended.
			std::memcpy(row + area.left * pixelBytes, source.ptr(y - at.y, area.left - at.x),
			            area.Width() * pixelBytes);
			writer->CommitLine(y);
		}
		break;
	}
	case IF_BlackAndWhite: {
		// The content's black pixels as a region in canvas coordinates, then row by row.
		CRegion black;
		cv::Mat gray = ImageToGrayMat(content);
		LObj::CArray<LObj::CDynamicBitSet<>> rows;
		rows.SetSize(gray.rows);
		for (int y = 0; y < gray.rows; y++) {
			for (int x = 0; x < gray.cols; x++) {
				// Levels 0 to 127 count as black, the same split as in ReadImageFromMemory.
				if (gray.at<uint8_t>(y, x) < 128) {
					rows[y].Set(x);
				}
			}
		}
		black.FromBitRows(rows, at);
		// Without the crop, content reaching over the edge would put runs outside the canvas row.
		black.CropToRect(area);
		const auto* reader = dynamic_cast<const IRLEImageReader*>(canvas->GetReader());
		auto& bwWriter = dynamic_cast<IRLEImageWriter&>(*writer);
		// One run as wide as the drawn area; it is the same for each row, so it is built once.
		const CRleStroke cut[2] = {{static_cast<int16_t>(area.left), static_cast<int16_t>(area.right)},
		                           CRleStroke::Sentinel};
		CRuns kept;
		CRuns result;
		for (int y = area.top; y < area.bottom; y++) {
			// Cutting the area out before uniting lets the content's white cover the canvas too.
			// With a canvas row black from 0 to 100, an area from 20 to 40 and content black from
			// 25 to 30, the row becomes 0 to 20, 25 to 30 and 40 to 100.
			SubtractRuns(reader->GetLine(y), cut, kept);
			// The remaining runs are in kept by now, so the row is released before the writer is
			// asked for the same row.
			reader->ReleaseLine(y);
			kept.push_back(CRleStroke::Sentinel);
			UniteRuns(kept.data(), black.GetLine(y), result);
			result.push_back(CRleStroke::Sentinel);
			// The length asked for includes the sentinel, and the line's end is set just past it.
			CRleStroke* buffer = bwWriter.GetLineBuffer(y, static_cast<int>(result.size()));
			std::copy(result.begin(), result.end(), buffer);
			bwWriter.SetLineEnd(y, buffer + result.size());
			writer->CommitLine(y);
		}
		break;
	}
	}
}

void CImageServices::WriteImage(LObj::CArchive& archive, const IImage* image, int mode) const
{
	// Modes 0 and 1 are accepted and write the same bytes.
	LOBJ_CHECK(image != nullptr && mode >= 0 && mode <= 1);
	archive.SerializeVersion(imageArchiveVersion);
	const IImageInfo* info = image->GetImageInfo();
	// ReadImage takes these five values in the same order. The explicit 32-bit type fixes their
	// width in the archive.
	archive << image->GetFormat() << int32_t{info->GetWidth()} << int32_t{info->GetHeight()}
	        << int32_t{info->GetHorizontalResolution()} << int32_t{info->GetVerticalResolution()};
	if (image->GetFormat() == IF_BlackAndWhite) {
		const auto* reader = dynamic_cast<const IRLEImageReader*>(image->GetReader());
		LOBJ_CHECK(reader != nullptr);
		for (int y = 0; y < info->GetHeight(); y++) {
			WriteRuns(archive, reader->GetLine(y));
			reader->ReleaseLine(y);
		}
		return;
	}
	const cv::Mat pixels = ImageToMat(image);
	for (int y = 0; y < pixels.rows; y++) {
		// Rows go out one by one because a matrix may have padding between them, which must not
		// get into the archive.
		archive.Write(pixels.ptr(y), static_cast<int>(pixels.cols * pixels.elemSize()));
	}
}

LObj::CPtr<IImage> CImageServices::ReadImage(LObj::CArchive& archive) const
{
	archive.SerializeVersion(imageArchiveVersion);
	int32_t formatValue = 0;
	int32_t width = 0;
	int32_t height = 0;
	int32_t horizontal = 0;
	int32_t vertical = 0;
	archive >> formatValue >> width >> height >> horizontal >> vertical;
	// The values are checked before the cast to the enum and before any memory is taken for
	// pixels. A resolution of 0 is allowed.
	if (formatValue < IF_BlackAndWhite || formatValue > IF_Color || width < 1 || width > 32766 ||
	    height < 1 || height > 1'000'000 || horizontal < 0 || vertical < 0) {
		archive.ThrowBadArchive();
	}
	const TImageFormat format = static_cast<TImageFormat>(formatValue);
	if (format == IF_BlackAndWhite) {
		archive.RequireBytes(int64_t{height} * 4); // a run count per row
		LObj::CPtr<CBWImage> image(new CBWImage(width, height, horizontal, vertical));
		for (int y = 0; y < height; y++) {
			const CRuns runs = ReadRuns(archive, 0, width);
			// The last element of what ReadRuns returns is left out of the count given to SetRow.
			image->SetRow(y, runs.data(), static_cast<int>(runs.size()) - 1);
		}
		return LObj::CPtr<IImage>(image.Ptr());
	}
	const int pixelBytes = format == IF_Gray ? 1 : 3;
	// The product needs 64 bits: 32766 x 1,000,000 x 3 is about 98 billion. A gray image of 100 x
	// 50 asks for 5000 bytes and a colour one for 15,000, before the image is created.
	archive.RequireBytes(int64_t{width} * height * pixelBytes);
	cv::Mat view;
	LObj::CPtr<CImageBase> image = CreateImageWithView(format, width, height, horizontal, vertical, view);
	for (int y = 0; y < height; y++) {
		// The view lies over the new image, so the archive's bytes land directly in its rows.
		archive.Read(view.ptr(y), width * pixelBytes);
	}
	return LObj::CPtr<IImage>(image.Ptr());
}

void CImageServices::WriteRegion(LObj::CArchive& archive, const IRegion* region) const
{
	CRegion::Write(archive, region);
}

LObj::CPtr<IRegion> CImageServices::ReadRegion(LObj::CArchive& archive) const
{
	LObj::CPtr<CRegion> region(new CRegion);
	region->Read(archive);
	return LObj::CPtr<IRegion>(region.Ptr());
}

LObj::CPtr<IImage> CImagesCreator::CreateImage(int width, int height, int resolution, TImageFormat format,
                                               int mode) const
{
	// White is the default fill; the mode is checked in the overload called here.
	return CreateImage(width, height, resolution, CColorValue::White(), format, mode);
}

LObj::CPtr<IImage> CImagesCreator::CreateImage(int width, int height, int resolution, const CColorValue& fill,
                                               TImageFormat format, int mode) const
{
	checkMode(mode);
	return CreateFilledImage(format, width, height, resolution, resolution, fill);
}

} // namespace Image::EngineServices
