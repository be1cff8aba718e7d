/*
 * Writes float blobs to an archive in three compact forms and rebuilds them. Each store first
 * copies the values out through checkedValues, then prepares what its form can refuse, and only
 * then writes the shape record and the data. Each load reads in the same order and ends in
 * createBlob, which compares the number of decoded values with the shape. A change to what a store
 * writes therefore needs the same change in its load.
 */
#include "CnnBlobSerializationTools.h"

#include <ArrayZipCodingTool.h>
#include <SparseMatrix.h>

#include <LObj/Archive.h>

#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

namespace Image {

namespace {

// Written first in every record and compared on loading; a changed record layout needs another
// number.
constexpr int blobInfoVersion = 1;

} // namespace

LObj::CArray<float> CCnnBlobSerializationTools::checkedValues(const KelpML::CDnnBlob* blob,
                                                              LObj::CArchive& archive)
{
	// Called by each store ahead of its first write, so a failed check here leaves nothing in the
	// archive.
	LOBJ_CHECK(archive.IsStoring());
	LOBJ_CHECK(blob != nullptr && blob->GetDataType() == KelpML::CT_Float);
	LOBJ_CHECK(blob->GetDepth() == 1 && blob->GetDataSize() > 0);
	LObj::CArray<float> values;
	values.SetSize(blob->GetDataSize());
	blob->CopyTo(values.GetPtr());
	return values;
}

void CCnnBlobSerializationTools::storeBlobInfo(const KelpML::CDnnBlob* blob, LObj::CArchive& archive)
{
	archive.WriteSmallValue(blobInfoVersion);
	archive << static_cast<int32_t>(blob->GetObjectCount()) << static_cast<int32_t>(blob->GetHeight())
	        << static_cast<int32_t>(blob->GetWidth()) << static_cast<int32_t>(blob->GetChannelsCount());
}

CCnnBlobSerializationTools::CBlobInfo CCnnBlobSerializationTools::loadBlobInfo(LObj::CArchive& archive)
{
	LOBJ_CHECK(archive.IsLoading());
	if (archive.ReadSmallValue() != blobInfoVersion) {
		archive.ThrowBadArchiveVersion();
	}
	int32_t fields[4] = {};
	for (int32_t& field : fields) {
		archive >> field;
	}
	const CBlobInfo info{fields[0], fields[1], fields[2], fields[3]};
	// The product is kept in 64 bits and tested after every factor. Both operands are then at most
	// 2^31 - 1 in size, so it cannot overflow: 65536 * 65536 gives 2^32 and is refused, where 32
	// bits would wrap. An accepted shape also keeps the int product in ElementCount within range.
	int64_t count = 1;
	for (int32_t field : fields) {
		count *= field;
		if (field < 1 || count > std::numeric_limits<int32_t>::max()) {
			archive.ThrowBadArchive();
		}
	}
	return info;
}

LObj::CPtr<KelpML::CDnnBlob> CCnnBlobSerializationTools::createBlob(LObj::CArchive& archive,
                                                                    const CBlobInfo& info,
                                                                    const float* values, int64_t count)
{
	// This must come before CopyFrom, which takes a bare pointer and reads as many floats as the
	// blob holds. Accepted shapes have at least one element, so empty data is refused here as
	// well.
	if (count != info.ElementCount()) {
		archive.ThrowBadArchive();
	}
	const LObj::CPtr<KelpML::CDnnBlob> blob =
	    KelpML::CDnnBlob::Create2DImageBlob(KelpML::GetDefaultCpuMathEngine(), KelpML::CT_Float, 1,
	                                        info.ObjectCount, info.Height, info.Width, info.Channels);
	blob->CopyFrom(values);
	return blob;
}

void CCnnBlobSerializationTools::StoreZipBlob(const KelpML::CDnnBlob* blob, LObj::CArchive& archive)
{
	const LObj::CArray<float> values = checkedValues(blob, archive);
	storeBlobInfo(blob, archive);
	CArrayZipCodingTool::StoreData(values, archive);
}

LObj::CPtr<KelpML::CDnnBlob> CCnnBlobSerializationTools::LoadZipBlob(LObj::CArchive& archive)
{
	const CBlobInfo info = loadBlobInfo(archive);
	LObj::CArray<float> data;
	CArrayZipCodingTool::LoadData(archive, data);
	return createBlob(archive, info, data.GetPtr(), data.Size());
}

// Collects the distinct values, numbers them, then translates each value to its code. For 0.5, 0,
// -0, 0.5, 2 the code book may become 0, 0.5, 2 and the codes 1, 0, 0, 1, 2.
template <class T>
void CCnnBlobSerializationTools::QuantizeWeights(const LObj::CArray<float>& values, LObj::CArray<T>& codes,
                                                 LObj::CArray<float>& codeBook)
{
	codes.DeleteAll();
	codeBook.DeleteAll();
	// Equal floats share a code (+0 and -0 too); a NaN would never find its own.
	std::unordered_map<float, T> codeOf;
	// Zero is kept out of the map so that it gets code 0 whatever order the map has. Negative zero
	// passes the same test and is restored as plain 0.
	bool hasZero = false;
	for (float value : values) {
		LOBJ_CHECK(!std::isnan(value));
		if (value == 0) {
			hasZero = true;
		} else {
			codeOf.emplace(value, T{0});
		}
	}
	const size_t distinct = codeOf.size() + (hasZero ? 1 : 0);
	// Keeps the cast to T below from wrapping: 255 distinct values take the byte codes 0 to 254.
	// LoadQuantizedBlob applies the same limit.
	LOBJ_CHECK(distinct <= std::numeric_limits<T>::max());
	if (hasZero) {
		codeBook.Add(0.f);
	}
	// The map's order is unspecified, so equal weights may get different codes in another build.
	// This does no harm, since the code book is stored with the codes.
	for (auto& [value, code] : codeOf) {
		code = static_cast<T>(codeBook.Size());
		codeBook.Add(value);
	}
	codes.SetSize(values.Size());
	T* const code = codes.GetPtr();
	for (int i = 0; i < values.Size(); i++) {
		code[i] = values[i] == 0 ? T{0} : codeOf.find(values[i])->second;
	}
}

template <class T>
void CCnnBlobSerializationTools::StoreQuantizedBlob(const KelpML::CDnnBlob* blob, LObj::CArchive& archive)
{
	LObj::CArray<T> codes;
	LObj::CArray<float> codeBook;
	// Quantising can fail on a NaN or on too many distinct values, so it is done before the first
	// write.
	QuantizeWeights(checkedValues(blob, archive), codes, codeBook);
	storeBlobInfo(blob, archive);
	archive << codeBook;
	CArrayZipCodingTool::StoreData(codes, archive);
}

template <class T>
LObj::CPtr<KelpML::CDnnBlob> CCnnBlobSerializationTools::LoadQuantizedBlob(LObj::CArchive& archive)
{
	const CBlobInfo info = loadBlobInfo(archive);
	LObj::CArray<float> codeBook;
	archive >> codeBook;
	LObj::CArray<T> codes;
	CArrayZipCodingTool::LoadData(archive, codes);
	// Refuses a code book that QuantizeWeights could not have made.
	if (codeBook.IsEmpty() || codeBook.Size() > std::numeric_limits<T>::max()) {
		archive.ThrowBadArchive();
	}
	std::vector<float> values(codes.Size());
	for (int i = 0; i < codes.Size(); i++) {
		// T is unsigned, so the upper bound is the only one to test before the code is used as an
		// index.
		if (codes[i] >= codeBook.Size()) {
			archive.ThrowBadArchive();
		}
		values[i] = codeBook[codes[i]];
	}
	return createBlob(archive, info, values.data(), codes.Size());
}

void CCnnBlobSerializationTools::StoreSparseBlob(const KelpML::CDnnBlob* blob, LObj::CArchive& archive)
{
	const LObj::CArray<float> values = checkedValues(blob, archive);
	// One row per object, with the rest of the shape flattened into the columns: 64 objects of 3 x
	// 3 x 32 make 64 rows of 288. The matrix is made before the shape record is written, so a
	// failure here comes ahead of any output.
	const LObj::CPtr<CSparseFloatMatrix> matrix(new CSparseFloatMatrix(
	    values.GetPtr(), blob->GetObjectCount(), blob->GetDataSize() / blob->GetObjectCount()));
	storeBlobInfo(blob, archive);
	archive.WriteObject(matrix.Ptr());
}

LObj::CPtr<KelpML::CDnnBlob> CCnnBlobSerializationTools::LoadSparseBlob(LObj::CArchive& archive)
{
	const CBlobInfo info = loadBlobInfo(archive);
	const LObj::CPtr<CSparseFloatMatrix> matrix = archive.ReadObjectOf<CSparseFloatMatrix>();
	LOBJ_CHECK(matrix != nullptr);
	if (!matrix->IsCreated()) {
		archive.ThrowBadArchive();
	}
	LObj::CArray<float> dense;
	// Expands the matrix back to a plain array, zeros included, whose length createBlob then
	// compares with the shape.
	matrix->ExchangeTo(dense);
	return createBlob(archive, info, dense.GetPtr(), dense.Size());
}

// The template bodies are in this source file, so other files can link only to the code types
// instantiated here; a new one needs a store and a load line.
template void CCnnBlobSerializationTools::StoreQuantizedBlob<unsigned char>(const KelpML::CDnnBlob*,
                                                                            LObj::CArchive&);
template void CCnnBlobSerializationTools::StoreQuantizedBlob<unsigned short>(const KelpML::CDnnBlob*,
                                                                             LObj::CArchive&);
template LObj::CPtr<KelpML::CDnnBlob>
CCnnBlobSerializationTools::LoadQuantizedBlob<unsigned char>(LObj::CArchive&);
template LObj::CPtr<KelpML::CDnnBlob>
CCnnBlobSerializationTools::LoadQuantizedBlob<unsigned short>(LObj::CArchive&);

} // namespace Image
