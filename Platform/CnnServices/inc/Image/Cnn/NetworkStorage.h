#pragma once
// The network storage of ".cnnmodel" files. A file is one object record of this class
// ("Image.Services.Cnn.NetworkStorage"), read with CArchive::ReadObject. Its form:
//   small version 0
//   the network (KelpML's network archive: layers by registered class name, their links and blobs)
//   the network settings (CDnnSettingsReader: its prefix, then global and per-layer key -> text;
//   fillers and layers look a name up with the prefix first, then bare; the prefix is empty unless
//   the writer sets one through Settings().SetPrefix)
//   the default input and the default output (layer names; empty only when there is none)
//   int32 count of blob fillers, each: input name, the filler as an object record
//   the metaparameters as an object record (absent: the empty class name)
// After reading, every filler is initialised from the settings for its input layer.
//
// Files are made from a network built in code:
//   CPtr<CNetworkStorage> storage = new CNetworkStorage(dnn);
//   storage->SetBlobFiller("image", filler);     // optional
//   storage->SetMetaparams(metaparams);          // optional, e.g. a CKeyValueMetaparams
//   storage->Settings().SetNetworkGlobalParam(L"NoiseDimension", L"8");   // optional
//   WriteCnnModel(*storage, L"MyNetwork.cnnmodel");

#include <Image/Cnn/Storage.h>

#include <KelpML/Dnn/DnnSettingsReader.h>

#include <LObj/File.h>
#include <LObj/Map.h>

namespace Image::Cnn {

class CNetworkStorage : public IStorage
{
public:
	// No network: to be read with Serialize.
	CNetworkStorage();
	// A network on the default CPU math engine; its first source and sink layers are the defaults.
	explicit CNetworkStorage(const LObj::CPtr<KelpML::CDnn>& dnn);
	~CNetworkStorage() override;

	// Building. A name that is no source (or sink) layer of the network is the internal error.
	void SetDefaultInput(const LObj::CString& name);
	void SetDefaultOutput(const LObj::CString& name);
	// The filler is kept as given; loading a written file initialises it from the settings.
	void SetBlobFiller(const LObj::CString& inputName,
	                   const LObj::CPtr<KelpML::IDnnSourceBlobFiller>& filler);
	void SetMetaparams(const LObj::CPtr<const LObj::IObject>& metaparams);
	KelpML::CDnnSettingsReader& Settings() { return settings; }
	const KelpML::CDnnSettingsReader& Settings() const { return settings; }

	KelpML::CDnn* GetDnn() override { return dnn.Ptr(); }
	KelpML::IMathEngine& GetMathEngine() const override;
	LObj::IMemoryManager* GetMemoryManager() const override { return &heap; }
	const LObj::IObject* GetMetaparamsObject() const override { return metaparams.Ptr(); }
	bool HasInput(const LObj::CString& name) const override;
	KelpML::CSourceLayer* GetSourceLayer(const LObj::CString& name) override;
	KelpML::CSourceLayer* GetDefaultSourceLayer() override;
	KelpML::CSinkLayer* GetSinkLayer(const LObj::CString& name) override;
	KelpML::CSinkLayer* GetDefaultSinkLayer() override;
	KelpML::IDnnSourceBlobFiller* GetBlobFiller(const LObj::CString& inputName) override;
	KelpML::IDnnSourceBlobFiller* GetDefaultBlobFiller() override { return GetBlobFiller(defaultInput); }
	void GetInputNames(LObj::CArray<LObj::CString>& names) const override;
	void GetOutputNames(LObj::CArray<LObj::CString>& names) const override;

	// A storage of its own over the same trained parameters, for another thread: its network,
	// fillers and settings are new objects, its parameter blobs are this storage's (runs only read
	// them). The copy keeps this storage alive, so that a cache holding it hands the same weights
	// to every later thread.
	LObj::CPtr<CNetworkStorage> CreateCopySharingWeights() const;

	// Writing a storage without a network is the internal error. A corrupt file is ERR_BAD_ARCHIVE,
	// a newer one ERR_BAD_ARCHIVE_VERSION; the storage is left as it was on any failure.
	void Serialize(LObj::CArchive& archive) override;

private:
	static constexpr int currentVersion = 0;

	// Allocations while the network is fed and run; a private heap of the storage.
	mutable LObj::CHeapManager heap;
	LObj::CPtr<KelpML::CDnn> dnn;
	KelpML::CDnnSettingsReader settings;
	LObj::CString defaultInput;
	LObj::CString defaultOutput;
	LObj::CMap<LObj::CString, LObj::CPtr<KelpML::IDnnSourceBlobFiller>> fillers;
	LObj::CPtr<const LObj::IObject> metaparams;
	// The storage whose parameter blobs the network shares, or null.
	LObj::CPtr<const CNetworkStorage> weightsOwner;

	void store(LObj::CArchive& archive);
	void load(LObj::CArchive& archive);
};

// Writes the storage as a ".cnnmodel" file (created anew), or into an open file.
void WriteCnnModel(const CNetworkStorage& storage, const LObj::CUnicodeString& fileName);
void WriteCnnModel(const CNetworkStorage& storage, LObj::CBaseFile& file);

} // namespace Image::Cnn
