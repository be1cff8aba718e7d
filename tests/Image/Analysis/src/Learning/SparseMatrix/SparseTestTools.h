#pragma once
// What the tests of the sparse matrices and layers share: archives in memory, expected errors,
// code-book matrices read from hand-made records and networks stored and read back.

#include <ArrayZipCodingTool.h>
#include <SparseMatrix.h>

#include <CnnTestNetworks.h>
#include <DnnTestTools.h>

#include <KelpML/Dnn/DnnErrors.h>

#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <type_traits>
#include <vector>

namespace SparseTest {

using Bytes = LObj::CArray<unsigned char>;

// What the writer puts into a storing archive.
inline Bytes Stored(const std::function<void(LObj::CArchive&)>& write)
{
	LObj::CMemoryFile file;
	{
		LObj::CArchive archive(&file, LObj::CArchive::store);
		write(archive);
		archive.Close();
	}
	return file.GetBuffer();
}

// Reads the first `size` bytes (all by default) with the reader.
inline void Load(const Bytes& bytes, const std::function<void(LObj::CArchive&)>& read, int size = -1)
{
	LObj::CMemoryFile file(bytes.GetPtr(), size < 0 ? bytes.Size() : size, L"test archive");
	LObj::CArchive archive(&file, LObj::CArchive::load);
	read(archive);
}

// Expects the action to raise the user-facing failure.
inline void ExpectCheckError(const std::function<void()>& action, const LObj::CError& error, const char* what)
{
	try {
		action();
		ADD_FAILURE() << what << ": no error";
	} catch (const LObj::CCheckError& e) {
		EXPECT_TRUE(e.Is(error)) << what << ": " << e.what();
	}
}

// Expects reading every proper prefix of the bytes to fail clearly: the end of the file, or a corrupt
// archive where a cut count or flag no longer fits.
inline void ExpectTruncationsRefused(const Bytes& bytes, const std::function<void(LObj::CArchive&)>& read)
{
	for (int size = 0; size < bytes.Size(); size++) {
		try {
			Load(bytes, read, size);
			ADD_FAILURE() << "an archive cut at " << size << " of " << bytes.Size() << " bytes was read";
		} catch (const LObj::CFileException& e) {
			EXPECT_EQ(e.Type(), LObj::FET_EndOfFile) << "cut at " << size;
		} catch (const LObj::CCheckError& e) {
			EXPECT_TRUE(e.Is(LObj::ERR_BAD_ARCHIVE)) << "cut at " << size << ": " << e.what();
		}
	}
}

// The fields of a code-book matrix record, as a writer of such files would fill them.
template <class T> struct CCodeBookRecord
{
	LObj::CArray<int> Columns;
	LObj::CArray<int> RowIndex;
	int Width = 0;
	int Height = 0;
	unsigned char Created = 1;
	LObj::CArray<float> CodeBook;
	LObj::CArray<T> Codes;

	void Write(LObj::CArchive& archive) const
	{
		archive << Columns << RowIndex << static_cast<int32_t>(Width) << static_cast<int32_t>(Height)
		        << Created << CodeBook;
		Image::CArrayZipCodingTool::StoreData(Codes, archive);
	}
};

// The record of a dense matrix whose every value is in the code book.
template <class T>
CCodeBookRecord<T> CodeBookRecordOf(const std::vector<float>& dense, int height, int width,
                                    const std::vector<float>& book)
{
	const LObj::CPtr<Image::CSparseFloatMatrix> sparse(
	    new Image::CSparseFloatMatrix(dense.data(), height, width));
	CCodeBookRecord<T> record;
	sparse->GetColumns().CopyTo(record.Columns);
	sparse->GetRowIndex().CopyTo(record.RowIndex);
	record.Width = width;
	record.Height = height;
	for (float value : book) {
		record.CodeBook.Add(value);
	}
	for (float value : sparse->GetValues()) {
		int code = 0;
		while (book[code] != value) {
			code++;
		}
		record.Codes.Add(static_cast<T>(code));
	}
	return record;
}

template <class T>
LObj::CPtr<Image::CSparseMatrixWithCodeBook<T>> CodeBookMatrix(const CCodeBookRecord<T>& record)
{
	LObj::CPtr<Image::CSparseMatrixWithCodeBook<T>> matrix(new Image::CSparseMatrixWithCodeBook<T>);
	Load(Stored([&](LObj::CArchive& archive) { record.Write(archive); }),
	     [&](LObj::CArchive& archive) { matrix->Serialize(archive); });
	return matrix;
}

// Dense values with about `zeroShare` of them 0 and the others drawn from the values given.
inline std::vector<float> SparseValues(std::mt19937& random, int count, double zeroShare,
                                       const std::vector<float>& values)
{
	std::bernoulli_distribution isZero(zeroShare);
	std::uniform_int_distribution<int> pick(0, static_cast<int>(values.size()) - 1);
	std::vector<float> result(count);
	for (float& value : result) {
		value = isZero(random) ? 0.f : values[pick(random)];
	}
	return result;
}

// The network stored through the network archive and read back.
inline LObj::CPtr<KelpML::CDnn> ThroughNetworkArchive(KelpML::CDnn& dnn)
{
	const Bytes bytes = Stored([&](LObj::CArchive& archive) { dnn.Serialize(archive); });
	LObj::CPtr<KelpML::CDnn> loaded(new KelpML::CDnn(KelpMLTests::Engine()));
	Load(bytes, [&](LObj::CArchive& archive) { loaded->Serialize(archive); });
	return loaded;
}

// The network written as a ".cnnmodel" file and read back by the network storage.
inline LObj::CPtr<Image::Cnn::IStorage> ThroughCnnModel(const LObj::CPtr<KelpML::CDnn>& dnn)
{
	const LObj::CPtr<Image::Cnn::CNetworkStorage> storage(new Image::Cnn::CNetworkStorage(dnn));
	return CnnTest::LoadedModel(CnnTest::StoredModel(*storage));
}

// Runs a network of sources "in<i>" and sinks "out<i>" on the inputs; the values of "out0".
inline std::vector<float> RunNetwork(KelpML::CDnn& dnn,
                                     const std::vector<LObj::CPtr<KelpML::CDnnBlob>>& inputs)
{
	for (size_t i = 0; i < inputs.size(); i++) {
		const std::string name = "in" + std::to_string(i);
		LObj::CheckedCast<KelpML::CSourceLayer>(dnn.GetLayer(name.c_str()))->SetBlob(inputs[i]);
	}
	dnn.RunOnce();
	return KelpMLTests::ValuesOf(*LObj::CheckedCast<KelpML::CSinkLayer>(dnn.GetLayer("out0"))->GetBlob());
}

inline void ExpectNear(const std::vector<float>& actual, const std::vector<float>& expected, double tolerance,
                       const std::string& what)
{
	ASSERT_EQ(actual.size(), expected.size()) << what;
	for (size_t i = 0; i < actual.size(); i++) {
		ASSERT_NEAR(actual[i], expected[i], tolerance) << what << " at " << i;
	}
}

} // namespace SparseTest
