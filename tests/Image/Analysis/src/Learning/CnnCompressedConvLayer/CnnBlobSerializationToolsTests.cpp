// Blob records in the three compact forms: exactness, the code book's zero, the shape kept, the
// refusals that leave the archive untouched, and damaged records.

#include <SparseTestTools.h>

#include <CnnBlobSerializationTools.h>

#include <cmath>
#include <cstring>

using Image::CCnnBlobSerializationTools;
using KelpML::CDnnBlob;
using LObj::CPtr;
using SparseTest::Bytes;

namespace {

using TStore = void (*)(const CDnnBlob*, LObj::CArchive&);
using TLoad = CPtr<CDnnBlob> (*)(LObj::CArchive&);

struct CForm
{
	const char* Name;
	TStore Store;
	TLoad Load;
};

const CForm zipForm{"zip", CCnnBlobSerializationTools::StoreZipBlob, CCnnBlobSerializationTools::LoadZipBlob};
const CForm byteForm{"byte codes", CCnnBlobSerializationTools::StoreQuantizedBlob<unsigned char>,
                     CCnnBlobSerializationTools::LoadQuantizedBlob<unsigned char>};
const CForm shortForm{"short codes", CCnnBlobSerializationTools::StoreQuantizedBlob<unsigned short>,
                      CCnnBlobSerializationTools::LoadQuantizedBlob<unsigned short>};
const CForm sparseForm{"sparse", CCnnBlobSerializationTools::StoreSparseBlob,
                       CCnnBlobSerializationTools::LoadSparseBlob};

Bytes stored(const CForm& form, const CDnnBlob& blob)
{
	return SparseTest::Stored([&](LObj::CArchive& archive) { form.Store(&blob, archive); });
}

CPtr<CDnnBlob> loaded(const CForm& form, const Bytes& bytes)
{
	CPtr<CDnnBlob> blob;
	SparseTest::Load(bytes, [&](LObj::CArchive& archive) { blob = form.Load(archive); });
	return blob;
}

// Bit patterns, so that -0 and +0 differ.
std::vector<uint32_t> bitsOf(const std::vector<float>& values)
{
	std::vector<uint32_t> bits(values.size());
	std::memcpy(bits.data(), values.data(), values.size() * 4);
	return bits;
}

CPtr<CDnnBlob> blobOf(std::initializer_list<int> dims, const std::vector<float>& values)
{
	return KelpMLTests::BlobOf(KelpMLTests::MakeDesc(dims), values);
}

// 1, 2, ... count as distinct values, repeated over the blob.
std::vector<float> distinctValues(int count, int size)
{
	std::vector<float> values(size);
	for (int i = 0; i < size; i++) {
		values[i] = static_cast<float>(i % count + 1) / 8;
	}
	return values;
}

} // namespace

TEST(CnnBlobSerializationToolsTest, FormsKeepTheValuesAndTheShape)
{
	std::mt19937 random(31);
	std::vector<float> values = KelpMLTests::RandomValues(random, 2 * 3 * 4 * 5 * 2 * 3);
	values[3] = 5e-7f;
	values[4] = -9.99999997e-7f;
	values[5] = 1e-6f * 2;
	values[6] = -0.f;
	const CPtr<CDnnBlob> blob = blobOf({2, 3, 4, 5, 2, 1, 3}, values);
	std::vector<float> sparseValues = values;
	sparseValues[3] = sparseValues[4] = sparseValues[6] = 0;
	const struct
	{
		const CForm& Form;
		std::vector<float> Expected;
	} cases[] = {{zipForm, values}, {shortForm, values}, {sparseForm, sparseValues}};
	for (const auto& [form, expected] : cases) {
		const CPtr<CDnnBlob> result = loaded(form, stored(form, *blob));
		// The objects of the first three dimensions become the batch width.
		const KelpML::CBlobDesc& desc = result->GetDesc();
		EXPECT_EQ(desc.BatchLength(), 1) << form.Name;
		EXPECT_EQ(desc.BatchWidth(), 24) << form.Name;
		EXPECT_EQ(desc.ListSize(), 1) << form.Name;
		EXPECT_EQ(desc.Height(), 5) << form.Name;
		EXPECT_EQ(desc.Width(), 2) << form.Name;
		EXPECT_EQ(desc.Depth(), 1) << form.Name;
		EXPECT_EQ(desc.Channels(), 3) << form.Name;
		const std::vector<float> resultValues = KelpMLTests::ValuesOf(*result);
		if (&form == &shortForm) {
			// -0 has the code of 0 and comes back as +0.
			EXPECT_EQ(std::signbit(resultValues[6]), false);
			EXPECT_EQ(resultValues, expected) << form.Name;
		} else {
			EXPECT_EQ(bitsOf(resultValues), bitsOf(expected)) << form.Name;
		}
	}
}

