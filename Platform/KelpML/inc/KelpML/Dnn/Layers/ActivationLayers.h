#pragma once
// Element-wise activations: each output has the shape of its input. As many outputs as inputs.

#include <KelpML/Dnn/BaseLayer.h>

namespace KelpML {

class CActivationLayer : public CBaseLayer
{
public:
	int GetOutputCount() const override { return GetInputCount(); }

protected:
	using CBaseLayer::CBaseLayer;
	void Reshape() override;
	void RunOnce() override;
	virtual void apply(const float* input, float* output, int count) const = 0;
};

// max(x, 0), and at most the upper threshold when that is above 0.
class CReLULayer : public CActivationLayer
{
public:
	explicit CReLULayer(IMathEngine& engine, const char* name = "CReLULayer");
	float GetUpperThreshold() const { return upperThreshold; }
	void SetUpperThreshold(float value);
	void Serialize(LObj::CArchive& archive) override;

protected:
	void apply(const float* input, float* output, int count) const override;

private:
	float upperThreshold = 0;
};

// x for x > 0, alpha x otherwise.
class CLeakyReLULayer : public CActivationLayer
{
public:
	explicit CLeakyReLULayer(IMathEngine& engine, const char* name = "CLeakyReLULayer");
	float GetAlpha() const { return alpha; }
	void SetAlpha(float value) { alpha = value; }
	void Serialize(LObj::CArchive& archive) override;

protected:
	void apply(const float* input, float* output, int count) const override;

private:
	float alpha = 0.01f;
};

// 1 / (1 + exp(-x)).
class CSigmoidLayer : public CActivationLayer
{
public:
	explicit CSigmoidLayer(IMathEngine& engine, const char* name = "CSigmoidLayer");

protected:
	void apply(const float* input, float* output, int count) const override;
};

class CTanhLayer : public CActivationLayer
{
public:
	explicit CTanhLayer(IMathEngine& engine, const char* name = "CTanhLayer");

protected:
	void apply(const float* input, float* output, int count) const override;
};

// x x min(max(x + 3, 0), 6) / 6.
class CHSwishLayer : public CActivationLayer
{
public:
	explicit CHSwishLayer(IMathEngine& engine, const char* name = "CHSwishLayer");

protected:
	void apply(const float* input, float* output, int count) const override;
};

} // namespace KelpML
