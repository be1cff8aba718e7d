// The sparse matrices and their math-engine form: construction with its threshold, products and
// expansion against dense loops, code books, archive forms and malformed records.

#include "SparseTestTools.h"

#include <SparseMatrixDescWrapper.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using Image::CSparseFloatMatrix;
using Image::CSparseMatrixDescWrapper;
using Image::CSparseMatrixWithCodeBook;
using LObj::CPtr;
using SparseTest::Bytes;

namespace {

// Copies the array into a std::vector, so that gtest can compare it with a literal list and print
// both sides on a mismatch.
std::vector<int> ints(const LObj::CArray<int>& array)
{
	return std::vector<int>(array.begin(), array.end());
}

// Converts each element to float on the way, so the literals in the tests need not match the
// element type of the array.
template <class T> std::vector<float> floats(const LObj::CArray<T>& array)
{
	return std::vector<float>(array.begin(), array.end());
}

template <class T> std::vector<T> blobValues(const KelpML::CDnnBlob& blob)
{
	// GetDataSize counts elements, and CopyTo fills the whole vector. T must be the element type
	// of the blob: int for rows and columns, float for values.
	std::vector<T> values(blob.GetDataSize());
	blob.CopyTo(values.data());
	return values;
}

// y = dense x x in double precision.
std::vector<float> denseProduct(const std::vector<float>& dense, int height, int width,
                                const std::vector<float>& x)
{
	std::vector<float> y(height);
	for (int r = 0; r < height; r++) {
		// The sum is kept in double and narrowed once per row, so the reference adds almost no
		// rounding of its own to the 1e-6 tolerance it is used with.
		double sum = 0;
		for (int c = 0; c < width; c++) {
			sum += static_cast<double>(dense[r * width + c]) * x[c];
		}
		y[r] = static_cast<float>(sum);
	}
	return y;
}

template <class TMatrix> std::vector<float> product(const TMatrix& matrix, const std::vector<float>& x)
{
	// The output starts as NaN. A row that is skipped, or added to instead of overwritten, stays
	// NaN and equals no expected value.
	std::vector<float> y(matrix.GetHeight(), std::numeric_limits<float>::quiet_NaN());
	matrix.MultiplyByVector(x.data(), y.data());
	return y;
}

template <class TMatrix> std::vector<float> expanded(const TMatrix& matrix)
{
	// The array starts with one element of 42, so ExchangeTo has to replace earlier content. A
	// leftover would show as a wrong value or a wrong length.
	LObj::CArray<float> dense{42};
	matrix.ExchangeTo(dense);
	return floats(dense);
}

// The product of the wrapper with a vector, through engine memory.
std::vector<float> wrapperProduct(const CSparseMatrixDescWrapper& wrapper, const std::vector<float>& x)
{
	// The vector lies along the last of the seven blob dimensions, the others being 1.
	const LObj::CPtr<KelpML::CDnnBlob> vector =
	    KelpMLTests::BlobOf(KelpMLTests::MakeDesc({1, 1, 1, 1, 1, 1, static_cast<int>(x.size())}), x);
	const LObj::CPtr<KelpML::CDnnBlob> result =
	    KelpML::CDnnBlob::CreateVector(KelpMLTests::Engine(), KelpML::CT_Float, wrapper.GetHeight());
	// NaN plays the same part as in product(): a row the engine does not write cannot pass for a
	// result.
	result->Fill(std::numeric_limits<float>::quiet_NaN());
	wrapper.MultiplyByVector(static_cast<const KelpML::CDnnBlob&>(*vector).GetData<float>(),
	                         result->GetData<float>());
	return KelpMLTests::ValuesOf(*result);
}

// Reads into an existing object rather than a new one, so a caller can check afterwards what a
// failed read has left of the former content.
template <class T> void loadInto(const Bytes& bytes, T& object)
{
	SparseTest::Load(bytes, [&](LObj::CArchive& archive) { object.Serialize(archive); });
}

} // namespace

