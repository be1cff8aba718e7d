#pragma once
// Upsampling of height and width by whole factors. Nearest: output (y, x) = input (y / factor,
// x / factor) rounded down. Bilinear: half-pixel centres, output sample i reads input position
// (i + 0.5) / factor - 0.5, clamped to the border. As many outputs as inputs.

#include <KelpML/Dnn/BaseLayer.h>

namespace KelpML {

enum TUpsamplingMode
{
	UM_Nearest = 0,
	UM_Bilinear = 1,
};

class CUpsampling2DLayer : public CBaseLayer
{
public:
	explicit CUpsampling2DLayer(IMathEngine& engine, const char* name = "CUpsampling2DLayer");

	int GetHeightCopyCount() const { return heightCopyCount; }
	void SetHeightCopyCount(int value);
	int GetWidthCopyCount() const { return widthCopyCount; }
	void SetWidthCopyCount(int value);
	TUpsamplingMode GetMode() const { return mode; }
	void SetMode(TUpsamplingMode value);

	int GetOutputCount() const override { return GetInputCount(); }
	void Serialize(LObj::CArchive& archive) override;

protected:
	void Reshape() override;
	void RunOnce() override;

private:
	int heightCopyCount = 2;
	int widthCopyCount = 2;
	TUpsamplingMode mode = UM_Nearest;
	LObj::CArray<float> buffer;
};

} // namespace KelpML
