/*
 * Feeds a stored network with inputs, runs it and keeps its results. Each SetInput path ends with
 * a source layer holding its data and with markInputSet, which closes the earlier outputs and
 * ticks the input's name in inputState. RunOnce demands that no name is left unticked, then clears
 * the ticks and batchSize and keeps the sinks' blobs by name, from which GetOutputResult makes its
 * copies. Float and image inputs of one run share batchSize and so must agree on the number of
 * objects.
 */
#include "CnnRunner.h"

#include <Image/Cnn/ImageSourceBlobFiller.h>

#include <KelpML/Dnn/MathEngine.h>

#include <LObj/Memory.h>

#include <cstdint>

namespace Image::Cnn {

CRunner::CRunner() = default;

CRunner::CRunner(IStorage* storage) : storage(storage)
{
	LOBJ_CHECK(storage != nullptr);
	ResetInputStateMap();
}

CRunner::~CRunner() = default;

void CRunner::SetCnn(IStorage* newStorage)
{
	storage = newStorage;
	// The names are read from storage, so the new network must already be in place here.
	ResetInputStateMap();
	// Nothing of a run prepared or made on the earlier network belongs to this one.
	outputs.DeleteAll();
	outputsReady = false;
	// Lets the first input for the new network choose its own number of objects.
	batchSize = -1;
}

// The lengths are checked before anything is changed, so a wrong array leaves batchSize, the
// layer's blob and inputState as they were. For dims (2, 4, 5, 3) there must be two arrays of 4 ·
// 5 · 3 = 60 values each.
void CRunner::SetInput(const LObj::CArray<LObj::CArray<float>>& objects, const LObj::CVector<int, 4>& dims,
                       const LObj::CString& inputName)
{
	LOBJ_CHECK(storage->GetDnn() != nullptr);
	LOBJ_CHECK(!inputName.IsEmpty());
	// In 64 bits, so that no product of dimensions wraps round to an array's length.
	const int64_t objectSize = int64_t{dims[1]} * dims[2] * dims[3];
	for (const LObj::CArray<float>& object : objects) {
		LOBJ_CHECK(object.Size() == objectSize);
	}
	LOBJ_CHECK(objects.Size() == dims[0]);
	const LObj::CMemoryManagerSwitcher memory(storage->GetMemoryManager());
	checkBatchSize(objects.Size());
	KelpML::CSourceLayer* layer = storage->GetSourceLayer(inputName);
	// A blob of the same dimensions that the layer still holds is refilled instead of replaced.
	reallocateInputBlob(layer, getBlobDescFromDims(dims));
	KelpML::IMathEngine& engine = storage->GetDnn()->GetMathEngine();
	for (int i = 0; i < batchSize; i++) {
		const LObj::CPtr<KelpML::CDnnBlob>& blob = layer->GetBlob();
		LOBJ_CHECK(blob != nullptr);
		engine.DataExchangeTyped(blob->GetObjectData<float>(i), objects[i].GetPtr(), objectSize);
	}
	markInputSet(inputName);
}

void CRunner::SetInput(const LObj::CArray<float>& object, const LObj::CVector<int, 4>& dims,
                       const LObj::CString& inputName)
{
	// The array becomes a batch of one, so a dims[0] other than 1 fails in the general form.
	SetInput(LObj::CArray<LObj::CArray<float>>{object}, dims, inputName);
}

void CRunner::SetInput(const LObj::CArray<LObj::CArray<float>>& objects, const LObj::CVector<int, 4>& dims)
{
	SetInput(objects, dims, defaultInputName());
}

void CRunner::SetInput(const LObj::CArray<float>& object, const LObj::CVector<int, 4>& dims)
{
	SetInput(object, dims, defaultInputName());
}

// This path does not go through checkBatchSize: the blob's object count neither has to match
// batchSize nor fixes it for the other inputs.
void CRunner::SetInput(KelpML::CDnnBlob* blob, const LObj::CString& inputName)
{
	LOBJ_CHECK(blob != nullptr);
	KelpML::CSourceLayer* layer = storage->GetSourceLayer(inputName);
	LOBJ_CHECK(layer != nullptr);
	layer->SetBlob(blob);
	markInputSet(inputName);
}

void CRunner::SetInput(KelpML::CDnnBlob* blob)
{
	SetInput(blob, defaultInputName());
}

void CRunner::RunOnce(bool cleanUp)
{
	KelpML::CDnn* dnn = storage->GetDnn();
	LOBJ_CHECK(dnn != nullptr);
	const LObj::CMemoryManagerSwitcher memory(storage->GetMemoryManager());
	// Buffers released during the run go to the pool for the layers after them; with cleanUp the pool
	// is emptied at the end.
	const KelpML::CPoolBlobSizeLimitSwitcher pool(storage->GetMathEngine(), 0);
	// One input still unset stops the call before the network runs; a network without inputs
	// passes.
	LOBJ_CHECK(areInputsSet());
	if (cleanUp) {
		dnn->RunOnceAndCleanUp();
	} else {
		dnn->RunOnce();
	}
	outputsReady = true;
	// The inputs count as used up: each must be set again before the next run, even where its
	// layer still has a blob.
	ResetInputStateMap();
	batchSize = -1;
	LObj::CArray<LObj::CString> names;
	storage->GetOutputNames(names);
	for (const LObj::CString& name : names) {
		KelpML::CSinkLayer* sink = storage->GetSinkLayer(name);
		LOBJ_CHECK(sink != nullptr);
		// The blobs are taken before the clean-up below, and the map's own pointers hold them from
		// then on, independently of the sink layers.
		outputs.Set(name, sink->GetBlob());
	}
	if (cleanUp) {
		dnn->CleanUp(true);
		storage->GetMathEngine().CleanUp();
	}
}

// Asking before a run, or after a new input has been set, is an error, while an unknown name gives
// null. The copy keeps the stored blob out of the caller's hands, so the same output can be asked
// for again with the same result.
LObj::CPtr<KelpML::CDnnBlob> CRunner::GetOutputResult(const LObj::CString& outputName) const
{
	LOBJ_CHECK(outputsReady);
	const LObj::CPtr<const KelpML::CDnnBlob>* kept = outputs.Lookup(outputName);
	if (kept == nullptr) {
		return nullptr;
	}
	LOBJ_CHECK(*kept != nullptr);
	return (*kept)->GetCopy();
}

LObj::CPtr<KelpML::CDnnBlob> CRunner::GetOutputResult() const
{
	KelpML::CSinkLayer* sink = storage->GetDefaultSinkLayer();
	LOBJ_CHECK(sink != nullptr);
	// Going by name takes the blob kept by RunOnce, under the same readiness check, and not
	// whatever the sink layer holds now.
	return GetOutputResult(sink->GetName());
}

void CRunner::ResetInputStateMap()
{
	// Names of an earlier network must go: left in the map as unset, they would make areInputsSet
	// fail for good.
	inputState.DeleteAll();
	LObj::CArray<LObj::CString> names;
	storage->GetInputNames(names);
	for (const LObj::CString& name : names) {
		inputState.Set(name, false);
	}
}

bool CRunner::areInputsSet() const
{
	for (const auto& [name, isSet] : inputState) {
		if (!isSet) {
			return false;
		}
	}
	return true;
}

KelpML::CBlobDesc CRunner::getBlobDescFromDims(const LObj::CVector<int, 4>& dims) const
{
	KelpML::CBlobDesc desc(KelpML::CT_Float);
	desc.SetDimSize(KelpML::BD_BatchWidth, dims[0]);
	desc.SetDimSize(KelpML::BD_Height, dims[1]);
	desc.SetDimSize(KelpML::BD_Width, dims[2]);
	desc.SetDimSize(KelpML::BD_Channels, dims[3]);
	return desc;
}

void CRunner::reallocateInputBlob(KelpML::CSourceLayer* layer, const KelpML::CBlobDesc& desc)
{
	reallocateInputBlob(layer, desc, KelpML::CT_Float);
}

void CRunner::reallocateInputBlob(KelpML::CSourceLayer* layer, const KelpML::CBlobDesc& desc,
                                  KelpML::TBlobType type)
{
	LOBJ_CHECK(layer != nullptr);
	const LObj::CPtr<KelpML::CDnnBlob>& blob = layer->GetBlob();
	if (blob == nullptr || !blob->GetDesc().HasEqualDimensions(desc)) {
		layer->SetBlob(KelpML::CDnnBlob::CreateBlob(storage->GetMathEngine(), type, desc));
	}
}

void CRunner::checkBatchSize(int objectCount)
{
	// After an input of 8 objects, one of 4 fails here until RunOnce or SetCnn puts back -1.
	LOBJ_CHECK(batchSize == -1 || batchSize == objectCount);
	batchSize = objectCount;
}

void CRunner::markInputSet(const LObj::CString& inputName)
{
	outputsReady = false;
	inputState.Get(inputName) = true;
}

LObj::CString CRunner::defaultInputName() const
{
	KelpML::CSourceLayer* layer = storage->GetDefaultSourceLayer();
	LOBJ_CHECK(layer != nullptr);
	return layer->GetName();
}

void CImageRunner::SetInput(const LObj::CArray<LObj::CPtr<const IImage>>& images,
                            const LObj::CString& inputName)
{
	LOBJ_CHECK(storage->GetDnn() != nullptr);
	LOBJ_CHECK(!inputName.IsEmpty());
	LOBJ_CHECK(!images.IsEmpty());
	for (const LObj::CPtr<const IImage>& image : images) {
		LOBJ_CHECK(image != nullptr && image->GetImageInfo() != nullptr);
	}
	const LObj::CMemoryManagerSwitcher memory(storage->GetMemoryManager());
	checkBatchSize(images.Size());
	const auto* filler = dynamic_cast<const IImageSourceBlobFiller*>(storage->GetBlobFiller(inputName));
	LOBJ_CHECK(filler != nullptr);
	const auto sizeOf = [](const IImage& image) {
		return LObj::CSize(image.GetImageInfo()->GetWidth(), image.GetImageInfo()->GetHeight());
	};
	// The images are compared through their descriptions for a batch of one, since they all have
	// to fit the same blob. The first image serves as the reference, which is why an empty list is
	// refused above.
	const KelpML::CBlobDesc reference = filler->GetBlobDescByImageSize(sizeOf(*images.First()), 1);
	for (const LObj::CPtr<const IImage>& image : images) {
		LOBJ_CHECK(filler->GetBlobDescByImageSize(sizeOf(*image), 1).HasEqualDimensions(reference));
	}
	KelpML::CSourceLayer* layer = storage->GetSourceLayer(inputName);
	// The real blob is described for batchSize objects, which checkBatchSize has just set to the
	// number of images.
	reallocateInputBlob(layer, filler->GetBlobDescByImageSize(sizeOf(*images.First()), batchSize));
	for (int i = 0; i < batchSize; i++) {
		filler->FillImageData(images[i].Ptr(), i, layer->GetBlob().Ptr());
	}
	markInputSet(inputName);
}

void CImageRunner::SetInput(const IImage* image, const LObj::CString& inputName)
{
	SetInput(LObj::CArray<LObj::CPtr<const IImage>>{LObj::CPtr<const IImage>(image)}, inputName);
}

void CImageRunner::SetInput(const LObj::CArray<LObj::CPtr<const IImage>>& images)
{
	SetInput(images, defaultInputName());
}

void CImageRunner::SetInput(const IImage* image)
{
	SetInput(image, defaultInputName());
}

void CImageRunner::reallocateInputBlob(KelpML::CSourceLayer* layer, const KelpML::CBlobDesc& desc)
{
	// The qualified call reaches the base's three-argument form, which this class's own overload
	// hides, and passes the filler's data type in place of the fixed float.
	CRunner::reallocateInputBlob(layer, desc, desc.GetDataType());
}

} // namespace Image::Cnn
