#pragma once
// The text size of a page the engine has as a vector image, from the regions of its text elements
// ("Image.Analysis.VectorImageTextSizeDetector"), answered as "Image.Analysis.VectorImageTextSize".

#include <Image/Region.h>

#include <LObj/Array.h>
#include <LObj/Object.h>

namespace Image {

// Sizes in pixels; -1 when unknown.
class IVectorImageTextSize : public virtual LObj::IObject
{
public:
	virtual void SetMainTextSize(int size) = 0;
	virtual int GetMainTextSize() const = 0;
	virtual void SetMinTextSize(int size) = 0;
	virtual int GetMinTextSize() const = 0;
};

class IVectorImageTextSizeDetector : public virtual LObj::IObject
{
public:
	// The most frequent bounding-box height or width of the regions that can be characters, whichever
	// is more frequent, as both sizes.
	virtual LObj::CPtr<IVectorImageTextSize>
	DetectTextSize(const LObj::CArray<LObj::CPtr<const IRegion>>& regions) const = 0;
};

} // namespace Image
