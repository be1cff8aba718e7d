/*
 * Makes small gray thumbnails of pages, each with the region that carries its signal, and measures
 * how well two of them match. A match finds the shift between the two by a correlation computed
 * with the FFT, then compares pixels and regions at that shift and turns the two measures into one
 * confidence. Micro thumbnails, spectra and FFT performers are cached between calls, keyed by
 * object address or size, while the thumbnails map keeps the keyed objects alive. Rotating and
 * merging make new thumbnails and leave their sources unchanged. A shift means throughout that
 * pixel p + shift of the first thumbnail meets pixel p of the second.
 */
#include "ThumbnailImageProcessor.h"

#include <Image/ImageServices.h>
#include <Image/ImageTransformationServices.h>
#include <ImageServicesFacades.h>
#include <LinearAlgebra.h>

#include <LObj/BitSet.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace Image {

namespace {

// The integer quotient rounded to nearest, halves away from zero (denominator positive).
int roundedQuotient(int64_t numerator, int64_t denominator)
{
	// Division truncates toward zero, so half the denominator is added away from zero first: 5 / 3
	// becomes 6 / 3 = 2, and -5 / 3 becomes -2.
	const int64_t half = denominator / 2;
	return static_cast<int>((numerator >= 0 ? numerator + half : numerator - half) / denominator);
}

// Requires equal resolutions on both axes, because the callers scale by a single number.
int resolutionOf(const IImage* image)
{
	const IImageInfo* info = image->GetImageInfo();
	LOBJ_CHECK(info->GetHorizontalResolution() == info->GetVerticalResolution());
	return info->GetHorizontalResolution();
}

// The cast yields null for an image whose reader is not a gray one, and the check stops there.
const IGrayImageReader* grayReaderOf(const IImage* image)
{
	const auto* reader = dynamic_cast<const IGrayImageReader*>(image->GetReader());
	LOBJ_CHECK(reader != nullptr);
	return reader;
}

LObj::CPtr<IImageTransformationServices> createTransformationServices()
{
	return LObj::CastOrFail<IImageTransformationServices>(
	    LObj::DoCreateObject(L"Image.ImageTransformationServices", LObj::GetCurrentModuleHandle()));
}

LObj::CPtr<IImageServices> createImageServices()
{
	LObj::CPtr<IImageServices> services = CreateImageServices();
	LOBJ_CHECK(services != nullptr);
	return services;
}

// The smallest power of two not below n (1 for n <= 1).
int getEnvelopingSize(int n)
{
	int size = 1;
	while (size < n) {
		size *= 2;
	}
	return size;
}

// How far the peak is searched from the zero shift along a side of n pixels.
int getMarginSize(int n)
{
	const int enveloping = getEnvelopingSize(n + std::max(1, n / 3));
	return std::min(enveloping - n, std::max(1, 3 * n / 4));
}

// 1 / (1 + e^(-k x)), exactly 0 or 1 once the exponent passes ±30.
double sigmoid(double x, double k)
{
	const double exponent = -k * x;
	if (exponent > 30) {
		return 0;
	}
	if (exponent < -30) {
		return 1;
	}
	return 1 / (1 + std::exp(exponent));
}

double calculateConfidence(double correlation, double overlap)
{
	return sigmoid(0.962 * correlation + 0.274 * overlap - 0.777, 8) *
	       sigmoid(-0.157 * correlation + 0.987 * overlap - 0.2, 8);
}

// The mean of `count` values from their sum, rounded to nearest.
int getAveragedGrayValue(int sum, int count)
{
	// A sum of 7 over 3 values gives (7 + 1) / 3 = 2. A sum of 0 takes the first branch and still
	// gives 0, since the division truncates.
	return (sum < 1 ? sum - count / 2 : sum + count / 2) / count;
}

// The gray image's pixels as floats in the top-left corner of a zero matrix of the FFT size.
void padDataWithZeros(const IImage* image, C2DMatrix<float>& padded)
{
	LOBJ_CHECK(image->GetFormat() == IF_Gray);
	const IImageInfo* info = image->GetImageInfo();
	const int width = info->GetWidth();
	const int height = info->GetHeight();
	// Only the image's own area is written below, so the matrix has to be large enough and zero
	// elsewhere.
	LOBJ_CHECK(width <= padded.Width() && height <= padded.Height());
	const IGrayImageReader* reader = grayReaderOf(image);
	for (int y = 0; y < height; y++) {
		const uint8_t* row = reader->GetLine(y);
		float* out = &padded(0, y);
		for (int x = 0; x < width; x++) {
			out[x] = row[x];
		}
		reader->ReleaseLine(y);
	}
}

// The stationary point of a x² + 2b xy + c y² + d x + e y, when it is a maximum.
bool findInterpolatedMaximumPosition(double a, double b, double c, double d, double e, CFPoint& offset)
{
	// Setting both derivatives to zero gives two linear equations with determinant 4(ac - b²).
	// With a determinant near 0 the surface is flat along some direction and has no single peak.
	// For a = -2, c = -1, d = 1 and b = e = 0 the result is x = 0.25, y = 0.
	const double det = a * c - b * b;
	if (std::abs(det) < DBL_EPSILON) {
		return false;
	}
	offset.x = 0.5 * (b * e - c * d) / det;
	offset.y = 0.5 * (b * d - a * e) / det;
	CSquareRealMatrix<double> hessian(2);
	hessian(0, 0) = 2 * a;
	hessian(0, 1) = 2 * b;
	hessian(1, 0) = 2 * b;
	hessian(1, 1) = 2 * c;
	LObj::CArray<double> eigenvalues;
	CLinearAlgebraMethods::EigenvaluesSymm2x2(hessian, eigenvalues);
	// Two negative eigenvalues mean a maximum; a saddle or a minimum is refused, though offset has
	// been written by then.
	return eigenvalues[0] < 0 && eigenvalues[1] < 0;
}

// a's region moved by `aOffset`, combined with b's moved by `bOffset`.
template <class Combine>
LObj::CPtr<IRegion> combineRegions(const CThumbnailImage* a, const LObj::CPoint& aOffset,
                                   const CThumbnailImage* b, const LObj::CPoint& bOffset, Combine combine)
{
	// Only the copy of a's region is moved: first into b's own frame, so b's region can be used
	// where it is, then together with the result into the common frame. In total a moves by
	// aOffset and b by bOffset.
	LObj::CPtr<IRegion> region = a->GetRegionOfSignal()->Duplicate();
	region->Offset(aOffset.x - bOffset.x, aOffset.y - bOffset.y);
	combine(*region, b->GetRegionOfSignal());
	region->Offset(bOffset.x, bOffset.y);
	return region;
}

LObj::CPtr<IRegion> getUnionRegion(const CThumbnailImage* a, const LObj::CPoint& aOffset,
                                   const CThumbnailImage* b, const LObj::CPoint& bOffset)
{
	return combineRegions(a, aOffset, b, bOffset, [](IRegion& r, const IRegion* other) { r.Union(other); });
}

LObj::CPtr<IRegion> getIntersectionRegion(const CThumbnailImage* a, const LObj::CPoint& aOffset,
                                          const CThumbnailImage* b, const LObj::CPoint& bOffset)
{
	return combineRegions(a, aOffset, b, bOffset,
	                      [](IRegion& r, const IRegion* other) { r.Intersect(other); });
}

LObj::CSize sizeOf(const IImage* image)
{
	const IImageInfo* info = image->GetImageInfo();
	return {info->GetWidth(), info->GetHeight()};
}

} // namespace

