#pragma once
// Float blobs in compact archive forms: zip-compressed floats, quantised values (a float code book
// holding every distinct value, then 8- or 16-bit codes, zip-compressed; exact) or a sparse float
// matrix (values below 1e-6 in magnitude become 0). Every form starts with the blob information
// record: small version 1, int32 object count, height, width and channels. A loaded blob lives on the
// default CPU engine with the object count in its batch width: 1 x count x 1 x height x width x 1 x
// channels.
//
// A store checks everything before it writes a byte: a null blob, one without elements, a depth
// other than 1 (which the record cannot hold), more distinct values than the codes allow or a NaN
// for the quantised form, an all-zero blob for the sparse form are internal errors that leave the
// archive as it was. A record whose values do not make the blob it describes is ERR_BAD_ARCHIVE, an
// information record of another version ERR_BAD_ARCHIVE_VERSION.

#include <KelpML/Dnn/Blob.h>

#include <LObj/Array.h>

namespace LObj {
class CArchive;
}

namespace Image {

class CCnnBlobSerializationTools
{
public:
	static void StoreZipBlob(const KelpML::CDnnBlob* blob, LObj::CArchive& archive);
	static LObj::CPtr<KelpML::CDnnBlob> LoadZipBlob(LObj::CArchive& archive);
	// T is unsigned char (at most 255 distinct values) or unsigned short (at most 65535).
	template <class T> static void StoreQuantizedBlob(const KelpML::CDnnBlob* blob, LObj::CArchive& archive);
	template <class T> static LObj::CPtr<KelpML::CDnnBlob> LoadQuantizedBlob(LObj::CArchive& archive);
	static void StoreSparseBlob(const KelpML::CDnnBlob* blob, LObj::CArchive& archive);
	static LObj::CPtr<KelpML::CDnnBlob> LoadSparseBlob(LObj::CArchive& archive);

private:
	// The shape of a blob as the information record keeps it.
	struct CBlobInfo
	{
		int ObjectCount = 0;
		int Height = 0;
		int Width = 0;
		int Channels = 0;

		int ElementCount() const { return ObjectCount * Height * Width * Channels; }
	};

	// The blob's values on the host, after the checks every form makes.
	static LObj::CArray<float> checkedValues(const KelpML::CDnnBlob* blob, LObj::CArchive& archive);
	static void storeBlobInfo(const KelpML::CDnnBlob* blob, LObj::CArchive& archive);
	static CBlobInfo loadBlobInfo(LObj::CArchive& archive);
	// The blob of the record holding the values (their count checked against the record).
	static LObj::CPtr<KelpML::CDnnBlob> createBlob(LObj::CArchive& archive, const CBlobInfo& info,
	                                               const float* values, int64_t count);
	// Codes of the values into a code book of their distinct values, 0 (if there) first with code 0.
	template <class T>
	static void QuantizeWeights(const LObj::CArray<float>& values, LObj::CArray<T>& codes,
	                            LObj::CArray<float>& codeBook);
};

} // namespace Image
