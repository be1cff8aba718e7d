/*
 * Computes, for each input object, the product of a sparse weight matrix and that object, plus one
 * free term per output neuron. Weights and free terms are set together, either from a dense layer
 * or by Serialize, and both must be present before Reshape. Reshape checks the sizes that RunOnce
 * then relies on without testing them again.
 */
#include "CnnFullyConnectedSparseLayer.h"

#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <vector>

namespace Image {

namespace {

constexpr const char* layerName = "CnnFullyConnectedSparseLayer";

} // namespace

CCnnFullyConnectedSparseLayer::CCnnFullyConnectedSparseLayer()
    : CBaseLayer(KelpML::GetDefaultCpuMathEngine(), layerName)
{
	// Only a forward pass is implemented here, so learning is switched off in the one constructor
	// that the other delegates to.
	DisableLearning();
}

CCnnFullyConnectedSparseLayer::CCnnFullyConnectedSparseLayer(const KelpML::CFullyConnectedLayer& layer)
    : CCnnFullyConnectedSparseLayer()
{
	const LObj::CPtr<const KelpML::CDnnBlob> dense = layer.GetWeightsData();
	LOBJ_CHECK(dense != nullptr);
	// The weights are copied to plain memory to build the matrix. One blob object is one row: 640
	// values in 10 objects give 10 rows of 640 / 10 = 64 columns.
	std::vector<float> values(dense->GetDataSize());
	dense->CopyTo(values.data());
	const int rows = dense->GetObjectCount();
	weights = new CSparseFloatMatrix(values.data(), rows, dense->GetDataSize() / rows);
	const LObj::CPtr<const KelpML::CDnnBlob> denseFreeTerms = layer.GetFreeTermData();
	if (denseFreeTerms != nullptr) {
		freeTerms = denseFreeTerms->GetCopy();
	} else {
		// Zeros stand in for absent free terms, so RunOnce and Serialize need no special case.
		freeTerms = KelpML::CDnnBlob::CreateVector(MathEngine(), KelpML::CT_Float, rows);
		freeTerms->Clear();
	}
}

void CCnnFullyConnectedSparseLayer::Reshape()
{
	LOBJ_CHECK(inputDescs.Size() == outputDescs.Size());
	LOBJ_CHECK(weights != nullptr && weights->IsCreated());
	CheckShape(!inputDescs.IsEmpty(), L"the layer has no input");
	CheckShape(freeTerms != nullptr && freeTerms->GetDataSize() == weights->GetHeight(),
	           L"the free terms do not match the weights");
	for (int i = 0; i < inputDescs.Size(); i++) {
		const KelpML::CBlobDesc& input = inputDescs[i];
		LOBJ_CHECK(input.BatchLength() == 1 && input.Depth() == 1);
		CheckShape(input.GetDataType() == KelpML::CT_Float, L"the input is not a float blob");
		// The whole object counts, whatever its dimensions: it is multiplied as one flat vector.
		CheckShape(input.ObjectSize() == weights->GetWidth(),
		           L"the input object size does not match the weights");
		KelpML::CBlobDesc output(KelpML::CT_Float);
		output.SetDimSize(KelpML::BD_BatchWidth, input.ObjectCount());
		output.SetDimSize(KelpML::BD_Channels, weights->GetHeight());
		outputDescs[i] = output;
	}
}

void CCnnFullyConnectedSparseLayer::RunOnce()
{
	const int outputSize = weights->GetHeight();
	const int inputSize = weights->GetWidth();
	for (int i = 0; i < inputBlobs.Size(); i++) {
		KelpML::CDnnBlob& input = *inputBlobs[i];
		KelpML::CDnnBlob& output = *outputBlobs[i];
		for (int object = 0; object < input.GetObjectCount(); object++) {
			float* const inputObject = input.GetBuffer<float>(object * inputSize, inputSize, true);
			// The old output contents are not requested, since the product overwrites them.
			float* const outputObject = output.GetBuffer<float>(object * outputSize, outputSize, false);
			weights->MultiplyByVector(inputObject, outputObject);
			input.ReleaseBuffer(inputObject, false);
			// The product must be back in the blob before the engine adds the free terms to it in
			// place; the input was only read, so it is released without writing back.
			output.ReleaseBuffer(outputObject, true);
			const KelpML::CTypedMemoryHandle<float> result = output.GetObjectData<float>(object);
			MathEngine().AddVectorToMatrixRows(
			    1, result, result, 1, outputSize,
			    static_cast<const KelpML::CDnnBlob&>(*freeTerms).GetData<float>());
		}
	}
}

void CCnnFullyConnectedSparseLayer::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		LOBJ_CHECK(weights != nullptr && freeTerms != nullptr);
		archive.WriteObject(weights.Ptr());
		freeTerms->Serialize(archive);
		return;
	}
	const LObj::CPtr<CSparseFloatMatrix> newWeights = archive.ReadObjectOf<CSparseFloatMatrix>();
	// A blob to load into; its data type is checked after reading, while its length is compared
	// with the matrix height only in Reshape.
	const LObj::CPtr<KelpML::CDnnBlob> newFreeTerms =
	    KelpML::CDnnBlob::CreateVector(MathEngine(), KelpML::CT_Float, 1);
	newFreeTerms->Serialize(archive);
	if (newWeights == nullptr || !newWeights->IsCreated() ||
	    newFreeTerms->GetDataType() != KelpML::CT_Float) {
		archive.ThrowBadArchive();
	}
	// The members change only after both parts have been read and accepted. The new sizes may
	// differ from the old, hence the forced reshape.
	weights = newWeights;
	freeTerms = newFreeTerms;
	ForceReshape();
}

LOBJ_REGISTER_CLASS(CCnnFullyConnectedSparseLayer, L"Image.Analysis.CnnFullyConnectedSparseLayer");

} // namespace Image
