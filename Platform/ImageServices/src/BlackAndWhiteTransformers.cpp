// Transformers on black runs (garbage removal, stroke expansion and filtering) and painting.

#include "Params.h"
#include "Region.h"
#include "Transformer.h"

namespace Image::EngineServices {

namespace {

// The format check stops gray and colour images; the cast then insists on a reader that hands out
// rows as runs.
const IRLEImageReader& runReader(const IImage* image)
{
	LOBJ_CHECK(image->GetFormat() == IF_BlackAndWhite);
	const auto* reader = dynamic_cast<const IRLEImageReader*>(image->GetReader());
	LOBJ_CHECK(reader != nullptr);
	return *reader;
}

// Reads the whole image into a region in page coordinates, row y of the image being row y of the
// region, so that region operations can work on the ink.
CRegion blackOf(const IImage* image)
{
	const IRLEImageReader& reader = runReader(image);
	const int height = image->GetImageInfo()->GetHeight();
	std::vector<CRuns> rows(height);
	for (int y = 0; y < height; y++) {
		// RunsOf builds a list of its own, so the row can be released straight after.
		rows[y] = RunsOf(reader.GetLine(y));
		reader.ReleaseLine(y);
	}
	CRegion region;
	region.Assign(0, std::move(rows));
	return region;
}

// Turns a region back into an image; shape gives only the size and resolutions. Ink outside the
// page is cropped on a copy because the caller's region is const, and rows above or below the
// remaining ink are not set.
LObj::CPtr<IImage> imageOf(const CRegion& black, const IImage* shape)
{
	const IImageInfo* info = shape->GetImageInfo();
	LObj::CPtr<CBWImage> image(new CBWImage(info->GetWidth(), info->GetHeight(),
	                                        info->GetHorizontalResolution(), info->GetVerticalResolution()));
	CRegion clipped;
	clipped.CopyFrom(&black);
	clipped.CropToRect(LObj::CRect(0, 0, info->GetWidth(), info->GetHeight()));
	for (int y = clipped.Top(); y < clipped.Bottom(); y++) {
		const CRuns runs = RunsOf(clipped.GetLine(y));
		image->SetRow(y, runs.data(), static_cast<int>(runs.size()));
	}
	return LObj::CPtr<IImage>(image.Ptr());
}

LObj::CPtr<IImage> removeGarbage(const IImage* image, const LObj::IObject* params,
                                 ICompoundCoordinatesConverter* converter)
{
	const auto settings = ParamsOrDefaults<IGarbageRemovalParams, CGarbageRemovalParams>(params);
	const IImageInfo* info = image->GetImageInfo();
	// A resolution below 50 divides to 0 and is raised to 1; no part has a side under 1 pixel, so
	// nothing is removed then.
	const int maxSize = settings->GetMaxGarbageSize() == -1
	                        ? std::max(1, info->GetHorizontalResolution() / 50)
	                        : settings->GetMaxGarbageSize();
	const LObj::CRect page(0, 0, info->GetWidth(), info->GetHeight());
	CRegion black = blackOf(image);
	LObj::CArray<LObj::CPtr<IRegion>> parts;
	black.SplitToConnectedParts(RC_EightConnected, parts);
	for (const LObj::CPtr<IRegion>& part : parts) {
		const LObj::CRect bounds = part->GetBoundingRect();
		// Both sides must be under the limit: with 6, a 5 x 5 speck goes and a 6 x 2 dash stays.
		const bool small = bounds.Width() < maxSize && bounds.Height() < maxSize;
		const bool examined = settings->GetRegion() == nullptr || part->Overlaps(settings->GetRegion());
		// The right and bottom bounds are one past the last pixel, so a part in the last column of
		// a 100-wide page has bounds.right 100, equal to page.right.
		const bool onBorder =
		    bounds.left == 0 || bounds.top == 0 || bounds.right == page.right || bounds.bottom == page.bottom;
		if (small && examined && !(onBorder && settings->GetKeepBorderParts())) {
			black.Subtract(part.Ptr());
		}
	}
	AppendIdentity(converter, SizeOf(image));
	return imageOf(black, image);
}

LObj::CPtr<IImage> expandStrokes(const IImage* image, const LObj::IObject* params,
                                 ICompoundCoordinatesConverter* converter)
{
	const auto settings = ParamsOrDefaults<IRLEStrokesExpansionParams, CRLEStrokesExpansionParams>(params);
	CRegion black = blackOf(image);
	const int width = settings->GetExpansionWidth();
	// With width 2 a run 10 to 20 becomes 8 to 22; growth past the page edge is cropped by
	// imageOf.
	black.Inflate(width, settings->GetVerticalExpansion() ? width : 0);
	AppendIdentity(converter, SizeOf(image));
	return imageOf(black, image);
}

// Works on the runs of one row at a time. Dropping or joining runs keeps the rest in increasing
// order and apart, so the row stays valid without a region.
LObj::CPtr<IImage> filterStrokes(const IImage* image, const LObj::IObject* params,
                                 ICompoundCoordinatesConverter* converter)
{
	const auto settings = ParamsOrDefaults<IRLEStrokesFiltrationParams, CRLEStrokesFiltrationParams>(params);
	const IRLEImageReader& reader = runReader(image);
	const IImageInfo* info = image->GetImageInfo();
	LObj::CPtr<CBWImage> result(new CBWImage(info->GetWidth(), info->GetHeight(),
	                                         info->GetHorizontalResolution(), info->GetVerticalResolution()));
	const int size = settings->GetFilterSize();
	CRuns runs;
	for (int y = 0; y < info->GetHeight(); y++) {
		runs.clear();
		for (const CRleStroke* run = reader.GetLine(y); !run->IsSentinel(); run++) {
			// With size 3, mode 0 drops the run 10 to 12 (length 2) and keeps 10 to 13. Every
			// other mode value fills gaps.
			if (settings->GetMode() == 0) {
				if (run->End - run->Start >= size) {
					runs.push_back(*run);
				}
			} else if (!runs.empty() && run->Start - runs.back().End < size) {
				// The gap is measured from the run as grown so far, so joins chain: with size 3,
				// runs 10 to 12, 14 to 16 and 18 to 20 become 10 to 20. White before the first run
				// is left alone.
				runs.back().End = run->End; // a short gap is filled
			} else {
				runs.push_back(*run);
			}
		}
		reader.ReleaseLine(y);
		result->SetRow(y, runs.data(), static_cast<int>(runs.size()));
	}
	AppendIdentity(converter, SizeOf(image));
	return LObj::CPtr<IImage>(result.Ptr());
}

// Every region in turn painted with its colour's part for the image's format.
LObj::CPtr<IImage> paint(const IImage* image, const LObj::IObject* params,
                         ICompoundCoordinatesConverter* converter)
{
	const auto settings = ParamsOrDefaults<IPaintingParams, CPaintingParams>(params);
	const IPaintRegions* regions = settings->GetRegions();
	// Appended before the formats part ways, so that both returns leave the chain with this step.
	AppendIdentity(converter, SizeOf(image));
	const LObj::CRect page(LObj::CPoint(), SizeOf(image));
	if (image->GetFormat() == IF_BlackAndWhite) {
		CRegion black = blackOf(image);
		for (int i = 0; regions != nullptr && i < regions->GetRegionCount(); i++) {
			// Later regions paint over earlier ones, so the list order matters. Black adds ink; a
			// colour that is not black clears to white.
			if (regions->GetColor(i).IsBlack()) {
				black.Union(regions->GetRegion(i));
			} else {
				black.Subtract(regions->GetRegion(i));
			}
		}
		return imageOf(black, image);
	}
	// Copying a cv::Mat shares its pixels; the clone keeps the painting out of the source image.
	cv::Mat pixels = PixelsOf(image).clone();
	for (int i = 0; regions != nullptr && i < regions->GetRegionCount(); i++) {
		const IRegion* region = regions->GetRegion(i);
		const cv::Scalar fill = FillScalar(regions->GetColor(i), image->GetFormat());
		LObj::CRect bounds = region->GetBoundingRect();
		bounds.IntersectRect(bounds, page);
		for (int y = bounds.top; y < bounds.bottom; y++) {
			for (const CRleStroke* run = region->GetLine(y); !run->IsSentinel(); run++) {
				// The intersection above limits only the rows, so runs may still pass the page's
				// sides. On a 100-wide page, -5 to 3 is painted as 0 to 3, while 120 to 130 clamps
				// to 100 to 100 and is skipped.
				const int start = std::clamp<int>(run->Start, 0, page.right);
				const int end = std::clamp<int>(run->End, 0, page.right);
				if (start < end) {
					pixels.row(y).colRange(start, end).setTo(fill);
				}
			}
		}
	}
	return ImageFromMat(pixels, image->GetFormat(), image);
}

} // namespace

IMAGE_REGISTER_TRANSFORMER(removeGarbage, L"Image.GarbageRemovalTransformer");
IMAGE_REGISTER_TRANSFORMER(expandStrokes, L"Image.RLEStrokesExpansionTransformer");
IMAGE_REGISTER_TRANSFORMER(filterStrokes, L"Image.RLEStrokesFilter");
IMAGE_REGISTER_TRANSFORMER(paint, L"Image.PaintingTransformer");

} // namespace Image::EngineServices