TEST(SparseMatrixTest, DenseValuesBecomeOneBasedCompressedRows)
{
	const std::vector<float> dense{0, 5, 0, 1e-7f, 0, -2};
	const CPtr<CSparseFloatMatrix> matrix(new CSparseFloatMatrix(dense.data(), 2, 3));
	// The 5 sits in row 0, column 1 and the -2 in row 1, column 2, so their one-based columns are
	// 2 and 3, and 1e-7 is dropped. Row r owns the elements from RowIndex[r] up to, but not
	// including, RowIndex[r + 1], counted from 1. The last entry is therefore the element count
	// plus one, here 3.
	EXPECT_EQ(floats(matrix->GetValues()), (std::vector<float>{5, -2}));
	EXPECT_EQ(ints(matrix->GetColumns()), (std::vector<int>{2, 3}));
	EXPECT_EQ(ints(matrix->GetRowIndex()), (std::vector<int>{1, 2, 3}));
	EXPECT_EQ(matrix->GetHeight(), 2);
	EXPECT_EQ(matrix->GetWidth(), 3);
	EXPECT_TRUE(matrix->IsCreated());
	// The dropped 1e-7 comes back as an exact 0: expansion restores the dense values except for
	// those under the threshold.
	EXPECT_EQ(expanded(*matrix), (std::vector<float>{0, 5, 0, 0, 0, -2}));
	// Row 0 gives 5 x 2 = 10 and row 1 gives -2 x 3 = -6.
	EXPECT_EQ(product(*matrix, {1, 2, 3}), (std::vector<float>{10, -6}));

	// Magnitudes are compared with 1e-6 in double precision: the float nearest to 1e-6 lies below it.
	const std::vector<float> small{1e-7f, 9.99999997e-7f, -9.99999997e-7f, 2e-6f, -2e-6f, 0, -0.f, NAN};
	const CPtr<CSparseFloatMatrix> threshold(new CSparseFloatMatrix(small.data(), 1, 8));
	// 2e-6, -2e-6 and NaN remain, at one-based columns 4, 5 and 8. NaN compares false with
	// everything, so the filter has to be a test that drops small values; a test that keeps large
	// ones would lose it.
	EXPECT_EQ(ints(threshold->GetColumns()), (std::vector<int>{4, 5, 8}));

	// A row without elements repeats its row-index entry and gives 0.
	std::mt19937 random(3);
	// Each nonzero value here, 7e-6 included, lies above the threshold, so the expansion can be
	// compared exactly below.
	std::vector<float> rows = SparseTest::SparseValues(random, 4 * 6, 0.5, {1.5f, -0.25f, 3, 7e-6f});
	std::fill_n(rows.begin() + 6, 6, 0.f);
	// Row 0 is sure to hold an element, so the entry repeated for row 1 is not just the initial 1.
	rows[0] = 1;
	const CPtr<CSparseFloatMatrix> withEmptyRow(new CSparseFloatMatrix(rows.data(), 4, 6));
	EXPECT_EQ(withEmptyRow->GetRowIndex()[1], withEmptyRow->GetRowIndex()[2]);
	const std::vector<float> x = KelpMLTests::RandomValues(random, 6);
	SparseTest::ExpectNear(product(*withEmptyRow, x), denseProduct(rows, 4, 6, x), 1e-6, "product");
	EXPECT_EQ(product(*withEmptyRow, x)[1], 0.f);
	EXPECT_EQ(expanded(*withEmptyRow), rows);
}

