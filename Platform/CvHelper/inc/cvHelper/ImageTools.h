#pragma once
// The cascade classifier, the colour converter and the helper kinds that are created and released
// only.

#include <cvHelper/Records.h>

#include <cstdint>

namespace cvHelper {

struct CCascadeParams
{
	double scaleFactor;
	int32_t minNeighbours;
	CSize minSize;
	CSize maxSize; // (0, 0): no limit
};

struct CCascadeRect
{
	int32_t x;
	int32_t y;
	int32_t width;
	int32_t height;
};

class ICascadeClassifier
{
public:
	virtual ~ICascadeClassifier() = default;
	// A cascade file by its 8-bit path; false when it is missing or cannot be parsed.
	virtual bool Load(const char* path) = 0;
	virtual void Detect(const CImageView* image, const CCascadeParams& params) = 0;
	virtual int GetResultCount() const = 0;
	virtual CCascadeRect GetResult(int index) const = 0;
};

// An 8-bit colour image: width × height pixels of three bytes (red, green, blue), rows contiguous.
struct CColorImageView
{
	static constexpr int32_t ThreeBytesPerPixel = 2;

	int32_t width;
	int32_t height;
	uint8_t* data;
	int32_t format; // ThreeBytesPerPixel
};

class ICvColorConverter
{
public:
	static constexpr int RgbToLab = 0;
	static constexpr int RgbToHsv = 4;

	virtual ~ICvColorConverter() = default;
	// Converts source into destination (of the same size) by the conversion code.
	virtual void Convert(const CColorImageView& source, const CColorImageView& destination, int code) = 0;
};

class IContourExtractor
{
public:
	virtual ~IContourExtractor() = default;
};

class ICvMedianBlur
{
public:
	virtual ~ICvMedianBlur() = default;
};

class ICvCanny
{
public:
	virtual ~ICvCanny() = default;
};

class ICvPerspectiveTransform
{
public:
	virtual ~ICvPerspectiveTransform() = default;
};

namespace ScreenshotAnalysis {

class ICvRoughScreenshotFilter
{
public:
	virtual ~ICvRoughScreenshotFilter() = default;
};

} // namespace ScreenshotAnalysis

} // namespace cvHelper
