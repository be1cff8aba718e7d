/*
 * Stores a blob as its element type, dimensions and raw elements, and checks what it loads before
 * the blob is changed. SerializeBlob puts a presence flag in front, so a null pointer can be
 * stored too. While a CSharedBlobsScope is current on the thread, it writes a blob's number in the
 * scope's list instead of the contents, and loading looks the number up in the list of its own
 * current scope.
 */
#include <KelpML/Dnn/Blob.h>

#include <LObj/Archive.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace KelpML {

namespace {

bool allFinite(const std::vector<char>& bytes)
{
	for (size_t i = 0; i + sizeof(float) <= bytes.size(); i += sizeof(float)) {
		float value = 0;
		std::memcpy(&value, bytes.data() + i, sizeof(float));
		if (!std::isfinite(value)) {
			return false;
		}
	}
	return true;
}

} // namespace

void CDnnBlob::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	// Loading replaces the memory and perhaps the size, which would leave a host buffer describing
	// a range of the old contents.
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
	// Read takes its length as an int, so 536870912 elements, which are 2^31 bytes, are already
	// too many.
	const int64_t count = newDesc.BlobSize();
	// The elements must be in the archive before any memory is taken for them.
	if (count * 4 > INT32_MAX) {
		archive.ThrowBadArchive();
	}
	archive.RequireBytes(count * 4);
	std::vector<char> bytes(static_cast<size_t>(count) * 4);
	archive.Read(bytes.data(), static_cast<int>(bytes.size()));
	// A NaN or infinite weight would run through every layer into the network's answers.
	if (type == CT_Float && !allFinite(bytes)) {
		archive.ThrowBadArchive();
	}
	// The new memory is filled before the old is freed, so a rejected archive leaves the blob as
	// it was.
	const CMemoryHandle newData = engine.HeapAlloc(bytes.size());
	engine.DataExchangeRaw(newData, bytes.data(), bytes.size());
	engine.HeapFree(data);
	data = newData;
	desc = newDesc;
}

namespace {

thread_local CSharedBlobsScope* currentSharedBlobs = nullptr;

} // namespace

// Scopes nest per thread: each one remembers the scope it covers and restores it when destroyed.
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
			// The number is the blob's position in the list before it is added, so the first one
			// gets 0. A blob stored twice is listed twice.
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
		// The stored blob is shared, not copied, so it must already be on the engine asked for.
		if (number < 0 || number >= shared->blobs.Size() ||
		    &shared->blobs[number]->GetMathEngine() != &engine) {
			archive.ThrowBadArchive();
		}
		blob = shared->blobs[number];
		return;
	}
	// A one-element blob serves as a start; Serialize gives it the stored type and size. The
	// caller's pointer changes only after the load succeeds.
	const LObj::CPtr<CDnnBlob> loaded = CDnnBlob::CreateVector(engine, CT_Float, 1);
	loaded->Serialize(archive);
	blob = loaded;
}

} // namespace KelpML