TEST(SparseMatrixTest, MatricesWithoutContentAreRefused)
{
	// No value passes the threshold. The constructor then throws instead of making a matrix
	// without elements, while the engine wrapper accepts such input as an empty matrix.
	const std::vector<float> tiny{1e-7f, -9.99999997e-7f, 0, 0};
	EXPECT_THROW(CSparseFloatMatrix(tiny.data(), 2, 2), LObj::CInternalError);
	EXPECT_THROW(CSparseFloatMatrix(nullptr, 2, 2), LObj::CInternalError);
	// The value itself would be kept, so in the next two checks the zero dimension is the cause of
	// the error.
	const float one = 1;
	EXPECT_THROW(CSparseFloatMatrix(&one, 0, 1), LObj::CInternalError);
	EXPECT_THROW(CSparseFloatMatrix(&one, 1, 0), LObj::CInternalError);
	// A default-constructed matrix can serve as the target of a load. Until then it reports height
	// -1, and both multiplying and building a wrapper throw.
	const CPtr<CSparseFloatMatrix> empty(new CSparseFloatMatrix);
	EXPECT_EQ(empty->GetHeight(), -1);
	EXPECT_FALSE(empty->IsCreated());
	float y = 0;
	EXPECT_THROW(empty->MultiplyByVector(&one, &y), LObj::CInternalError);
	EXPECT_THROW(empty->BuildSparseMatrixDescWrapper(&KelpMLTests::Engine()), LObj::CInternalError);
}

TEST(SparseMatrixTest, CodeBooksGiveTheValuesOfTheCodes)
{
	// Codes 2 and 1 into [0, 0.5, -1]: -1 at (0, 0) and 0.5 at (1, 1), in both code widths.
	const auto check = [](auto record) {
		record.Columns = {1, 2};
		record.RowIndex = {1, 2, 3};
		record.Width = 2;
		record.Height = 2;
		record.CodeBook = {0, 0.5f, -1};
		record.Codes = {2, 1};
		const auto matrix = SparseTest::CodeBookMatrix(record);
		EXPECT_EQ(expanded(*matrix), (std::vector<float>{-1, 0, 0, 0.5f}));
		// -1 x 3 = -3 and 0.5 x 4 = 2.
		EXPECT_EQ(product(*matrix, {3, 4}), (std::vector<float>{-3, 2}));
		const CSparseMatrixDescWrapper wrapper = matrix->BuildSparseMatrixDescWrapper(&KelpMLTests::Engine());
		// The wrapper receives the decoded values, not the codes, so from here on the code width
		// plays no part.
		EXPECT_EQ(blobValues<float>(*wrapper.GetValues()), (std::vector<float>{-1, 0.5f}));
		EXPECT_EQ(wrapperProduct(wrapper, {3, 4}), (std::vector<float>{-3, 2}));
		// Stored and read again, the record is the same.
		const Bytes stored = SparseTest::Stored([&](LObj::CArchive& archive) { matrix->Serialize(archive); });
		// The expected bytes come from the hand-made record, so code book and codes must be
		// written back in their given order, the unused entry 0 included.
		EXPECT_TRUE(stored == SparseTest::Stored([&](LObj::CArchive& archive) { record.Write(archive); }));
	};
	check(SparseTest::CCodeBookRecord<unsigned char>{});
	check(SparseTest::CCodeBookRecord<unsigned short>{});
}

TEST(SparseMatrixTest, FloatMatrixArchiveHoldsValuesColumnsRowsWidthHeightAndFlag)
{
	const std::vector<float> dense{0, 5, 0, 1e-7f, 0, -2};
	const CPtr<CSparseFloatMatrix> matrix(new CSparseFloatMatrix(dense.data(), 2, 3));
	const Bytes bytes =
	    SparseTest::Stored([&](LObj::CArchive& archive) { archive.WriteObject(matrix.Ptr()); });
	// The expected bytes are put together by hand. A change of field order made in writing and
	// reading alike would survive a round trip but fails here. WriteObject places the class name
	// before the fields, and the width, 3, precedes the height, 2.
	const Bytes expected = SparseTest::Stored([](LObj::CArchive& archive) {
		archive << LObj::CString("Image.Analysis.SparseFloatMatrixClassName") << LObj::CArray<float>{5, -2}
		        << LObj::CArray<int>{2, 3} << LObj::CArray<int>{1, 2, 3} << int32_t{3} << int32_t{2} << true;
	});
	EXPECT_TRUE(bytes == expected);
	CPtr<CSparseFloatMatrix> loaded;
	SparseTest::Load(bytes,
	                 [&](LObj::CArchive& archive) { loaded = archive.ReadObjectOf<CSparseFloatMatrix>(); });
	ASSERT_NE(loaded, nullptr);
	EXPECT_EQ(expanded(*loaded), expanded(*matrix));
	EXPECT_EQ(ints(loaded->GetRowIndex()), ints(matrix->GetRowIndex()));
	EXPECT_EQ(loaded->GetWidth(), 3);
	EXPECT_EQ(loaded->GetHeight(), 2);
	// Each cut starts a new ReadObject, so no state carries over from one truncated read to the
	// next.
	SparseTest::ExpectTruncationsRefused(bytes, [](LObj::CArchive& archive) { archive.ReadObject(); });
}