CThumbnailImageProcessor::CThumbnailImageProcessor(const CThumbnailsCreateParams& params) : params(params)
{
	LOBJ_CHECK(params.ThumbnailSize.cx >= 10 && params.ThumbnailSize.cy >= 10 && params.Resolution >= 3);
}

// Mode 0 fits the page into the box and keeps its proportions: 1700 × 2200 in 90 × 90 is scaled by
// 24.44 to 70 × 90. Mode 1 goes by resolution: the same page at 200 with a target of 8 is divided
// by 25 to 68 × 88. A very thin page still gets a side of 1 pixel.
LObj::CSize CThumbnailImageProcessor::getTargetSize(const IImage* page) const
{
	const IImageInfo* info = page->GetImageInfo();
	const double width = info->GetWidth();
	const double height = info->GetHeight();
	double scale = 0;
	switch (params.Mode) {
	case 0:
		scale = std::max(width / params.ThumbnailSize.cx, height / params.ThumbnailSize.cy);
		break;
	case 1: {
		const int resolution = resolutionOf(page);
		LOBJ_CHECK(resolution > 0);
		scale = static_cast<double>(resolution) / params.Resolution;
		break;
	}
	default:
		LOBJ_CHECK(false);
	}
	return {std::max(1, Round(width / scale)), std::max(1, Round(height / scale))};
}

