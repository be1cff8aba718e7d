/*
 * Guards the ranges of the distortion settings in the setters and keeps them in an archive.
 */
#include "CnnDistortionTransformerParams.h"

#include <LObj/Registry.h>

namespace Image {

LOBJ_REGISTER_CLASS(CCnnDistortionTransfromerParams,
                    L"Image.Analysis.CnnDistortionImageTransformerParamsClass");

void CCnnDistortionTransfromerParams::SetDistortionQuantile(double quantile)
{
	LOBJ_CHECK(quantile >= 0 && quantile <= 1);
	distortionQuantile = quantile;
}

void CCnnDistortionTransfromerParams::SetMinCropRate(double rate)
{
	LOBJ_CHECK(rate >= 0 && rate <= 1);
	minCropRate = rate;
}

void CCnnDistortionTransfromerParams::SetAngleGridSize(int size)
{
	LOBJ_CHECK(size >= 1);
	angleGridSize = size;
}

// The same calls store and load, so their order is the format. Loading bypasses the setters; a
// loaded grid size of 0 makes rotateRandomly skip the rotation.
void CCnnDistortionTransfromerParams::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	archive.Serialize(distortionQuantile);
	archive.Serialize(minCropRate);
	archive.Serialize(angleGridSize);
}

} // namespace Image
