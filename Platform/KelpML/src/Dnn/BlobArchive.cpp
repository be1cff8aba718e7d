#include <KelpML/Dnn/Blob.h>

#include <LObj/Archive.h>

#include <algorithm>
#include <vector>

namespace KelpML {

void CDnnBlob::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	LOBJ_CHECK(hostBuffer == nullptr);
	if (archive.IsStoring()) {
		archive << static_cast<int32_t>(desc.GetDataType());
		for (int d = 0; d < BD_Count; d++) {
			archive << static_cast<int32_t>(desc.DimSize(d));
		}
		std::vector<char> bytes(static_cast<size_t>(GetDataSize()) * 4);
		engine.DataExchangeRaw(bytes.data(), data, bytes.size());
		archive.Write(bytes.data(), static_cast<int>(bytes.size()));
		return;
	}
	int32_t type = 0;
	archive >> type;
	if (type != CT_Float && type != CT_Int) {
		archive.ThrowBadArchive();
	}
	CBlobDesc newDesc(static_cast<TBlobType>(type));
	for (int d = 0; d < BD_Count; d++) {
		int32_t size = 0;
		archive >> size;
		newDesc.SetDimSize(d, size);
	}
	if (!newDesc.IsSizeValid()) {
		archive.ThrowBadArchive();
	}
	const int64_t count = newDesc.BlobSize();
	// The elements must be in the archive before any memory is taken for them.
	const int64_t remaining = archive.RemainingLength();
	if (count * 4 > INT32_MAX || (remaining >= 0 && count * 4 > remaining)) {
		archive.ThrowBadArchive();
	}
	// Read in parts, so that a stream of unknown length that ends early takes no more memory than it holds.
	const size_t total = static_cast<size_t>(count) * 4;
	constexpr size_t part = 1 << 20;
	std::vector<char> bytes;
	bytes.reserve(remaining >= 0 ? total : std::min(total, part));
	for (size_t done = 0; done < total;) {
		const size_t size = std::min(part, total - done);
		bytes.resize(done + size);
		archive.Read(bytes.data() + done, static_cast<int>(size));
		done += size;
	}
	const CMemoryHandle newData = engine.HeapAlloc(bytes.size());
	engine.DataExchangeRaw(newData, bytes.data(), bytes.size());
	engine.HeapFree(data);
	data = newData;
	desc = newDesc;
}

namespace {

thread_local CSharedBlobsScope* currentSharedBlobs = nullptr;

} // namespace

CSharedBlobsScope::CSharedBlobsScope() : outer(currentSharedBlobs)
{
	currentSharedBlobs = this;
}

CSharedBlobsScope::~CSharedBlobsScope()
{
	currentSharedBlobs = outer;
}

void SerializeBlob(IMathEngine& engine, LObj::CArchive& archive, LObj::CPtr<CDnnBlob>& blob)
{
	CSharedBlobsScope* const shared = currentSharedBlobs;
	if (archive.IsStoring()) {
		archive << (blob != nullptr);
		if (blob == nullptr) {
			return;
		}
		if (shared != nullptr) {
			archive << static_cast<int32_t>(shared->blobs.Size());
			shared->blobs.Add(blob);
		} else {
			blob->Serialize(archive);
		}
		return;
	}
	bool isPresent = false;
	archive >> isPresent;
	if (!isPresent) {
		blob = nullptr;
		return;
	}
	if (shared != nullptr) {
		int32_t number = 0;
		archive >> number;
		if (number < 0 || number >= shared->blobs.Size() ||
		    &shared->blobs[number]->GetMathEngine() != &engine) {
			archive.ThrowBadArchive();
		}
		blob = shared->blobs[number];
		return;
	}
	const LObj::CPtr<CDnnBlob> loaded = CDnnBlob::CreateVector(engine, CT_Float, 1);
	loaded->Serialize(archive);
	blob = loaded;
}

} // namespace KelpML