// The target size comes from the page, but the choice between enlarging and reducing depends on
// the signal image, whose size is looked up separately.
LObj::CPtr<const CThumbnailImage> CThumbnailImageProcessor::CreateImageThumbnail(const IImage* page) const
{
	LOBJ_CHECK(page != nullptr && page->GetFormat() == IF_BlackAndWhite);
	const LObj::CSize target = getTargetSize(page);
	const LObj::CPtr<IImage> signal = createTransformationServices()->ConvertPageToSignal(page);
	LOBJ_CHECK(signal != nullptr);
	const LObj::CPtr<IImageServices> services = createImageServices();

	const LObj::CSize signalSize = sizeOf(signal.Ptr());
	LObj::CPtr<IImage> scaled;
	if (signalSize.cx < target.cx || signalSize.cy < target.cy) {
		// The resolution grows with the width, so the physical size stays about the same: a signal
		// 50 wide at 10 stretched to 80 gets 16. The product is formed in 64 bits before the
		// division.
		const int resolution =
		    std::max(1, roundedQuotient(int64_t{resolutionOf(signal.Ptr())} * target.cx, signalSize.cx));
		const LObj::CPtr<IImage> gray = ConvertToGrayImage(signal.Ptr(), nullptr);
		scaled = StretchImage(gray.Ptr(), target, resolution, resolution, SM_Default, nullptr);
	} else {
		scaled = createTransformationServices()->ReduceToSize(signal.Ptr(), target);
	}
	LOBJ_CHECK(scaled != nullptr);
	const LObj::CPtr<const IImage> image(services->CreateImage(scaled.Ptr(), 4).Ptr());
	LOBJ_CHECK(image != nullptr);
	// The region is computed from the final gray image, so both have the same coordinates.
	return LObj::CPtr<const CThumbnailImage>(new CThumbnailImage(image, CreateRegionOfSignal(image.Ptr())));
}

// Treats bright pixels as signal: finds the level that holds 95 % of the total brightness, takes
// the pixels at or above it, and smooths the resulting shape.
LObj::CPtr<const IRegion> CThumbnailImageProcessor::CreateRegionOfSignal(const IImage* grayImage)
{
	LOBJ_CHECK(grayImage != nullptr);
	const IGrayImageReader* reader = grayReaderOf(grayImage);
	const LObj::CSize size = sizeOf(grayImage);

	int64_t histogram[256] = {};
	int64_t sum = 0;
	for (int y = 0; y < size.cy; y++) {
		const uint8_t* row = reader->GetLine(y);
		for (int x = 0; x < size.cx; x++) {
			histogram[row[x]]++;
			sum += row[x];
		}
		reader->ReleaseLine(y);
	}
	// The largest level whose pixels and the brighter ones carry 95 % of the brightness.
	const double target = std::floor(0.95 * static_cast<double>(sum) + 0.5);
	// With 4 pixels at 240 and 4 at 10 the sum is 1000 and the target 950; level 240 alone gives
	// 960, so the faint pixels are left out. In an all-black image the target is 0 and is met at
	// once at level 255, so no pixel qualifies and the region is empty.
	int threshold = 0;
	int64_t accumulated = 0;
	for (int level = 255; level >= 0; level--) {
		accumulated += histogram[level] * level;
		if (static_cast<double>(accumulated) >= target) {
			threshold = level;
			break;
		}
	}

	LObj::CArray<LObj::CDynamicBitSet<>> rows;
	rows.SetSize(size.cy);
	for (int y = 0; y < size.cy; y++) {
		const uint8_t* row = reader->GetLine(y);
		for (int x = 0; x < size.cx; x++) {
			if (row[x] >= threshold) {
				rows[y].Set(x);
			}
		}
		reader->ReleaseLine(y);
	}
	LObj::CPtr<IRegion> region = CreateRegion();
	LOBJ_CHECK(region != nullptr);
	region->FromBitRows(rows, LObj::CPoint(0, 0));
	// Growing by 3 and shrinking by 2 closes narrow gaps and leaves the shape one pixel wider on
	// each side: a lone pixel becomes 7 × 7, then 3 × 3. The crop follows because the growth can
	// pass the image's edge, and the region must lie within the image.
	region->Inflate(3, 3);
	region->Inflate(-2, -2);
	region->CropToRect(LObj::CRect(0, 0, size.cx, size.cy));
	return LObj::CPtr<const IRegion>(region.Ptr());
}

