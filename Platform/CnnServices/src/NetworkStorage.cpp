/*
 * Holds a network with its settings, input fillers and metaparameters, and moves them to and from
 * an archive as one object. The lookups go through layerOf, which ties a name to a layer class, so
 * sources and sinks are found by type as well as by name. The setters need a network to check
 * names against, which is why it comes first when a storage is built. Loading assembles a complete
 * new state in locals and swaps it in at the end.
 */
#include <Image/Cnn/NetworkStorage.h>

#include <KelpML/Dnn/Blob.h>

#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <cstdint>

namespace Image::Cnn {

LOBJ_REGISTER_CLASS(CNetworkStorage, L"Image.Services.Cnn.NetworkStorage");

namespace {

// The layer of the name when it is of class T, else null.
template <class T> T* layerOf(const KelpML::CDnn* dnn, const LObj::CString& name)
{
	// HasLayer is asked before GetLayer, so an unknown name gives null here and never reaches
	// GetLayer.
	if (dnn == nullptr || name.IsEmpty() || !dnn->HasLayer(name.Ptr())) {
		return nullptr;
	}
	return dynamic_cast<T*>(dnn->GetLayer(name.Ptr()).Ptr());
}

template <class T> void layerNames(const KelpML::CDnn* dnn, LObj::CArray<LObj::CString>& names)
{
	// Cleared first, so a caller's old entries do not survive even when there is no network.
	names.DeleteAll();
	if (dnn == nullptr) {
		return;
	}
	LObj::CArray<LObj::CString> all;
	dnn->GetLayerList(all);
	for (const LObj::CString& name : all) {
		if (layerOf<T>(dnn, name) != nullptr) {
			names.Add(name);
		}
	}
}

// The first layer of class T, or empty.
template <class T> LObj::CString firstLayer(const KelpML::CDnn* dnn)
{
	LObj::CArray<LObj::CString> names;
	layerNames<T>(dnn, names);
	return names.IsEmpty() ? LObj::CString() : names.First();
}

// A default names a layer of class T; it is empty only when the network has none.
template <class T> bool isValidDefault(const KelpML::CDnn* dnn, const LObj::CString& name)
{
	// A network with sources "a" and "b" accepts either name but not an empty one; a network with
	// no source accepts just the empty name.
	return name.IsEmpty() ? firstLayer<T>(dnn).IsEmpty() : layerOf<T>(dnn, name) != nullptr;
}

} // namespace

CNetworkStorage::CNetworkStorage()
{
	heap.Create(0);
}

// Delegates to the default constructor so that the heap is created on this path too.
CNetworkStorage::CNetworkStorage(const LObj::CPtr<KelpML::CDnn>& dnn) : CNetworkStorage()
{
	LOBJ_CHECK(dnn != nullptr);
	// The parameter hides the member of the same name, hence the explicit this.
	this->dnn = dnn;
	defaultInput = firstLayer<KelpML::CSourceLayer>(dnn.Ptr());
	defaultOutput = firstLayer<KelpML::CSinkLayer>(dnn.Ptr());
}

CNetworkStorage::~CNetworkStorage() = default;

void CNetworkStorage::SetDefaultInput(const LObj::CString& name)
{
	LOBJ_CHECK(layerOf<KelpML::CSourceLayer>(dnn.Ptr(), name) != nullptr);
	defaultInput = name;
}

void CNetworkStorage::SetDefaultOutput(const LObj::CString& name)
{
	LOBJ_CHECK(layerOf<KelpML::CSinkLayer>(dnn.Ptr(), name) != nullptr);
	defaultOutput = name;
}

void CNetworkStorage::SetBlobFiller(const LObj::CString& inputName,
                                    const LObj::CPtr<KelpML::IDnnSourceBlobFiller>& filler)
{
	LOBJ_CHECK(layerOf<KelpML::CSourceLayer>(dnn.Ptr(), inputName) != nullptr);
	// A null filler removes the entry, so the map holds no null values and store does not write a
	// filler record that load would reject.
	if (filler == nullptr) {
		fillers.Delete(inputName);
	} else {
		fillers.Set(inputName, filler);
	}
}

void CNetworkStorage::SetMetaparams(const LObj::CPtr<const LObj::IObject>& newMetaparams)
{
	metaparams = newMetaparams;
}

KelpML::IMathEngine& CNetworkStorage::GetMathEngine() const
{
	return dnn != nullptr ? dnn->GetMathEngine() : KelpML::GetDefaultCpuMathEngine();
}

bool CNetworkStorage::HasInput(const LObj::CString& name) const
{
	return layerOf<KelpML::CSourceLayer>(dnn.Ptr(), name) != nullptr;
}

KelpML::CSourceLayer* CNetworkStorage::GetSourceLayer(const LObj::CString& name)
{
	return layerOf<KelpML::CSourceLayer>(dnn.Ptr(), name);
}

KelpML::CSourceLayer* CNetworkStorage::GetDefaultSourceLayer()
{
	return GetSourceLayer(defaultInput);
}

KelpML::CSinkLayer* CNetworkStorage::GetSinkLayer(const LObj::CString& name)
{
	return layerOf<KelpML::CSinkLayer>(dnn.Ptr(), name);
}

KelpML::CSinkLayer* CNetworkStorage::GetDefaultSinkLayer()
{
	return GetSinkLayer(defaultOutput);
}

KelpML::IDnnSourceBlobFiller* CNetworkStorage::GetBlobFiller(const LObj::CString& inputName)
{
	const LObj::CPtr<KelpML::IDnnSourceBlobFiller>* filler = fillers.Lookup(inputName);
	return filler != nullptr ? filler->Ptr() : nullptr;
}

void CNetworkStorage::GetInputNames(LObj::CArray<LObj::CString>& names) const
{
	layerNames<KelpML::CSourceLayer>(dnn.Ptr(), names);
}

void CNetworkStorage::GetOutputNames(LObj::CArray<LObj::CString>& names) const
{
	layerNames<KelpML::CSinkLayer>(dnn.Ptr(), names);
}

LObj::CPtr<CNetworkStorage> CNetworkStorage::CreateCopySharingWeights() const
{
	LOBJ_CHECK(dnn != nullptr);
	// Must stay alive across the duplication below, since it is what makes the blobs shared
	// instead of copied.
	const KelpML::CSharedBlobsScope sharedBlobs;
	const LObj::CPtr<CNetworkStorage> copy = LObj::DuplicateObjectOf<CNetworkStorage>(this);
	// Set after the duplication, because load clears this field. The reference keeps the owner of
	// the shared blobs alive for as long as the copy holds it.
	copy->weightsOwner = this;
	return copy;
}

void CNetworkStorage::Serialize(LObj::CArchive& archive)
{
	if (archive.IsStoring()) {
		store(archive);
	} else {
		load(archive);
	}
}

// The order of the writes is the file format and must match the reads in load step by step. The
// defaults and fillers follow the network because load checks their names against its layers.
void CNetworkStorage::store(LObj::CArchive& archive)
{
	LOBJ_CHECK(dnn != nullptr);
	archive.SerializeVersion(currentVersion);
	dnn->Serialize(archive);
	settings.Serialize(archive);
	archive << defaultInput << defaultOutput;
	archive.WriteCount(fillers.Size());
	for (const auto& [name, filler] : fillers) {
		archive << name;
		archive.WriteObject(filler.Ptr());
	}
	archive.WriteObject(metaparams.Ptr());
}

// Any throw before the final assignments leaves the storage unchanged, so new steps that can fail
// belong above them.
void CNetworkStorage::load(LObj::CArchive& archive)
{
	archive.SerializeVersion(currentVersion);
	const LObj::CPtr<KelpML::CDnn> newDnn = new KelpML::CDnn(KelpML::GetDefaultCpuMathEngine());
	newDnn->Serialize(archive);
	KelpML::CDnnSettingsReader newSettings;
	newSettings.Serialize(archive);
	LObj::CString newDefaultInput;
	LObj::CString newDefaultOutput;
	archive >> newDefaultInput >> newDefaultOutput;
	if (!isValidDefault<KelpML::CSourceLayer>(newDnn.Ptr(), newDefaultInput) ||
	    !isValidDefault<KelpML::CSinkLayer>(newDnn.Ptr(), newDefaultOutput)) {
		archive.ThrowBadArchive();
	}
	// Each filler: a name (at least its count) and an object record (at least its class name's).
	const int fillerCount = archive.ReadCount(2 * sizeof(int32_t));
	LObj::CMap<LObj::CString, LObj::CPtr<KelpML::IDnnSourceBlobFiller>> newFillers;
	for (int i = 0; i < fillerCount; i++) {
		LObj::CString name;
		archive >> name;
		const LObj::CPtr<KelpML::IDnnSourceBlobFiller> filler =
		    archive.ReadObjectOf<KelpML::IDnnSourceBlobFiller>();
		// Rejects a missing filler, a name that is no source layer, and a second filler for the
		// same input, which Set would otherwise have to resolve silently.
		if (filler == nullptr || layerOf<KelpML::CSourceLayer>(newDnn.Ptr(), name) == nullptr ||
		    newFillers.Has(name)) {
			archive.ThrowBadArchive();
		}
		newFillers.Set(name, filler);
	}
	const LObj::CPtr<LObj::IObject> newMetaparams = archive.ReadObject();
	// Runs on the new settings while the members still hold the old state, so a filler that throws
	// here does not leave the storage half replaced. Layer names are UTF-8 and the settings
	// interface takes Unicode, hence the conversion.
	for (const auto& [name, filler] : newFillers) {
		filler->Initialize(newSettings, LObj::UnicodeFromUtf8(name));
	}
	dnn = newDnn;
	settings = newSettings;
	defaultInput = newDefaultInput;
	defaultOutput = newDefaultOutput;
	fillers = newFillers;
	metaparams = newMetaparams;
	// The network just read replaces the one that shared another storage's blobs, so that storage
	// need not be kept alive any longer.
	weightsOwner = nullptr;
}

// Writes the storage as an object record, which carries the class name that reading needs. The
// archive is closed here, while the file stays open for the caller.
void WriteCnnModel(const CNetworkStorage& storage, LObj::CBaseFile& file)
{
	LObj::CArchive archive(&file, LObj::CArchive::store);
	archive.WriteObject(&storage);
	archive.Close();
}

void WriteCnnModel(const CNetworkStorage& storage, const LObj::CUnicodeString& fileName)
{
	LObj::CFile file(fileName, LObj::OF_CreateForWriting);
	WriteCnnModel(storage, file);
	// Closed after the other overload has closed its archive, so whatever the archive still held
	// has gone to the file first.
	file.Close();
}

} // namespace Image::Cnn
