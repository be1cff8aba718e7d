#pragma once
// The parameters of the training distortions ("Image.Analysis.CnnDistortionImageTransformerParamsClass"):
// the spread of the random brightness and contrast changes, the least share of the area a random
// crop keeps, and the number of rotation steps in a full turn.
//
// Archive form: small version 0, the quantile and the crop rate (doubles), the grid size (int32).
// Loaded values are taken as they stand.

#include <LObj/Archive.h>
#include <LObj/Object.h>

namespace Image {

class CCnnDistortionTransfromerParams : public virtual LObj::IObject
{
public:
	double GetDistortionQuantile() const { return distortionQuantile; }
	// 0 .. 1: brightness and contrast change by up to that share of 100 per cent.
	void SetDistortionQuantile(double quantile);
	double GetMinCropRate() const { return minCropRate; }
	// 0 .. 1.
	void SetMinCropRate(double rate);
	int GetAngleGridSize() const { return angleGridSize; }
	// At least 1: rotations by multiples of 360 / size degrees.
	void SetAngleGridSize(int size);

	void Serialize(LObj::CArchive& archive) override;

private:
	double distortionQuantile = 0.2;
	double minCropRate = 0.8;
	int32_t angleGridSize = 4;
};

} // namespace Image
