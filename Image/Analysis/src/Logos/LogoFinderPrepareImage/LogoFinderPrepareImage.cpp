/*
 * Brings an image to the form on which logo feature points are detected: gray conversion, scaling,
 * an optional turn, Gaussian smoothing and padding, with each result feeding the next step. A
 * black-and-white validity mask is turned together with the picture, so that the padding copies
 * real pixels and not the corners a turn uncovers. The caller's converter is passed along the same
 * chain, so the order of the calls is also the order of its coordinate steps. Failed preconditions
 * stop the work through LOBJ_CHECK.
 */
#include "LogoFinderPrepareImage.h"

#include <Image/ImageServices.h>
#include <Image/ImageTransformationServices.h>
#include <ImageServicesFacades.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cstring>

namespace Image {

namespace {

// Padded images must keep their point coordinates within the 12-bit fields of packed point ids.
constexpr int MaxPreparedSide = 4096;
// An image whose longer side is within this factor of the target is not resampled.
constexpr double ScalingTolerance = 1.2;

LObj::CSize sizeOf(const IImage* image)
{
	const IImageInfo* info = image->GetImageInfo();
	return LObj::CSize(info->GetWidth(), info->GetHeight());
}

// The services' copy, which can be written.
LObj::CPtr<IImage> writableCopy(const IImageServices& services, const IImage* image)
{
	LObj::CPtr<IImage> copy = services.CreateImage(image, 4);
	LOBJ_CHECK(copy != nullptr && copy->GetWriter() != nullptr);
	return copy;
}

// Scales the gray image so that its longer side comes near the target length, or keeps it and
// records an identity resize step, so that the converter has a scaling step in every case.
LObj::CPtr<const IImage> scaleToTarget(const LObj::CPtr<const IImage>& gray, int target,
                                       ICompoundCoordinatesConverter* converter)
{
	const LObj::CSize size = sizeOf(gray.Ptr());
	const int longer = std::max(size.cx, size.cy);
	// With a target of 960, a longer side of 1100 gives 1.15 and the image is kept; 1920 gives 2.0
	// and it is stretched by 0.5; 480 gives an enlargement of 2.0 and it is doubled.
	const double reduction = static_cast<double>(longer) / target;
	const double enlargement = static_cast<double>(target) / longer;
	if (reduction > ScalingTolerance) {
		return StretchImage(gray.Ptr(), 1 / reduction, SM_Default, converter);
	}
	if (enlargement > ScalingTolerance) {
		return StretchImage(gray.Ptr(), enlargement, SM_Default, converter);
	}
	const LObj::CPtr<ICoordinatesConvertersCreator> creator = CreateConvertersCreator();
	LOBJ_CHECK(creator != nullptr);
	converter->Append(creator->CreateResizeConverter(size, size).Ptr());
	return gray;
}

} // namespace

LObj::CPtr<IImage> PrepareImageWithLogoForFeaturesExtraction(const IImage* image,
                                                             TLogoImagePredefinedSize size,
                                                             LObj::rational angle,
                                                             ICompoundCoordinatesConverter* converter)
{
	LOBJ_CHECK(size >= LIPS_640 && size <= LIPS_1280);
	LOBJ_CHECK(image != nullptr && converter != nullptr);
	// The values 0, 1 and 2 give 640, 960 and 1280, so the formula relies on the sizes being
	// numbered in this order without gaps.
	const int target = 640 + 320 * size;
	const LObj::CPtr<const IImage> scaled =
	    scaleToTarget(ConvertToGrayImage(image, nullptr), target, converter);

	const LObj::CPtr<IImageServices> services = CreateImageServices();
	LOBJ_CHECK(services != nullptr);
	// Every pixel of the scaled image is valid; the corners a turn uncovers are not.
	LObj::CPtr<IImage> validityMask = services->CreateBWImage(scaled->GetImageInfo(), true);
	const LObj::CSize scaledSize = sizeOf(scaled.Ptr());
	LObj::CPtr<const IImage> turned = scaled;
	if (angle.numerator() != 0) {
		turned = RotateImage(scaled.Ptr(), angle, LogoImageFillColor, converter);
		// The mask takes the same angle as the picture so that the two stay aligned. It gets no
		// converter because the line above has already recorded the turn, and a second record
		// would turn the coordinates twice.
		validityMask = RotateImage(validityMask.Ptr(), angle, LogoImageFillColor, nullptr);
	}
	const LObj::CPtr<IImage> smoothed = SmoothByGauss(turned.Ptr(), 1.0, converter);

	// A tenth of the shorter side, but at least 50: 960 x 700 gets 70, 960 x 400 gets 50 and not
	// 40. The size is the one before the turn, so the angle does not change the border.
	const int border = std::max(50, std::min(scaledSize.cx, scaledSize.cy) / 10);
	const LObj::CPtr<IImage> padded = expandGrayImage(smoothed.Ptr(), border, border, LogoImageFillColor,
	                                                  validityMask.Ptr(), true, converter);
	const LObj::CSize paddedSize = sizeOf(padded.Ptr());
	// Without a turn there is ample room: a 1536 x 1536 image kept for the target 1280 gets a
	// border of 153 and ends at 1842.
	LOBJ_CHECK(paddedSize.cx <= MaxPreparedSide && paddedSize.cy <= MaxPreparedSide);
	return writableCopy(*services, padded.Ptr());
}

// Copies the gray pixels run by run, as the mask's strokes list them, and writes the same strokes,
// shifted, into a second mask that tells the margin fill which pixels are real.
LObj::CPtr<IImage> expandGrayImage(const IImage* gray, int dx, int dy, const CColorValue& fill,
                                   const IImage* validityMask, bool withMask,
                                   ICompoundCoordinatesConverter* converter)
{
	LOBJ_CHECK(dx >= 0 && dy >= 0);
	LOBJ_CHECK(gray != nullptr && gray->GetFormat() == IF_Gray);
	LOBJ_CHECK(validityMask != nullptr && validityMask->GetFormat() == IF_BlackAndWhite);
	LOBJ_CHECK(converter != nullptr);
	const LObj::CSize size = sizeOf(gray);
	// Only the heights are compared, because both images are walked by the same y. The mask's
	// width is covered by the check of the run ends against the gray width below.
	LOBJ_CHECK(sizeOf(validityMask).cy == size.cy);
	const LObj::CSize newSize(size.cx + 2 * dx, size.cy + 2 * dy);
	// Run columns are 16-bit.
	LOBJ_CHECK(newSize.cx <= 32766);

	const LObj::CPtr<ICoordinatesConvertersCreator> creator = CreateConvertersCreator();
	LOBJ_CHECK(creator != nullptr);
	// The creator takes the position of the source's top-left corner on the padded image.
	converter->Append(creator->CreatePaddingConverter(size, newSize, LObj::CPoint(dx, dy)).Ptr());

	const IImageInfo* info = gray->GetImageInfo();
	// The canvas and the new mask are created with a single resolution value, so the two
	// directions have to agree.
	LOBJ_CHECK(info->GetHorizontalResolution() == info->GetVerticalResolution());
	const int resolution = info->GetHorizontalResolution();
	const LObj::CPtr<IImageServices> services = CreateImageServices();
	LOBJ_CHECK(services != nullptr);
	// The canvas starts out filled, so whatever the loop does not copy keeps the fill colour,
	// including the dy rows above and below the source.
	const LObj::CPtr<IImage> canvas = writableCopy(
	    *services, services->CreateCanvas(IF_Gray, newSize.cx, newSize.cy, resolution, fill).Ptr());
	LObj::CPtr<IImage> copiedMask;
	if (withMask) {
		copiedMask =
		    writableCopy(*services, services->CreateBWImage(newSize.cx, newSize.cy, resolution).Ptr());
	}

	const auto* source = dynamic_cast<const IGrayImageReader*>(gray->GetReader());
	const auto* valid = dynamic_cast<const IRLEImageReader*>(validityMask->GetReader());
	auto* canvasWriter = dynamic_cast<IGrayImageWriter*>(canvas->GetWriter());
	auto* maskWriter = withMask ? dynamic_cast<IRLEImageWriter*>(copiedMask->GetWriter()) : nullptr;
	LOBJ_CHECK(source != nullptr && valid != nullptr && canvasWriter != nullptr &&
	           (!withMask || maskWriter != nullptr));
	for (int y = 0; y < size.cy; y++) {
		const CRleStroke* runs = valid->GetLine(y);
		int runCount = 0;
		// A first pass over the runs checks their bounds before any byte is copied and counts
		// them, since the mask's line buffer has to be requested with its size. One more stroke is
		// needed for the sentinel.
		for (const CRleStroke* run = runs; !run->IsSentinel(); run++) {
			LOBJ_CHECK(run->Start >= 0 && run->End <= size.cx);
			runCount++;
		}
		const uint8_t* line = source->GetLine(y);
		uint8_t* target = canvasWriter->GetLineBuffer(y + dy);
		CRleStroke* shifted = withMask ? maskWriter->GetLineBuffer(y + dy, runCount + 1) : nullptr;
		for (const CRleStroke* run = runs; !run->IsSentinel(); run++) {
			// An empty run has nothing to copy, and a reversed one would turn into a huge length
			// in the size_t cast below.
			if (run->End <= run->Start) {
				continue;
			}
			// Runs are half-open: start 10, end 25 and dx 50 copy 15 bytes into columns 60 to 74.
			std::memcpy(target + run->Start + dx, line + run->Start,
			            static_cast<size_t>(run->End - run->Start));
			// The narrowing casts lose nothing, because the padded width was checked against
			// 32766.
			if (shifted != nullptr) {
				*shifted++ =
				    CRleStroke{static_cast<int16_t>(run->Start + dx), static_cast<int16_t>(run->End + dx)};
			}
		}
		canvasWriter->CommitLine(y + dy);
		if (shifted != nullptr) {
			*shifted++ = CRleStroke::Sentinel;
			// By now the pointer stands one past the sentinel, so the line end handed over
			// includes it.
			maskWriter->SetLineEnd(y + dy, shifted);
			maskWriter->CommitLine(y + dy);
		}
		source->ReleaseLine(y);
		valid->ReleaseLine(y);
	}
	if (!withMask) {
		return canvas;
	}
	const LObj::CPtr<IImageTransformationServices> transformations =
	    FacadesDetail::CreateByName<IImageTransformationServices>(L"Image.ImageTransformationServices");
	return transformations->FillMargins(canvas.Ptr(), copiedMask.Ptr(), true, true, true);
}

} // namespace Image