// Accepts quarter turns only. The region is turned along with the image and not computed again, so
// it stays the one the thumbnail was made with.
LObj::CPtr<const CThumbnailImage> CThumbnailImageProcessor::RotateThumbnail(const CThumbnailImage* thumbnail,
                                                                            const LObj::rational& angle)
{
	LOBJ_CHECK(thumbnail != nullptr);
	LOBJ_CHECK(angle == LObj::rational(90) || angle == LObj::rational(180) || angle == LObj::rational(270));
	const LObj::CPtr<ICompoundCoordinatesConverter> converter = CreateConverter();
	LOBJ_CHECK(converter != nullptr);
	// RotateImage has to come before ConvertRegion: it is given the converter that then carries
	// the region through the same turn.
	const LObj::CPtr<IImage> rotated =
	    RotateImage(thumbnail->GetImage(), angle, CColorValue(0xFF000000, 0, 0), converter.Ptr());
	LOBJ_CHECK(rotated != nullptr);
	const LObj::CPtr<IRegion> region = thumbnail->GetRegionOfSignal()->Duplicate();
	converter->ConvertRegion(region.Ptr(), false);
	return LObj::CPtr<const CThumbnailImage>(new CThumbnailImage(LObj::CPtr<const IImage>(rotated.Ptr()),
	                                                             LObj::CPtr<const IRegion>(region.Ptr())));
}

// Averages aligned thumbnails into one frame that starts at the common origin and is as wide and
// as high as the largest of them. Parts shifted outside the frame are cut off.
LObj::CPtr<const CThumbnailImage>
CThumbnailImageProcessor::MergeThumbnails(const LObj::CArray<CAlignedImageThumbnail>& thumbnails)
{
	const int count = thumbnails.Size();
	LOBJ_CHECK(count >= 2);
	LObj::CSize size;
	for (const CAlignedImageThumbnail& entry : thumbnails) {
		LOBJ_CHECK(entry.Thumbnail != nullptr);
		const LObj::CSize entrySize = sizeOf(entry.Thumbnail->GetImage());
		size.cx = std::max(size.cx, entrySize.cx);
		size.cy = std::max(size.cy, entrySize.cy);
	}
	LOBJ_CHECK(size.cx > 0 && size.cy > 0);

	// Sums of every thumbnail's pixels at their place in the frame; a thumbnail adds 0 where it does
	// not reach.
	LObj::CArray<int> sums;
	sums.SetSize(size.cx * size.cy);
	for (const CAlignedImageThumbnail& entry : thumbnails) {
		const IImage* image = entry.Thumbnail->GetImage();
		const IGrayImageReader* reader = grayReaderOf(image);
		const LObj::CSize entrySize = sizeOf(image);
		// The ranges keep both the source and the target inside their bounds. In a frame 70 wide,
		// a thumbnail 70 wide with shift -3 gives its columns 3..70, and with shift 5 its columns
		// 0..65.
		const int firstX = std::max(0, -entry.Shift.x);
		const int lastX = std::min(entrySize.cx, size.cx - entry.Shift.x);
		for (int y = std::max(0, -entry.Shift.y); y < std::min(entrySize.cy, size.cy - entry.Shift.y); y++) {
			const uint8_t* row = reader->GetLine(y);
			int* out = sums.GetPtr() + (y + entry.Shift.y) * size.cx;
			for (int x = firstX; x < lastX; x++) {
				out[x + entry.Shift.x] += row[x];
			}
			reader->ReleaseLine(y);
		}
	}

	const LObj::CPtr<IImage> merged = createImageServices()->CreateGrayImage(
	    size.cx, size.cy, resolutionOf(thumbnails[0].Thumbnail->GetImage()), 4);
	LOBJ_CHECK(merged != nullptr);
	auto* writer = dynamic_cast<IGrayImageWriter*>(merged->GetWriter());
	LOBJ_CHECK(writer != nullptr);
	for (int y = 0; y < size.cy; y++) {
		uint8_t* row = writer->GetLineBuffer(y);
		const int* rowSums = &sums[y * size.cx];
		for (int x = 0; x < size.cx; x++) {
			// The divisor is the number of all thumbnails, also where some do not reach, so badly
			// covered borders come out darker: 200 and 100 from two of three thumbnails give 100.
			row[x] = static_cast<uint8_t>(getAveragedGrayValue(rowSums[x], count));
		}
		writer->CommitLine(y);
	}
	const LObj::CPtr<const IImage> image(merged.Ptr());
	return LObj::CPtr<const CThumbnailImage>(new CThumbnailImage(image, CreateRegionOfSignal(image.Ptr())));
}