TEST(CnnBlobSerializationToolsTest, QuantisedFormGivesZeroTheFirstCode)
{
	// The code book begins with 0 (also for -0), whichever value came first; every code loads its value.
	const CPtr<CDnnBlob> blob = blobOf({1, 1, 1, 1, 1, 1, 6}, {0.25f, 0, -1, -0.f, 0.25f, -1});
	for (const CForm* form : {&byteForm, &shortForm}) {
		const Bytes bytes = stored(*form, *blob);
		LObj::CArray<float> codeBook;
		SparseTest::Load(bytes, [&](LObj::CArchive& archive) {
			EXPECT_EQ(archive.ReadSmallValue(), 1);
			int32_t info[4] = {};
			for (int32_t& field : info) {
				archive >> field;
			}
			EXPECT_EQ(info[0], 1);
			EXPECT_EQ(info[3], 6);
			archive >> codeBook;
		});
		ASSERT_EQ(codeBook.Size(), 3) << form->Name;
		EXPECT_EQ(bitsOf({codeBook[0]}), bitsOf({0.f})) << form->Name;
		EXPECT_EQ(KelpMLTests::ValuesOf(*loaded(*form, bytes)),
		          (std::vector<float>{0.25f, 0, -1, 0, 0.25f, -1}));
	}
	const Bytes bytes = stored(byteForm, *blob);
	LObj::CArray<unsigned char> codes;
	SparseTest::Load(bytes, [&](LObj::CArchive& archive) {
		archive.ReadSmallValue();
		int32_t info[4];
		archive.Read(info, sizeof(info));
		LObj::CArray<float> codeBook;
		archive >> codeBook;
		Image::CArrayZipCodingTool::LoadData(archive, codes);
	});
	EXPECT_EQ(codes[1], 0);
	EXPECT_EQ(codes[3], 0);
	EXPECT_EQ(codes[0], codes[4]);
	EXPECT_NE(codes[0], codes[2]);
}

TEST(CnnBlobSerializationToolsTest, RefusedStoresLeaveTheArchiveAsItWas)
{
	const CPtr<CDnnBlob> values255 = blobOf({1, 1, 1, 1, 1, 1, 600}, distinctValues(255, 600));
	std::vector<float> with0 = distinctValues(255, 600);
	with0[599] = 0;
	const CPtr<CDnnBlob> values256 = blobOf({1, 1, 1, 1, 1, 1, 600}, with0);
	std::vector<float> withNan = distinctValues(3, 10);
	withNan[4] = NAN;
	const CPtr<CDnnBlob> nan = blobOf({1, 1, 1, 1, 1, 1, 10}, withNan);
	const CPtr<CDnnBlob> depth2 = blobOf({1, 1, 1, 1, 1, 2, 3}, {1, 2, 3, 4, 5, 6});
	const CPtr<CDnnBlob> zeros = blobOf({1, 1, 1, 1, 1, 1, 3}, {0, 1e-7f, -0.f});
	const CPtr<CDnnBlob> noElements =
	    KelpML::CDnnBlob::CreateVector(KelpMLTests::Engine(), KelpML::CT_Float, 0);

	// 255 distinct values fit 8-bit codes; 256 need 16-bit codes.
	EXPECT_EQ(KelpMLTests::ValuesOf(*loaded(byteForm, stored(byteForm, *values255))),
	          distinctValues(255, 600));
	EXPECT_EQ(KelpMLTests::ValuesOf(*loaded(shortForm, stored(shortForm, *values256))), with0);
	const struct
	{
		const char* What;
		const CForm& Form;
		const CDnnBlob* Blob;
	} refused[] = {
	    {"256 values", byteForm, values256.Ptr()},     {"a NaN", shortForm, nan.Ptr()},
	    {"depth 2, zip", zipForm, depth2.Ptr()},       {"depth 2, codes", byteForm, depth2.Ptr()},
	    {"depth 2, sparse", sparseForm, depth2.Ptr()}, {"all zero", sparseForm, zeros.Ptr()},
	    {"no elements", zipForm, noElements.Ptr()},    {"no blob", zipForm, nullptr},
	};
	for (const auto& [what, form, blob] : refused) {
		const Bytes bytes = SparseTest::Stored([&](LObj::CArchive& archive) {
			archive << int32_t{7};
			EXPECT_THROW(form.Store(blob, archive), LObj::CInternalError) << what;
		});
		EXPECT_EQ(bytes.Size(), 4) << what;
	}
}

