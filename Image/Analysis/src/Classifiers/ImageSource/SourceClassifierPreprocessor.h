#pragma once
// The inputs of the photo/scan network: the whole image squeezed to 224 x 224 (gray for a
// black-and-white image) and ten 32 x 32 patches cut at full resolution around fixed points of a
// 3 x 3 grid: its four inner crossings, the middles of its corner cells, the centre and the middle of
// the top edge cell.

#include <Image/Image.h>

#include <LObj/Matrix.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

using CSourceNetInputs = LObj::CVector<LObj::CPtr<const IImage>, 11>;

class CImageSourceFixedCropPreprocessor
{
public:
	// Element 0 the main image, 1 to 10 the patches.
	CSourceNetInputs Preprocess(const IImage* image) const;

	static LObj::CSize GetMainImageSize() { return {224, 224}; }
	static LObj::CSize GetCropImageSize() { return {32, 32}; }
};

CSourceNetInputs preprocessPatches(const IImage* image);

} // namespace Image