// Mode 0 compares the thumbnails where they lie, mode 1 may align them on micro thumbnails, and
// other modes align at full size. The measures are always taken at full size. Besides the
// confidence, the caller gets the shift and both measures.
double CThumbnailImageProcessor::GetMatchConfidence(const CThumbnailImage* a, const CThumbnailImage* b,
                                                    int mode, LObj::CPoint& shift, double& correlation,
                                                    double& overlap)
{
	LOBJ_CHECK(a != nullptr && b != nullptr);
	// findThumbnailsAlignment reads the mode from this member, so it has to be set first.
	alignmentMode = mode;
	shift = mode != 0 ? findThumbnailsAlignment(a, b) : LObj::CPoint(0, 0);
	calculateCorrelations(a, b, shift, correlation, overlap);
	return calculateConfidence(correlation, overlap);
}

// The caches are keyed by plain addresses. Holding a reference keeps a thumbnail from being freed
// and its address from being reused by another, which would then be served the wrong cached data.
void CThumbnailImageProcessor::keepThumbnail(const CThumbnailImage* thumbnail)
{
	if (!thumbnails.Has(thumbnail)) {
		thumbnails.Set(thumbnail, LObj::CPtr<const CThumbnailImage>(thumbnail));
	}
}

const IImage* CThumbnailImageProcessor::getMicroThumbnail(const CThumbnailImage* thumbnail)
{
	if (const LObj::CPtr<const IImage>* cached = microThumbnails.Lookup(thumbnail)) {
		return cached->Ptr();
	}
	// The micro thumbnail is made before anything is stored, so a failure leaves no half-filled
	// entry.
	LObj::CPtr<const IImage> micro = createMicroThumbnail(thumbnail->GetImage());
	keepThumbnail(thumbnail);
	return microThumbnails.Set(thumbnail, std::move(micro)).Ptr();
}

LObj::CPtr<const IImage> CThumbnailImageProcessor::createMicroThumbnail(const IImage* image) const
{
	LOBJ_CHECK(image->GetFormat() == IF_Gray);
	const LObj::CSize size = sizeOf(image);
	const LObj::CSize microSize(std::max(1, Round(microThumbnailScale * size.cx)),
	                            std::max(1, Round(microThumbnailScale * size.cy)));
	const int resolution = std::max(1, Round(microThumbnailScale * resolutionOf(image)));
	// Smoothing before the reduction removes detail the small image cannot hold and would
	// otherwise show as false patterns; the smaller the scale, the stronger the smoothing.
	const LObj::CPtr<IImage> smoothed = SmoothByGauss(image, 0.5 / microThumbnailScale, nullptr);
	const LObj::CPtr<IImage> micro =
	    StretchImage(smoothed.Ptr(), microSize, resolution, resolution, SM_Default, nullptr);
	LOBJ_CHECK(micro != nullptr);
	return LObj::CPtr<const IImage>(micro.Ptr());
}

// One performer per size is kept and serves both the forward and the inverse transform.
IFFTTwoDim<float>* CThumbnailImageProcessor::getFftPerformer(const LObj::CSize& size)
{
	if (const LObj::CPtr<IFFTTwoDim<float>>* cached = fftPerformers.Lookup(size)) {
		return cached->Ptr();
	}
	LObj::CPtr<IFFTTwoDim<float>> performer = GetTwoDimensionalFloatFFT(size.cx, size.cy, FFT_UseIpp);
	LOBJ_CHECK(performer != nullptr);
	return fftPerformers.Set(size, std::move(performer)).Ptr();
}

