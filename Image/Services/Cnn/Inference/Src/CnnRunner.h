#pragma once
// Runs a loaded network once: CRunner takes its inputs as float arrays (with their dimensions) or as
// ready blobs, CImageRunner also as images, which the input's blob filler writes into the blob.
//
// One run: set every input of the network (all float and image inputs with one number of objects),
// RunOnce, then GetOutputResult for each output wanted, any number of times. Outputs are ready from a
// run until the next input is set. Contract violations are internal errors. A runner and its storage
// are used by one thread at a time.

#include <Image/Cnn/Storage.h>

#include <Image/Image.h>

#include <KelpML/Dnn/Blob.h>
#include <KelpML/Dnn/BlobDesc.h>
#include <KelpML/Dnn/Layers/SourceLayer.h>

#include <LObj/Array.h>
#include <LObj/Map.h>
#include <LObj/Matrix.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Image::Cnn {

class CRunner
{
public:
	// Without a network: only SetCnn is of use.
	CRunner();
	explicit CRunner(IStorage* storage);
	virtual ~CRunner();
	CRunner(const CRunner&) = delete;
	CRunner& operator=(const CRunner&) = delete;

	// Switches to another network: all its inputs unset, nothing of the earlier network's run kept.
	void SetCnn(IStorage* storage);
	IStorage* GetCnn() { return storage.Ptr(); }
	const IStorage* GetCnn() const { return storage.Ptr(); }

	// Float input: dims are (objects, height, width, channels) and every array holds one object of
	// height x width x channels values. The single-array forms need dims[0] = 1. Without a name the
	// default input is set.
	void SetInput(const LObj::CArray<LObj::CArray<float>>& objects, const LObj::CVector<int, 4>& dims,
	              const LObj::CString& inputName);
	void SetInput(const LObj::CArray<float>& object, const LObj::CVector<int, 4>& dims,
	              const LObj::CString& inputName);
	void SetInput(const LObj::CArray<LObj::CArray<float>>& objects, const LObj::CVector<int, 4>& dims);
	void SetInput(const LObj::CArray<float>& object, const LObj::CVector<int, 4>& dims);
	// A ready blob, used as it is (not copied): its shape is not checked against other inputs.
	void SetInput(KelpML::CDnnBlob* blob, const LObj::CString& inputName);
	void SetInput(KelpML::CDnnBlob* blob);

	// Runs the network once. With cleanUp the network's buffers are released after the run.
	virtual void RunOnce(bool cleanUp);

	// A copy of an output of the last run (the caller's own); null for a name that is no output.
	LObj::CPtr<KelpML::CDnnBlob> GetOutputResult(const LObj::CString& outputName) const;
	LObj::CPtr<KelpML::CDnnBlob> GetOutputResult() const;

	// Every input of the network unset.
	void ResetInputStateMap();

protected:
	bool areInputsSet() const;
	KelpML::CBlobDesc getBlobDescFromDims(const LObj::CVector<int, 4>& dims) const;
	// Gives the layer a new float blob unless its blob has the description's dimensions.
	void reallocateInputBlob(KelpML::CSourceLayer* layer, const KelpML::CBlobDesc& desc);

	LObj::CPtr<IStorage> storage;
	bool outputsReady = false;
	// Input name -> set since the last run.
	LObj::CMap<LObj::CString, bool> inputState;
	// The number of objects of the run being prepared; -1 until a float or image input is set.
	int batchSize = -1;
	// Output name -> the sink's blob of the last run.
	LObj::CMap<LObj::CString, LObj::CPtr<const KelpML::CDnnBlob>> outputs;

	// The batch size of an input of `objectCount` objects: the first input fixes it.
	void checkBatchSize(int objectCount);
	void markInputSet(const LObj::CString& inputName);
	void reallocateInputBlob(KelpML::CSourceLayer* layer, const KelpML::CBlobDesc& desc,
	                         KelpML::TBlobType type);
	LObj::CString defaultInputName() const;
};

class CImageRunner : public CRunner
{
public:
	CImageRunner() = default;
	explicit CImageRunner(IStorage* storage) : CRunner(storage) {}

	using CRunner::SetInput;
	// Image input: one image per object, written by the input's image blob filler. Images may differ
	// in size when the filler gives them one blob description.
	void SetInput(const LObj::CArray<LObj::CPtr<const IImage>>& images, const LObj::CString& inputName);
	void SetInput(const IImage* image, const LObj::CString& inputName);
	void SetInput(const LObj::CArray<LObj::CPtr<const IImage>>& images);
	void SetInput(const IImage* image);

protected:
	// As the runner's, but the new blob has the description's data type.
	void reallocateInputBlob(KelpML::CSourceLayer* layer, const KelpML::CBlobDesc& desc);
};

} // namespace Image::Cnn
