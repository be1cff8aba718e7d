/*
 * Normalizes each channel with a stored mean and variance, then applies a scale and a bias.
 * Reshape folds these four vectors and epsilon into one multiplier and one addend per channel, and
 * RunOnce uses nothing else. A changed vector or epsilon therefore has an effect only after
 * Reshape has run again.
 */
#include <KelpML/Dnn/Layers/BatchNormalizationLayer.h>

#include "../ArchiveChecks.h"
#include "../CpuMemory.h"
#include "../EigenMaps.h"

#include <cmath>

namespace KelpML {

CBatchNormalizationLayer::CBatchNormalizationLayer(IMathEngine& engine, const char* name)
    : CBaseLayer(engine, name)
{
}

void CBatchNormalizationLayer::SetEpsilon(float value)
{
	LOBJ_CHECK(value >= 0);
	epsilon = value;
	ForceReshape();
}

void CBatchNormalizationLayer::setVector(int index, const LObj::CPtr<CDnnBlob>& blob)
{
	LOBJ_CHECK(blob == nullptr || blob->GetDataType() == CT_Float);
	setParam(index, blob == nullptr ? nullptr : blob->GetCopy());
}

void CBatchNormalizationLayer::Reshape()
{
	CheckShape(!inputDescs.IsEmpty(), L"the layer has no input");
	// One set of multipliers serves all the inputs, so they must agree in channels, though their
	// other dimensions may differ.
	const int channels = inputDescs[0].Channels();
	for (int i = 0; i < inputDescs.Size(); i++) {
		CheckShape(inputDescs[i].GetDataType() == CT_Float, L"the input is not a float blob");
		CheckShape(inputDescs[i].Channels() == channels, L"the inputs differ in channels");
		outputDescs[i] = inputDescs[i];
	}
	// This loop and the one in Serialize rely on the four parameter indexes being consecutive,
	// from ScaleParam to VarianceParam.
	for (int p = ScaleParam; p <= VarianceParam; p++) {
		const LObj::CPtr<CDnnBlob> blob = getParam(p);
		CheckShape(blob != nullptr, L"the scale, bias, mean and variance are not all set");
		CheckShape(blob->GetDataSize() == channels, L"a parameter does not have one value per channel");
	}
	const auto values = [this](int p) {
		return CpuPtr(static_cast<const CDnnBlob&>(*getParam(p)).GetData<float>());
	};
	multipliers.SetSize(channels);
	addends.SetSize(channels);
	for (int c = 0; c < channels; c++) {
		// Rewrites (x - mean) / sqrt(variance + epsilon) x scale + bias as x x multiplier +
		// addend. Scale 2, bias 1, mean 3, variance 4 and epsilon 0 give multiplier 1 and addend
		// -2, so x = 5 yields 3. The addend uses the multiplier before it is rounded to float.
		const double multiplier =
		    values(ScaleParam)[c] / std::sqrt(static_cast<double>(values(VarianceParam)[c]) + epsilon);
		multipliers[c] = static_cast<float>(multiplier);
		addends[c] = static_cast<float>(values(BiasParam)[c] - values(MeanParam)[c] * multiplier);
	}
}

void CBatchNormalizationLayer::RunOnce()
{
	const int channels = multipliers.Size();
	const Eigen::Map<const Eigen::RowVectorXf> multiplier(multipliers.GetPtr(), channels);
	const Eigen::Map<const Eigen::RowVectorXf> addend(addends.GetPtr(), channels);
	for (int i = 0; i < inputBlobs.Size(); i++) {
		// Channels vary fastest in memory, so the blob is viewed as a matrix with one column per
		// channel: 60 values with 3 channels make 20 rows.
		const int rows = inputDescs[i].BlobSize() / channels;
		CRowMatrixMap output(outputData(i), rows, channels);
		output = CConstRowMatrixMap(inputData(i), rows, channels).array().rowwise() * multiplier.array();
		// Works in place on the product written just above, so the two steps cannot be swapped.
		output.rowwise() += addend;
	}
}

void CBatchNormalizationLayer::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	CBaseLayer::Serialize(archive);
	archive.Serialize(epsilon);
	CheckArchive(archive, epsilon >= 0);
	for (int p = ScaleParam; p <= VarianceParam; p++) {
		LObj::CPtr<CDnnBlob> blob = getParam(p);
		SerializeBlob(MathEngine(), archive, blob);
		if (archive.IsLoading()) {
			// A null blob passes, so a layer whose vectors are not set can be loaded; Reshape
			// refuses it later.
			CheckArchive(archive, blob == nullptr || blob->GetDataType() == CT_Float);
			setParam(p, blob);
		}
	}
}

} // namespace KelpML
