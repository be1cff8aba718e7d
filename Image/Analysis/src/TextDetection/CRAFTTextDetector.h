#pragma once
// The CRAFT text detector: stretches the image to the network's input size, runs the CRAFT network
// ("CRAFTdistilated.cnnmodel": region and affinity score maps), turns the maps into CRAFT text
// objects and maps them back to the image. Immutable: one detector may serve several threads, each
// call on the calling thread's own copy of the network.

#include "CRAFTDetectorParams.h"

#include <Image/TextDetector.h>

#include <LObj/Strings.h>
#include <LObj/Values.h>

#include <cstdint>

namespace Image {

class CCRAFTMetaparams;

class CCRAFTDetector : public ITextDetector
{
public:
	static const wchar_t* const CRAFTPatternFilename;
	// The network input holds at most this squared pixels.
	static constexpr int MaxImageAreaSqrt = 2048;
	// The longest input side.
	static constexpr int32_t MaxInputSide = 32512;

	// Parameters that fail checkParams are the internal error.
	explicit CCRAFTDetector(const CCRAFTDetectorParams& params);

	// A null image is the internal error; an image with a side below the network's size alignment
	// gives an empty list without running the network.
	LObj::CPtr<IDetectedObjects> DetectText(const IImage* image) override;

private:
	CCRAFTDetectorParams params;

	// The thresholds lie in [0, 1] and the smallest word area is not negative.
	bool checkParams(const CCRAFTDetectorParams& params) const;
	// The image scaled and each side rounded to the nearest multiple of the size alignment (halves
	// up), at most 32512; a side that comes to 0 is the internal error.
	LObj::CSize calcImageSize(LObj::CSize imageSize, const CCRAFTMetaparams* metaparams,
	                          LObj::rational scale) const;
	// Objects with a side of length zero removed, the others kept in their order.
	static void removeDegenerateObjects(IDetectedObjects& objects);
	// Central polylines without repeated neighbouring points; an object whose polyline changes is
	// replaced by a new one with its quadrangle and quality. Every object must be a CRAFT text object
	// with a central polyline.
	static void cleanCentralLines(IDetectedObjects& objects);

	friend class CCRAFTDetectorTestAccess;
};

} // namespace Image
