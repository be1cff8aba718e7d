#pragma once
// A loaded network: the network itself with its math engine and memory manager, its inputs (source
// layers, each with the blob filler that turns images into its blob), its outputs (sink layers) and
// the metaparameters that came with it. A storage is used by one thread at a time.

#include <KelpML/Dnn/Dnn.h>
#include <KelpML/Dnn/Layers/SinkLayer.h>
#include <KelpML/Dnn/Layers/SourceLayer.h>
#include <KelpML/Dnn/MathEngine.h>
#include <KelpML/Dnn/SourceBlobFiller.h>

#include <LObj/Array.h>
#include <LObj/Memory.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Image::Cnn {

class IStorage : public virtual LObj::IObject
{
public:
	// The network; null only in a storage that holds none yet.
	virtual KelpML::CDnn* GetDnn() = 0;
	virtual KelpML::IMathEngine& GetMathEngine() const = 0;
	// The manager to make current while inputs are set and while the network runs.
	virtual LObj::IMemoryManager* GetMemoryManager() const = 0;
	// The metaparameters of the network, or null; callers cast them to what they expect.
	virtual const LObj::IObject* GetMetaparamsObject() const = 0;

	virtual bool HasInput(const LObj::CString& name) const = 0;
	// The source layer of the name, or null.
	virtual KelpML::CSourceLayer* GetSourceLayer(const LObj::CString& name) = 0;
	// The default input, or null for a network without inputs.
	virtual KelpML::CSourceLayer* GetDefaultSourceLayer() = 0;
	// The sink layer of the name, or null.
	virtual KelpML::CSinkLayer* GetSinkLayer(const LObj::CString& name) = 0;
	// The default output, or null for a network without outputs.
	virtual KelpML::CSinkLayer* GetDefaultSinkLayer() = 0;
	// The filler of an input, or null when the input has none.
	virtual KelpML::IDnnSourceBlobFiller* GetBlobFiller(const LObj::CString& inputName) = 0;
	virtual KelpML::IDnnSourceBlobFiller* GetDefaultBlobFiller() = 0;

	// The names of the source layers, and of the sink layers, in the network's layer order.
	virtual void GetInputNames(LObj::CArray<LObj::CString>& names) const = 0;
	virtual void GetOutputNames(LObj::CArray<LObj::CString>& names) const = 0;
};

} // namespace Image::Cnn
