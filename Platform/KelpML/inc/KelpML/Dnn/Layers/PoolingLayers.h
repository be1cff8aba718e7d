#pragma once
// Pooling over height and width, per channel (depth and channels of a pixel are pooled alike).
// Windows of filter height x width move by the strides over the input padded by the paddings;
// output side = (input + 2 x padding - filter) / stride + 1. Padded positions take no part: the
// maximum is over the window's input pixels, the mean divides by their count. As many outputs as
// inputs. The global forms pool each object's whole height x width into one pixel.

#include <KelpML/Dnn/BaseLayer.h>

namespace KelpML {

class CPoolingLayer : public CBaseLayer
{
public:
	int GetFilterHeight() const { return filterHeight; }
	void SetFilterHeight(int value);
	int GetFilterWidth() const { return filterWidth; }
	void SetFilterWidth(int value);
	int GetStrideHeight() const { return strideHeight; }
	void SetStrideHeight(int value);
	int GetStrideWidth() const { return strideWidth; }
	void SetStrideWidth(int value);
	int GetPaddingHeight() const { return paddingHeight; }
	void SetPaddingHeight(int value);
	int GetPaddingWidth() const { return paddingWidth; }
	void SetPaddingWidth(int value);

	int GetOutputCount() const override { return GetInputCount(); }
	double GetMultiplyAdds() const override;
	void Serialize(LObj::CArchive& archive) override;

protected:
	CPoolingLayer(IMathEngine& engine, const char* name, bool isMax);
	void Reshape() override;
	void RunOnce() override;

private:
	bool isMax;
	int filterHeight = 1;
	int filterWidth = 1;
	int strideHeight = 1;
	int strideWidth = 1;
	int paddingHeight = 0;
	int paddingWidth = 0;
};

class CMaxPoolingLayer : public CPoolingLayer
{
public:
	explicit CMaxPoolingLayer(IMathEngine& engine, const char* name = "CMaxPoolingLayer");
};

class CMeanPoolingLayer : public CPoolingLayer
{
public:
	explicit CMeanPoolingLayer(IMathEngine& engine, const char* name = "CMeanPoolingLayer");
};

class CGlobalPoolingLayer : public CBaseLayer
{
public:
	int GetOutputCount() const override { return GetInputCount(); }

protected:
	CGlobalPoolingLayer(IMathEngine& engine, const char* name, bool isMax);
	void Reshape() override;
	void RunOnce() override;

private:
	bool isMax;
};

class CGlobalMaxPoolingLayer : public CGlobalPoolingLayer
{
public:
	explicit CGlobalMaxPoolingLayer(IMathEngine& engine, const char* name = "CGlobalMaxPoolingLayer");
};

class CGlobalMeanPoolingLayer : public CGlobalPoolingLayer
{
public:
	explicit CGlobalMeanPoolingLayer(IMathEngine& engine, const char* name = "CGlobalMeanPoolingLayer");
};

} // namespace KelpML
