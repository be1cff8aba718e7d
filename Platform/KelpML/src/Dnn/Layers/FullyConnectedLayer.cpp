/*
 * Flattens each input object to a row, multiplies it by a weight matrix with one row per output
 * element and adds optional free terms. The setters store copies of the caller's blobs as layer
 * parameters; Reshape checks them against the element count and the input size, and RunOnce then
 * maps the raw memory as matrices without checking again. Changing the element count leaves the
 * weights as they are, so the two must agree by the next Reshape.
 */
#include <KelpML/Dnn/Layers/FullyConnectedLayer.h>

#include "../ArchiveChecks.h"
#include "../CpuMemory.h"
#include "../EigenMaps.h"

namespace KelpML {

CFullyConnectedLayer::CFullyConnectedLayer(IMathEngine& engine, const char* name) : CBaseLayer(engine, name)
{
}

void CFullyConnectedLayer::SetNumberOfElements(int value)
{
	LOBJ_CHECK(value >= 1);
	numberOfElements = value;
	ForceReshape();
}

void CFullyConnectedLayer::SetWeightsData(const LObj::CPtr<CDnnBlob>& weights)
{
	// Null is accepted and clears the parameter; Reshape then refuses to go on until weights are
	// set. The type is checked because RunOnce reads the blob as floats.
	LOBJ_CHECK(weights == nullptr || weights->GetDataType() == CT_Float);
	setParam(WeightsParam, weights == nullptr ? nullptr : weights->GetCopy());
}

void CFullyConnectedLayer::SetFreeTermData(const LObj::CPtr<CDnnBlob>& freeTerms)
{
	// Null is a lasting choice here: the layer then runs without free terms.
	LOBJ_CHECK(freeTerms == nullptr || freeTerms->GetDataType() == CT_Float);
	setParam(FreeTermParam, freeTerms == nullptr ? nullptr : freeTerms->GetCopy());
}

void CFullyConnectedLayer::Reshape()
{
	CheckShape(!inputDescs.IsEmpty(), L"the layer has no input");
	const LObj::CPtr<const CDnnBlob> weights = GetWeightsData();
	CheckShape(weights != nullptr, L"the weights are not set");
	CheckShape(weights->GetObjectCount() == numberOfElements, L"the weights do not match the element count");
	const LObj::CPtr<const CDnnBlob> freeTerms = GetFreeTermData();
	CheckShape(freeTerms == nullptr || freeTerms->GetDataSize() == numberOfElements,
	           L"the free terms do not match the element count");
	for (int i = 0; i < inputDescs.Size(); i++) {
		const CBlobDesc& input = inputDescs[i];
		CheckShape(input.GetDataType() == CT_Float, L"the input is not a float blob");
		// Only the total size counts, not the dimensions: a 4 x 4 input object with 3 channels
		// fits weights of 48 values per element.
		CheckShape(input.ObjectSize() == weights->GetObjectSize(),
		           L"the input object size does not match the weights");
		CBlobDesc output = input;
		output.SetDimSize(BD_Height, 1);
		output.SetDimSize(BD_Width, 1);
		output.SetDimSize(BD_Depth, 1);
		output.SetDimSize(BD_Channels, numberOfElements);
		outputDescs[i] = output;
	}
}

void CFullyConnectedLayer::RunOnce()
{
	const CDnnBlob& weightsBlob = *GetWeightsData();
	CConstRowMatrixMap weights(CpuPtr(weightsBlob.GetData<float>()), numberOfElements,
	                           weightsBlob.GetObjectSize());
	const LObj::CPtr<const CDnnBlob> freeTerms = GetFreeTermData();
	for (int i = 0; i < inputBlobs.Size(); i++) {
		const int objects = inputDescs[i].ObjectCount();
		CRowMatrixMap output(outputData(i), objects, numberOfElements);
		// Objects x object size times object size x elements gives one output row per object. The
		// product overwrites the output, so the free terms are added afterwards.
		output.noalias() =
		    CConstRowMatrixMap(inputData(i), objects, weightsBlob.GetObjectSize()) * weights.transpose();
		if (freeTerms != nullptr) {
			output.rowwise() +=
			    Eigen::Map<const Eigen::RowVectorXf>(CpuPtr(freeTerms->GetData<float>()), numberOfElements);
		}
	}
}

void CFullyConnectedLayer::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	CBaseLayer::Serialize(archive);
	SerializeAtLeast(archive, numberOfElements, 1);
	// The two locals serve both directions: they start from the current parameters for saving, and
	// after loading they are stored in the layer only below the type check.
	LObj::CPtr<CDnnBlob> weights = getParam(WeightsParam);
	LObj::CPtr<CDnnBlob> freeTerms = getParam(FreeTermParam);
	SerializeBlob(MathEngine(), archive, weights);
	SerializeBlob(MathEngine(), archive, freeTerms);
	if (archive.IsLoading()) {
		CheckArchive(archive, (weights == nullptr || weights->GetDataType() == CT_Float) &&
		                          (freeTerms == nullptr || freeTerms->GetDataType() == CT_Float));
		setParam(WeightsParam, weights);
		setParam(FreeTermParam, freeTerms);
	}
}

// Each output value costs one multiply-add per value of an input object: 2 objects of 48 values
// and 10 elements give 20 * 48 = 960. Sums in double, so that large networks do not overflow an
// int.
double CFullyConnectedLayer::GetMultiplyAdds() const
{
	double work = 0;
	for (int i = 0; i < outputDescs.Size() && i < inputDescs.Size(); i++) {
		work += static_cast<double>(outputDescs[i].BlobSize()) * inputDescs[i].ObjectSize();
	}
	return work;
}

} // namespace KelpML
