#pragma once
// The image generator ("Image.Analysis.BicycleGan"): turns an image into a generated colour image of
// the same size; every call draws new noise.

#include <Image/Image.h>

#include <LObj/Object.h>

namespace Image {

class IBicycleGan : public virtual LObj::IObject
{
public:
	virtual LObj::CPtr<IImage> Generate(const IImage* image) const = 0;
};

} // namespace Image
