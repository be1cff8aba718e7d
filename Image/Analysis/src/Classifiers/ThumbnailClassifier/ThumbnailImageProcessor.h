#pragma once
// Page thumbnails and their comparison: a black-and-white page becomes a small gray thumbnail (black
// ink bright, paper 0) with its region of signal (the brightest pixels); two thumbnails are aligned by
// a cross-correlation computed with 2-D FFTs and scored by a confidence in 0..1 built from their
// normalised correlation and the overlap of their regions of signal.

#include <Image/Image.h>
#include <Image/Region.h>
#include <Image/ThumbnailsCreateParams.h>

#include <FFT.h>

#include <LObj/Array.h>
#include <LObj/DoubleKey.h>
#include <LObj/Map.h>
#include <LObj/Object.h>
#include <LObj/Rational.h>
#include <LObj/Values.h>

#include <cstddef>
#include <utility>

namespace Image {

// A gray thumbnail (0..255) and the pixels that carry its signal, in thumbnail coordinates. Never
// changed once made; its address identifies it in the processor's caches.
class CThumbnailImage : public virtual LObj::IObject
{
public:
	CThumbnailImage() = default;
	CThumbnailImage(LObj::CPtr<const IImage> image, LObj::CPtr<const IRegion> regionOfSignal)
	    : image(std::move(image)), regionOfSignal(std::move(regionOfSignal))
	{
	}

	const IImage* GetImage() const { return image.Ptr(); }
	const IRegion* GetRegionOfSignal() const { return regionOfSignal.Ptr(); }

	// Version 1: the image and the region in the image services' archive forms. Only an empty
	// thumbnail, made for it, reads itself.
	void Serialize(LObj::CArchive& archive) override;
	void Store(LObj::CArchive& archive) const;

private:
	LObj::CPtr<const IImage> image;
	LObj::CPtr<const IRegion> regionOfSignal;
};

// A row-major matrix of values: element (x, y) is Values[y * Width + x].
template <class T> class C2DMatrix : public virtual LObj::IObject
{
public:
	C2DMatrix(int width, int height) : width(width), height(height) { values.SetSize(width * height); }

	int Width() const { return width; }
	int Height() const { return height; }
	T* GetPtr() { return values.GetPtr(); }
	const T* GetPtr() const { return values.GetPtr(); }
	T& operator()(int x, int y) { return values[y * width + x]; }
	const T& operator()(int x, int y) const { return values[y * width + x]; }

private:
	LObj::CArray<T> values;
	int width;
	int height;
};

class CThumbnailImageProcessor : public virtual LObj::IObject
{
public:
	// A thumbnail placed in a common frame: its pixel (x, y) lies at (x + Shift.x, y + Shift.y).
	struct CAlignedImageThumbnail
	{
		LObj::CPtr<const CThumbnailImage> Thumbnail;
		LObj::CPoint Shift;
	};

	// Width and height at least 10, resolution at least 3.
	explicit CThumbnailImageProcessor(const CThumbnailsCreateParams& params);

	const CThumbnailsCreateParams& GetParams() const { return params; }

	// To nearest, halves away from zero (0.5 added or subtracted, then truncated), as the patterns
	// trained with this processor were made.
	static int Round(double value) { return static_cast<int>(value >= 0 ? value + 0.5 : value - 0.5); }

	// The thumbnail of a black-and-white page.
	LObj::CPtr<const CThumbnailImage> CreateImageThumbnail(const IImage* page) const;
	// The pixels at or above the level that keeps 95 % of the gray image's brightness, closed by a
	// grow of 3 and a shrink of 2.
	static LObj::CPtr<const IRegion> CreateRegionOfSignal(const IImage* grayImage);
	// Turned by 90, 180 or 270 degrees.
	static LObj::CPtr<const CThumbnailImage> RotateThumbnail(const CThumbnailImage* thumbnail,
	                                                         const LObj::rational& angle);
	// The rounded mean of at least two aligned thumbnails (0 where a thumbnail does not reach).
	static LObj::CPtr<const CThumbnailImage>
	MergeThumbnails(const LObj::CArray<CAlignedImageThumbnail>& thumbnails);

	// How well b matches a: alignment mode 0 compares them as they lie, 1 aligns large thumbnails
	// through their micro thumbnails, any other aligns the thumbnails themselves. `shift` receives s
	// such that a's pixel p + s matches b's pixel p.
	double GetMatchConfidence(const CThumbnailImage* a, const CThumbnailImage* b, int alignmentMode,
	                          LObj::CPoint& shift, double& correlation, double& overlap);

	// Drops what is cached for the thumbnail, and the processor's reference to it.
	void ClearCacheForImage(const CThumbnailImage* thumbnail);
	void ClearAllCache();

	// The real-valued position of the correlation peak within ±margin of the zero shift (negative
	// shifts wrap around the surface), refined by a quadratic fit when the peak lies inside the window.
	static CFPoint FindMaximumCorrelationPosition(const C2DMatrix<float>& surface, int marginX, int marginY);

	// What is cached, for tests: thumbnails referenced, micro thumbnails, spectra, FFT sizes.
	int CachedThumbnailCount() const { return thumbnails.Size(); }
	int CachedMicroThumbnailCount() const { return microThumbnails.Size(); }
	int CachedSpectrumCount() const { return spectra.Size(); }
	int CachedFftCount() const { return fftPerformers.Size(); }

private:
	using CSpectrum = C2DMatrix<CComplex<float>>;
	// Spectra are keyed by the image that was transformed (a thumbnail's own image or its micro
	// thumbnail), so that a micro-thumbnail spectrum never answers for a full-size one.
	using CSpectrumKey = LObj::CDoubleKey<const IImage*, LObj::CSize>;
	struct CSizeHash
	{
		static size_t HashKey(const LObj::CSize& size) { return LObj::DoubleKeyDetail::HashOf(size); }
		static bool IsEqual(const LObj::CSize& first, const LObj::CSize& second) { return first == second; }
	};

	const double microThumbnailScale = 4.0 / 9.0;
	const int microThumbnailThreshold = 40;
	int alignmentMode = 0;
	const CThumbnailsCreateParams params;
	LObj::CMap<const CThumbnailImage*, LObj::CPtr<const CThumbnailImage>> thumbnails;
	LObj::CMap<const CThumbnailImage*, LObj::CPtr<const IImage>> microThumbnails;
	LObj::CMap<CSpectrumKey, LObj::CPtr<const CSpectrum>> spectra;
	LObj::CMap<LObj::CSize, LObj::CPtr<IFFTTwoDim<float>>, CSizeHash> fftPerformers;

	LObj::CSize getTargetSize(const IImage* page) const;
	void keepThumbnail(const CThumbnailImage* thumbnail);
	const IImage* getMicroThumbnail(const CThumbnailImage* thumbnail);
	LObj::CPtr<const IImage> createMicroThumbnail(const IImage* image) const;
	LObj::CPoint findThumbnailsAlignment(const CThumbnailImage* a, const CThumbnailImage* b);
	IFFTTwoDim<float>* getFftPerformer(const LObj::CSize& size);
	const CSpectrum* getPaddedImageForAlignmentFourier(const CThumbnailImage* thumbnail, const IImage* image,
	                                                   const LObj::CSize& fftSize);
	static void calculateCorrelations(const CThumbnailImage* a, const CThumbnailImage* b,
	                                  const LObj::CPoint& shift, double& correlation, double& overlap);
};

} // namespace Image
