#pragma once
// 77 landmark points of the largest face of an image ("Image.Analysis.FaceAlignment"), found by the
// active-shape-model library "Image.Library.STASM", which is loaded on the first call.

#include <Image/Image.h>
#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

class IFaceAlignment : public virtual LObj::IObject
{
public:
	// True with exactly 77 points in image coordinates when a face is found; false with no points
	// otherwise. A missing library raises ERR_IMAGE_ANALYSIS_STASM_NOT_FOUND, on every call until
	// it is there. One call at a time.
	virtual bool FindStasmLandmarks(const IImage* image, LObj::CArray<CFPoint>& points) = 0;
	~IFaceAlignment() override = default;
};

} // namespace Image