TEST(SparseMatrixTest, MalformedMatricesAreRefusedAndTheMatrixKept)
{
	using CRecord = SparseTest::CCodeBookRecord<unsigned char>;
	// A 2 x 3 matrix with codes at (0, 1), (1, 0) and (1, 2).
	const auto valid = [] {
		CRecord record;
		record.Columns = {2, 1, 3};
		// Row 0 owns element 1 and row 1 owns elements 2 and 3. With codes 1, 2 and 1 the rows are
		// 0, 0.5, 0 and -1, 0, 0.5.
		record.RowIndex = {1, 2, 4};
		record.Width = 3;
		record.Height = 2;
		record.CodeBook = {0, 0.5f, -1};
		record.Codes = {1, 2, 1};
		return record;
	};
	const struct
	{
		const char* What;
		// Changes a fresh copy of the valid record, so no case inherits the damage of another.
		std::function<void(CRecord&)> Break;
	} cases[] = {
	    {"more columns than codes", [](CRecord& r) { r.Columns.Add(1); }},
	    {"fewer columns than codes", [](CRecord& r) { r.Columns.DeleteLast(); }},
	    {"a row index too short", [](CRecord& r) { r.RowIndex.DeleteLast(); }},
	    {"a row index too long", [](CRecord& r) { r.RowIndex.Add(4); }},
	    {"a row index that falls",
	     [](CRecord& r) {
		     r.RowIndex = {1, 3, 2};
	     }},
	    {"a row index not from 1",
	     [](CRecord& r) {
		     r.RowIndex = {0, 2, 4};
	     }},
	    {"a row index not up to count + 1",
	     [](CRecord& r) {
		     // Three elements need a last entry of 4. With 3 the last code would belong to no row.
		     r.RowIndex = {1, 2, 3};
	     }},
	    {"column 0", [](CRecord& r) { r.Columns[0] = 0; }},
	    {"a column past the width", [](CRecord& r) { r.Columns[2] = 4; }},
	    {"a code past the code book", [](CRecord& r) { r.Codes[1] = 3; }},
	    {"no code book", [](CRecord& r) { r.CodeBook.DeleteAll(); }},
	    {"width 0", [](CRecord& r) { r.Width = 0; }},
	    {"a bool byte of 2", [](CRecord& r) { r.Created = 2; }},
	    {"content without the created flag", [](CRecord& r) { r.Created = 0; }},
	};
	// One matrix takes all the broken records in turn. It starts with valid content, which each
	// refused load must leave in place.
	const CPtr<CSparseMatrixWithCodeBook<unsigned char>> matrix = SparseTest::CodeBookMatrix(valid());
	const std::vector<float> before = expanded(*matrix);
	EXPECT_EQ(before, (std::vector<float>{0, 0.5f, 0, -1, 0, 0.5f}));
	for (const auto& [what, breakRecord] : cases) {
		CRecord record = valid();
		breakRecord(record);
		const Bytes bytes = SparseTest::Stored([&](LObj::CArchive& archive) { record.Write(archive); });
		SparseTest::ExpectCheckError([&] { loadInto(bytes, *matrix); }, LObj::ERR_BAD_ARCHIVE, what);
		// A refused load must leave no partly replaced content. Some cases break fields near the
		// end of the record, such as the codes, so assigning members while reading would show
		// here.
		EXPECT_EQ(expanded(*matrix), before) << what;
	}

	// The float form is checked alike; a created matrix has rows and columns.
	const auto floatRecord = [](LObj::CArray<float> values, LObj::CArray<int> columns,
	                            LObj::CArray<int> rowIndex, int width, int height) {
		return SparseTest::Stored([&](LObj::CArchive& archive) {
			archive << values << columns << rowIndex << static_cast<int32_t>(width)
			        << static_cast<int32_t>(height) << true;
		});
	};
	const CPtr<CSparseFloatMatrix> floatMatrix(new CSparseFloatMatrix);
	// The first record has two values but one column. The other two have a row index that fits
	// their height, {1} for no rows and {1, 1} for one empty row, so its length gives no reason
	// for the refusal.
	for (const Bytes& bytes : {floatRecord({5, -2}, {2}, {1, 2, 3}, 3, 2), floatRecord({}, {}, {1}, 3, 0),
	                           floatRecord({}, {}, {1, 1}, 0, 1)}) {
		SparseTest::ExpectCheckError([&] { loadInto(bytes, *floatMatrix); }, LObj::ERR_BAD_ARCHIVE, "float");
		EXPECT_FALSE(floatMatrix->IsCreated());
	}
}