TEST(CnnBlobSerializationToolsTest, DamagedRecordsAreRefused)
{
	const CPtr<CDnnBlob> blob = blobOf({1, 2, 1, 1, 1, 1, 3}, {0, 0.5f, -1, 0.5f, 2, 0});
	const auto record = [](int version, std::initializer_list<int32_t> info,
	                       const std::function<void(LObj::CArchive&)>& values) {
		return SparseTest::Stored([&](LObj::CArchive& archive) {
			archive.WriteSmallValue(version);
			for (int32_t field : info) {
				archive << field;
			}
			values(archive);
		});
	};
	const auto codes = [](LObj::CArray<float> book, LObj::CArray<unsigned char> codes) {
		return [=](LObj::CArchive& archive) {
			archive << book;
			Image::CArrayZipCodingTool::StoreData(codes, archive);
		};
	};
	const auto good = codes({0, 0.5f}, {0, 1, 1, 0, 1, 0});
	EXPECT_EQ(KelpMLTests::ValuesOf(*loaded(byteForm, record(1, {2, 1, 1, 3}, good))),
	          (std::vector<float>{0, 0.5f, 0.5f, 0, 0.5f, 0}));
	const struct
	{
		const char* What;
		const CForm& Form;
		Bytes Record;
		const LObj::CError& Error;
	} cases[] = {
	    {"information version 0", byteForm, record(0, {2, 1, 1, 3}, good), LObj::ERR_BAD_ARCHIVE_VERSION},
	    {"information version 2", byteForm, record(2, {2, 1, 1, 3}, good), LObj::ERR_BAD_ARCHIVE_VERSION},
	    {"a code past the code book", byteForm, record(1, {2, 1, 1, 3}, codes({0, 0.5f}, {0, 1, 2, 0, 1, 0})),
	     LObj::ERR_BAD_ARCHIVE},
	    {"an empty code book", byteForm, record(1, {2, 1, 1, 3}, codes({}, {0, 0, 0, 0, 0, 0})),
	     LObj::ERR_BAD_ARCHIVE},
	    {"fewer codes than elements", byteForm, record(1, {2, 1, 1, 3}, codes({0, 0.5f}, {0, 1, 1, 0, 1})),
	     LObj::ERR_BAD_ARCHIVE},
	    {"more codes than elements", byteForm, record(1, {1, 1, 1, 3}, good), LObj::ERR_BAD_ARCHIVE},
	    {"a side of 0", byteForm, record(1, {2, 0, 1, 3}, good), LObj::ERR_BAD_ARCHIVE},
	    {"a negative count", byteForm, record(1, {-2, 1, 1, -3}, good), LObj::ERR_BAD_ARCHIVE},
	    {"a blob too large", zipForm, record(1, {65536, 65536, 1, 1}, good), LObj::ERR_BAD_ARCHIVE},
	    {"floats for another size", zipForm,
	     record(1, {2, 1, 1, 2},
	            [](LObj::CArchive& archive) {
		            Image::CArrayZipCodingTool::StoreData(LObj::CArray<float>{1, 2, 3}, archive);
	            }),
	     LObj::ERR_BAD_ARCHIVE},
	    {"a code-book matrix", sparseForm,
	     record(1, {1, 1, 1, 2},
	            [](LObj::CArchive& archive) {
		            SparseTest::CCodeBookRecord<unsigned char> matrix;
		            matrix.Columns = {1};
		            matrix.RowIndex = {1, 2};
		            matrix.Width = 2;
		            matrix.Height = 1;
		            matrix.CodeBook = {0.5f};
		            matrix.Codes = {0};
		            archive.WriteObject(SparseTest::CodeBookMatrix(matrix).Ptr());
	            }),
	     LObj::ERR_BAD_ARCHIVE},
	};
	for (const auto& [what, form, bytes, error] : cases) {
		SparseTest::ExpectCheckError([&] { loaded(form, bytes); }, error, what);
	}
	for (const CForm* form : {&zipForm, &byteForm, &shortForm, &sparseForm}) {
		SparseTest::ExpectTruncationsRefused(stored(*form, *blob),
		                                     [&](LObj::CArchive& archive) { form->Load(archive); });
	}
}