const CThumbnailImageProcessor::CSpectrum*
CThumbnailImageProcessor::getPaddedImageForAlignmentFourier(const CThumbnailImage* thumbnail,
                                                            const IImage* image, const LObj::CSize& fftSize)
{
	// The size belongs to the key because it depends on the partner: one thumbnail may need
	// spectra of several sizes.
	const CSpectrumKey key(image, fftSize);
	if (const LObj::CPtr<const CSpectrum>* cached = spectra.Lookup(key)) {
		return cached->Ptr();
	}
	C2DMatrix<float> padded(fftSize.cx, fftSize.cy);
	padDataWithZeros(image, padded);
	// The spectrum of real data is symmetric, so fftSize.cy / 2 + 1 rows are enough: 128 × 128
	// pixels give 128 × 65 complex values. The row strides below are in bytes, 4 for a float and 8
	// for a complex number.
	LObj::CPtr<CSpectrum> spectrum(new CSpectrum(fftSize.cx, fftSize.cy / 2 + 1));
	getFftPerformer(fftSize)->FFTFwdRToCPack(padded.GetPtr(), 4 * fftSize.cx, spectrum->GetPtr(),
	                                         8 * fftSize.cx);
	keepThumbnail(thumbnail);
	return spectra.Set(key, LObj::CPtr<const CSpectrum>(spectrum.Ptr())).Ptr();
}

// Returns the shift d at which a's pixels p + d best match b's pixels p, by way of the spectra of
// both zero-padded images.
LObj::CPoint CThumbnailImageProcessor::findThumbnailsAlignment(const CThumbnailImage* a,
                                                               const CThumbnailImage* b)
{
	const auto largestSide = [](const IImage* image) {
		const LObj::CSize size = sizeOf(image);
		return std::max(size.cx, size.cy);
	};
	// One large thumbnail is enough to switch both to micro size, since the two images must share
	// one scale to be correlated.
	const bool useMicroThumbnails =
	    alignmentMode == 1 && (largestSide(a->GetImage()) > microThumbnailThreshold ||
	                           largestSide(b->GetImage()) > microThumbnailThreshold);
	const IImage* imageA = useMicroThumbnails ? getMicroThumbnail(a) : a->GetImage();
	const IImage* imageB = useMicroThumbnails ? getMicroThumbnail(b) : b->GetImage();

	const LObj::CSize sizeA = sizeOf(imageA);
	const LObj::CSize sizeB = sizeOf(imageB);
	const int width = std::max(sizeA.cx, sizeB.cx);
	const int height = std::max(sizeA.cy, sizeB.cy);
	const int marginX = getMarginSize(width);
	const int marginY = getMarginSize(height);
	// The size covers the larger image plus the margin, so within the searched range the cyclic
	// correlation does not wrap one image onto the other's far side.
	const LObj::CSize fftSize(getEnvelopingSize(width + marginX), getEnvelopingSize(height + marginY));

	// Both pointers refer to objects held by the cache, so storing the second spectrum does not
	// invalidate the first.
	const CSpectrum* spectrumA = getPaddedImageForAlignmentFourier(a, imageA, fftSize);
	const CSpectrum* spectrumB = getPaddedImageForAlignmentFourier(b, imageB, fftSize);
	LOBJ_CHECK(spectrumA->Width() == fftSize.cx && spectrumA->Height() == fftSize.cy / 2 + 1);
	LOBJ_CHECK(spectrumB->Width() == spectrumA->Width() && spectrumB->Height() == spectrumA->Height());

	// The cross-power spectrum Fa · conj(Fb), unnormalised: its inverse is the correlation surface
	// C(d) = Σ A(p + d) · B(p) over the cyclic padded grid.
	const int spectrumSize = spectrumA->Width() * spectrumA->Height();
	LObj::CArray<CComplex<float>> crossPower;
	crossPower.SetSize(spectrumSize);
	const CComplex<float>* fa = spectrumA->GetPtr();
	const CComplex<float>* fb = spectrumB->GetPtr();
	CComplex<float>* product = crossPower.GetPtr();
	for (int i = 0; i < spectrumSize; i++) {
		product[i].Re = fa[i].Re * fb[i].Re + fa[i].Im * fb[i].Im;
		product[i].Im = fa[i].Im * fb[i].Re - fa[i].Re * fb[i].Im;
	}
	C2DMatrix<float> surface(fftSize.cx, fftSize.cy);
	getFftPerformer(fftSize)->FFTInvCPackToR(product, 8 * fftSize.cx, surface.GetPtr(), 4 * fftSize.cx);

	const CFPoint peak = FindMaximumCorrelationPosition(surface, marginX, marginY);
	// A peak found on micro thumbnails is scaled back to full pixels: at a scale of 1/4 a peak at
	// 3.5 means a shift of 14. This is where the fraction of the peak counts most.
	const double scale = useMicroThumbnails ? microThumbnailScale : 1.0;
	return {Round(peak.x / scale), Round(peak.y / scale)};
}