TEST(SparseMatrixDescWrapperTest, KeepsZeroBasedRowsAndMultipliesOnTheEngine)
{
	const std::vector<float> dense{0, 5, 0, 7, 0, 8};
	const CSparseMatrixDescWrapper wrapper(2, 3, dense.data(), &KelpMLTests::Engine());
	// Unlike the sparse matrix, the wrapper counts from 0: row r owns the elements from Rows[r] up
	// to Rows[r + 1]. Row 0 has one element and row 1 has two, hence 0, 1, 3.
	EXPECT_EQ(blobValues<int>(*wrapper.GetRows()), (std::vector<int>{0, 1, 3}));
	EXPECT_EQ(blobValues<int>(*wrapper.GetColumns()), (std::vector<int>{1, 0, 2}));
	EXPECT_EQ(blobValues<float>(*wrapper.GetValues()), (std::vector<float>{5, 7, 8}));
	// 5 x 2 = 10 and 7 x 1 + 8 x 3 = 31.
	EXPECT_EQ(wrapperProduct(wrapper, {1, 2, 3}), (std::vector<float>{10, 31}));

	// Without any stored value it multiplies to zeros.
	const std::vector<float> tiny{1e-7f, 0, 0, -9.99999997e-7f};
	const CSparseMatrixDescWrapper empty(2, 2, tiny.data(), &KelpMLTests::Engine());
	EXPECT_EQ(empty.GetElementCount(), 0);
	EXPECT_EQ(wrapperProduct(empty, {1, 2}), (std::vector<float>{0, 0}));
	// A wrapper made from the engine alone has no matrix at all, and multiplying throws. That
	// differs from the wrapper above, which has dimensions but no elements.
	EXPECT_THROW(wrapperProduct(CSparseMatrixDescWrapper(&KelpMLTests::Engine()), {1}), LObj::CInternalError);

	// Stored and read back.
	const Bytes bytes = SparseTest::Stored(
	    [&](LObj::CArchive& archive) { CSparseMatrixDescWrapper(wrapper).Serialize(archive); });
	// The engine alone is enough to make a target for a load; dimensions and blobs come from the
	// archive.
	CSparseMatrixDescWrapper loaded(&KelpMLTests::Engine());
	loadInto(bytes, loaded);
	EXPECT_EQ(loaded.GetHeight(), 2);
	EXPECT_EQ(loaded.GetWidth(), 3);
	EXPECT_EQ(wrapperProduct(loaded, {1, 2, 3}), (std::vector<float>{10, 31}));
	SparseTest::ExpectTruncationsRefused(bytes, [](LObj::CArchive& archive) {
		CSparseMatrixDescWrapper(&KelpMLTests::Engine()).Serialize(archive);
	});
}

