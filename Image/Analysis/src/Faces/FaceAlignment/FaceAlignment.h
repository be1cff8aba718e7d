#pragma once
// Face landmarks through the active-shape-model library: the wrapper is made, and the library
// loaded and given the haar-cascades folder of the patterns, on the first call that finds it.

#include "StasmWrapper.h"

#include <Image/FaceAlignment.h>

namespace Image {

class CFaceAlignment : public IFaceAlignment
{
public:
	bool FindStasmLandmarks(const IImage* image, LObj::CArray<CFPoint>& points) override;

private:
	LObj::CPtr<CStasmWrapper> wrapper;
};

} // namespace Image