CFPoint CThumbnailImageProcessor::FindMaximumCorrelationPosition(const C2DMatrix<float>& surface, int marginX,
                                                                 int marginY)
{
	const int width = surface.Width();
	const int height = surface.Height();
	LOBJ_CHECK(marginX >= 0 && marginY >= 0 && marginX < width && marginY < height);
	// Negative shifts lie at the far end of the cyclic surface: with a width of 128, x = -3 is
	// read from column 125.
	const auto at = [&](int x, int y) {
		return static_cast<double>(surface(x < 0 ? x + width : x % width, y < 0 ? y + height : y % height));
	};

	// The first maximum in scan order (x outer, y inner, both ascending) wins.
	double best = -DBL_MAX;
	int peakX = 0;
	int peakY = 0;
	for (int x = -marginX; x <= marginX; x++) {
		for (int y = -marginY; y <= marginY; y++) {
			const double value = at(x, y);
			if (value > best) {
				best = value;
				peakX = x;
				peakY = y;
			}
		}
	}
	CFPoint result(peakX, peakY);
	// At the rim of the searched range the true maximum may lie outside, so the whole-pixel
	// position is returned without a fit.
	if (peakX == -marginX || peakX == marginX || peakY == -marginY || peakY == marginY) {
		return result;
	}

	// Least-squares quadratic a x² + 2b xy + c y² + d x + e y + g over the 3 × 3 neighbourhood, from
	// the moments of its values.
	double moments[6] = {};
	for (int i = -1; i <= 1; i++) {
		for (int j = -1; j <= 1; j++) {
			const double value = at(peakX + i, peakY + j);
			moments[0] += value * i * i;
			moments[1] += value * 2 * i * j;
			moments[2] += value * j * j;
			moments[3] += value * i;
			moments[4] += value * j;
			moments[5] += value;
		}
	}
	// The divisors follow from the grid: over the 9 points the squares of i sum to 6 and the
	// products i²j² to 4. The first moment is then 6a + 4c + 6g and the last 6a + 6c + 9g, so half
	// the one less a third of the other leaves a.
	const double a = moments[0] / 2 - moments[5] / 3;
	const double b = moments[1] / 16;
	const double c = moments[2] / 2 - moments[5] / 3;
	const double d = moments[3] / 6;
	const double e = moments[4] / 6;
	CFPoint offset;
	// A fitted peak a pixel or more away contradicts the maximum found on the grid, so the
	// whole-pixel position is kept then.
	if (findInterpolatedMaximumPosition(a, b, c, d, e, offset) && std::abs(offset.x) < 1 &&
	    std::abs(offset.y) < 1) {
		result.x += offset.x;
		result.y += offset.y;
	}
	return result;
}