TEST(SparseMatrixDescWrapperTest, MalformedArchivesAreRefusedAndTheMatrixKept)
{
	KelpML::IMathEngine& engine = KelpMLTests::Engine();
	const auto intBlob = [&](std::vector<int> values) {
		LObj::CPtr<KelpML::CDnnBlob> blob =
		    KelpML::CDnnBlob::CreateVector(engine, KelpML::CT_Int, static_cast<int>(values.size()));
		blob->CopyFrom(values.data());
		return blob;
	};
	// Builds a record field by field: the version, the blobs of rows, columns and values, then the
	// dimensions. Nothing is checked here, so the cases below can combine fields that contradict
	// each other.
	const auto record = [&](int version, std::vector<int> rows, std::vector<int> columns,
	                        std::vector<float> values, int height, int width) {
		return SparseTest::Stored([&](LObj::CArchive& archive) {
			archive.WriteSmallValue(version);
			LObj::CPtr<KelpML::CDnnBlob> blobs[] = {
			    intBlob(rows), intBlob(columns),
			    KelpMLTests::BlobOf(
			        KelpMLTests::MakeDesc({1, 1, 1, 1, 1, 1, static_cast<int>(values.size())}), values)};
			for (LObj::CPtr<KelpML::CDnnBlob>& blob : blobs) {
				KelpML::SerializeBlob(engine, archive, blob);
			}
			// The height goes before the width, the reverse of the order in the sparse matrix
			// archives.
			archive << static_cast<int32_t>(height) << static_cast<int32_t>(width);
		});
	};
	const std::vector<float> dense{1, 0, 0, 2};
	CSparseMatrixDescWrapper wrapper(2, 2, dense.data(), &engine);
	// The valid record replaces the diagonal matrix by one with 3 at (0, 1) and 4 at (1, 0). The
	// product becomes 3 x 10 = 30 and 4 x 1 = 4, where the old content would give 1 and 20.
	loadInto(record(0, {0, 1, 2}, {1, 0}, {3, 4}, 2, 2), wrapper);
	EXPECT_EQ(wrapperProduct(wrapper, {1, 10}), (std::vector<float>{30, 4}));

	SparseTest::ExpectCheckError(
	    [&] {
		    // The record differs from the valid one in its version alone, and an unknown version
		    // has an error code of its own.
		    loadInto(record(1, {0, 1, 2}, {1, 0}, {3, 4}, 2, 2), wrapper);
	    },
	    LObj::ERR_BAD_ARCHIVE_VERSION, "version 1");
	const struct
	{
		const char* What;
		Bytes Record;
	} cases[] = {
	    {"rows not height + 1", record(0, {0, 2}, {1, 0}, {3, 4}, 2, 2)},
	    {"columns and values of different lengths", record(0, {0, 1, 2}, {1}, {3, 4}, 2, 2)},
	    {"rows past the count", record(0, {0, 1, 3}, {1, 0}, {3, 4}, 2, 2)},
	    {"falling rows", record(0, {0, 2, 1}, {1, 0}, {3, 4}, 2, 2)},
	    {"a column past the width", record(0, {0, 1, 2}, {2, 0}, {3, 4}, 2, 2)},
	    {"a negative column", record(0, {0, 1, 2}, {-1, 0}, {3, 4}, 2, 2)},
	    {"width 0", record(0, {0, 1, 1}, {0}, {3}, 2, 0)},
	};
	for (const auto& [what, bytes] : cases) {
		SparseTest::ExpectCheckError([&] { loadInto(bytes, wrapper); }, LObj::ERR_BAD_ARCHIVE, what);
		// The product still has to be that of the last record loaded with success, so a refused
		// archive must change neither the blobs nor the dimensions.
		EXPECT_EQ(wrapperProduct(wrapper, {1, 10}), (std::vector<float>{30, 4})) << what;
	}
	// An empty matrix cannot be stored.
	EXPECT_THROW(SparseTest::Stored(
	                 [&](LObj::CArchive& archive) { CSparseMatrixDescWrapper(&engine).Serialize(archive); }),
	             LObj::CInternalError);
}
