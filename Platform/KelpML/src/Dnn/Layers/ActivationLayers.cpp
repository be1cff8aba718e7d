/*
 * Activation layers that map each input element to one output element. The common base checks the
 * inputs, gives each output the shape of its input, and hands each pair of buffers to the virtual
 * apply, so a derived class supplies little more than its formula. The formulas run on Eigen maps
 * laid directly over the blob memory.
 */
#include <KelpML/Dnn/Layers/ActivationLayers.h>

#include "../ArchiveChecks.h"
#include "../EigenMaps.h"

namespace KelpML {

void CActivationLayer::Reshape()
{
	CheckShape(!inputDescs.IsEmpty(), L"the layer has no input");
	for (int i = 0; i < inputDescs.Size(); i++) {
		CheckShape(inputDescs[i].GetDataType() == CT_Float, L"the input is not a float blob");
		// RunOnce relies on this equality, as it passes the size of the input as the length of
		// both buffers.
		outputDescs[i] = inputDescs[i];
	}
}

void CActivationLayer::RunOnce()
{
	for (int i = 0; i < inputBlobs.Size(); i++) {
		apply(inputData(i), outputData(i), inputDescs[i].BlobSize());
	}
}

CReLULayer::CReLULayer(IMathEngine& engine, const char* name) : CActivationLayer(engine, name) {}

void CReLULayer::SetUpperThreshold(float value)
{
	upperThreshold = value;
}

void CReLULayer::apply(const float* input, float* output, int count) const
{
	// A threshold of zero or less means no upper bound. With a threshold of 6, inputs -2, 4 and 9
	// give 0, 4 and 6.
	if (upperThreshold > 0) {
		CArrayMap(output, count) = CConstArrayMap(input, count).max(0.f).min(upperThreshold);
	} else {
		CArrayMap(output, count) = CConstArrayMap(input, count).max(0.f);
	}
}

CLeakyReLULayer::CLeakyReLULayer(IMathEngine& engine, const char* name) : CActivationLayer(engine, name) {}

void CLeakyReLULayer::apply(const float* input, float* output, int count) const
{
	const CConstArrayMap x(input, count);
	// Only elements that are not positive are scaled: with alpha 0.1, -2 becomes -0.2 and 3 stays
	// 3.
	CArrayMap(output, count) = (x > 0.f).select(x, x * alpha);
}

CSigmoidLayer::CSigmoidLayer(IMathEngine& engine, const char* name) : CActivationLayer(engine, name) {}

void CSigmoidLayer::apply(const float* input, float* output, int count) const
{
	CArrayMap(output, count) = 1.f / (1.f + (-CConstArrayMap(input, count)).exp());
}

CTanhLayer::CTanhLayer(IMathEngine& engine, const char* name) : CActivationLayer(engine, name) {}

void CTanhLayer::apply(const float* input, float* output, int count) const
{
	CArrayMap(output, count) = CConstArrayMap(input, count).tanh();
}

CHSwishLayer::CHSwishLayer(IMathEngine& engine, const char* name) : CActivationLayer(engine, name) {}

void CHSwishLayer::apply(const float* input, float* output, int count) const
{
	const CConstArrayMap x(input, count);
	// The result is 0 for x up to -3 and x itself from 3 upwards; between them, x = 1 gives 1 x 4
	// / 6, about 0.67.
	CArrayMap(output, count) = x * (x + 3.f).max(0.f).min(6.f) / 6.f;
}

void CReLULayer::Serialize(LObj::CArchive& archive)
{
	// The same calls serve storing and loading, so their order is the archive layout and must stay
	// as it is.
	archive.SerializeVersion(0);
	CBaseLayer::Serialize(archive);
	archive.Serialize(upperThreshold);
}

void CLeakyReLULayer::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	CBaseLayer::Serialize(archive);
	archive.Serialize(alpha);
}

} // namespace KelpML