// Correlation is taken over the pixels where both signal regions meet; overlap is the area of
// their intersection divided by that of their union, so 300 shared pixels out of 400 give 0.75.
void CThumbnailImageProcessor::calculateCorrelations(const CThumbnailImage* a, const CThumbnailImage* b,
                                                     const LObj::CPoint& shift, double& correlation,
                                                     double& overlap)
{
	// Both thumbnails in one frame: a at aOffset, b at bOffset, so that a's pixel p + shift and b's
	// pixel p meet.
	const LObj::CPoint aOffset(std::max(0, -shift.x), std::max(0, -shift.y));
	// On each axis at most one offset is not 0, so no coordinate becomes negative. A shift of (5,
	// -2) moves a down by 2 and b right by 5.
	const LObj::CPoint bOffset(std::max(0, shift.x), std::max(0, shift.y));
	const LObj::CSize sizeA = sizeOf(a->GetImage());
	const LObj::CSize sizeB = sizeOf(b->GetImage());
	const int frameHeight = std::max(sizeA.cy + aOffset.y, sizeB.cy + bOffset.y);

	const LObj::CPtr<IRegion> unionRegion = getUnionRegion(a, aOffset, b, bOffset);
	const LObj::CPtr<IRegion> intersection = getIntersectionRegion(a, aOffset, b, bOffset);
	const IGrayImageReader* readerA = grayReaderOf(a->GetImage());
	const IGrayImageReader* readerB = grayReaderOf(b->GetImage());

	// Uncentred sums: the correlation is the cosine between the two pixel vectors.
	double sumAA = 0;
	double sumBB = 0;
	double sumAB = 0;
	for (int y = 0; y < frameHeight; y++) {
		const CRleStroke* run = intersection->GetLine(y);
		const int yA = y - aOffset.y;
		const int yB = y - bOffset.y;
		// Rows without common signal, or beyond either image, add nothing; leaving here also means
		// no line is fetched that would have to be released.
		if (run->IsSentinel() || yA < 0 || yA >= sizeA.cy || yB < 0 || yB >= sizeB.cy) {
			continue;
		}
		const uint8_t* rowA = readerA->GetLine(yA);
		const uint8_t* rowB = readerB->GetLine(yB);
		for (; !run->IsSentinel(); run++) {
			// Runs are in frame coordinates with an exclusive end; they are clipped to both images
			// before the offsets are taken off, so the row reads stay in bounds.
			const int start = std::max<int>({run->Start, aOffset.x, bOffset.x});
			const int end = std::min<int>({run->End, sizeA.cx + aOffset.x, sizeB.cx + bOffset.x});
			for (int x = start; x < end; x++) {
				const int u = rowA[x - aOffset.x];
				const int v = rowB[x - bOffset.x];
				sumAA += u * u;
				sumBB += v * v;
				sumAB += u * v;
			}
		}
		readerA->ReleaseLine(yA);
		readerB->ReleaseLine(yB);
	}
	const int64_t intersectionArea = intersection->GetArea();
	const int64_t unionArea = unionRegion->GetArea();
	// The cosine ignores a constant factor in brightness: pixels 10, 20 against 20, 40 give 1000 /
	// √(500 · 2000) = 1. Without common area, or with only black pixels on one side, it is set to
	// 0 to avoid dividing by zero.
	correlation = intersectionArea > 0 && sumAA > 0 && sumBB > 0 ? sumAB / std::sqrt(sumAA * sumBB) : 0;
	overlap = unionArea > 0 ? static_cast<double>(intersectionArea) / static_cast<double>(unionArea) : 0;
}

void CThumbnailImageProcessor::ClearCacheForImage(const CThumbnailImage* thumbnail)
{
	LOBJ_CHECK(thumbnail != nullptr);
	// A spectrum is stored only after a performer of its size, so the performers' sizes cover
	// every key this thumbnail can have. The performers themselves stay.
	for (const auto& [size, performer] : fftPerformers) {
		spectra.Delete(CSpectrumKey(thumbnail->GetImage(), size));
		if (const LObj::CPtr<const IImage>* micro = microThumbnails.Lookup(thumbnail)) {
			spectra.Delete(CSpectrumKey(micro->Ptr(), size));
		}
	}
	// The micro thumbnail goes after the loop, which needs its address to find its spectra. The
	// thumbnail's own reference goes last, as it may be the one that keeps the object alive.
	microThumbnails.Delete(thumbnail);
	thumbnails.Delete(thumbnail);
}

// Also drops the FFT performers, so the next match builds them again. The references to the
// thumbnails are released after the entries keyed by their addresses.
void CThumbnailImageProcessor::ClearAllCache()
{
	fftPerformers.DeleteAll();
	spectra.DeleteAll();
	microThumbnails.DeleteAll();
	thumbnails.DeleteAll();
}

} // namespace Image
