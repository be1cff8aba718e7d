/*
 * Holds the state that layers share: input links, parameter blobs, blob descriptions and the flag
 * that asks for a new Reshape. Links are kept by layer name and are looked up by the network when
 * it builds its run order, so Connect may name a layer that is added later. A changed link or
 * parameter sets isReshapeNeeded, and the network then calls Reshape before the next RunOnce.
 */
#include <KelpML/Dnn/BaseLayer.h>

#include "CpuMemory.h"

#include <KelpML/Dnn/Dnn.h>
#include <KelpML/Dnn/DnnErrors.h>

#include <LObj/Archive.h>
#include <LObj/Format.h>

namespace KelpML {

CBaseLayer::CBaseLayer(IMathEngine& engine, const char* name) : engine(engine), name(name) {}

CBaseLayer::~CBaseLayer() = default;

void CBaseLayer::SetName(const char* newName)
{
	LOBJ_CHECK(newName != nullptr);
	// The network's map is keyed by the name, so a layer inside a network may only be given the
	// name it already has.
	LOBJ_CHECK(dnn == nullptr || name == newName);
	name = newName;
}

void CBaseLayer::Connect(int inputNumber, const char* inputName, int outputNumber)
{
	LOBJ_CHECK(inputNumber >= 0 && outputNumber >= 0 && inputName != nullptr);
	// Inputs may come in any order: connecting input 2 first grows the array to 3 links. A link
	// still without a name fails the network's rebuild.
	if (inputNumber >= inputLinks.Size()) {
		inputLinks.SetSize(inputNumber + 1);
	}
	inputLinks[inputNumber] = CInputLink{inputName, outputNumber};
	isReshapeNeeded = true;
	if (dnn != nullptr) {
		dnn->ForceRebuild();
	}
}

void CBaseLayer::Connect(int inputNumber, const CBaseLayer& layer, int outputNumber)
{
	Connect(inputNumber, layer.GetName().Ptr(), outputNumber);
}

void CBaseLayer::BackwardOnce()
{
	// Networks of this library run forward only.
	LOBJ_CHECK(false);
}

void CBaseLayer::LearnOnce()
{
	LOBJ_CHECK(false);
}

void CBaseLayer::CheckShape(bool condition, const wchar_t* what) const
{
	if (!condition) {
		LObj::GenerateCheck(ERR_DNN_INCONSISTENT_SHAPES, LObj::UnicodeStr(std::string_view(name)), what);
	}
}

void CBaseLayer::CheckInputCount(int count) const
{
	// The network fills inputDescs just before it calls Reshape, so the count is that of the
	// current run.
	CheckShape(inputDescs.Size() == count,
	           LObj::Sprintf(L"the layer takes %d input(s), it has %d", count, inputDescs.Size()).Ptr());
}

const float* CBaseLayer::inputData(int number) const
{
	return CpuPtr(static_cast<const CDnnBlob&>(*inputBlobs[number]).GetData<float>());
}

float* CBaseLayer::outputData(int number) const
{
	return CpuPtr(outputBlobs[number]->GetData<float>());
}

LObj::CPtr<CDnnBlob> CBaseLayer::getParam(int index) const
{
	// An index past the end gives null, the same as a parameter not set yet.
	return index < paramBlobs.Size() ? paramBlobs[index] : nullptr;
}

void CBaseLayer::setParam(int index, const LObj::CPtr<CDnnBlob>& blob)
{
	if (index >= paramBlobs.Size()) {
		paramBlobs.SetSize(index + 1);
	}
	paramBlobs[index] = blob;
	isReshapeNeeded = true;
}

void CBaseLayer::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	archive.Serialize(isLearningEnabled);
	// Storing leaves the layer untouched: copies of a network are stored from it concurrently.
	if (archive.IsLoading()) {
		isReshapeNeeded = true;
	}
}

} // namespace KelpML
