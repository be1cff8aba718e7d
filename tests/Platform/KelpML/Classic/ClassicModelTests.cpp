/*
 * Checks linear classifiers, their archive format and the vector and probability types beneath
 * them. A small one-versus-all model with known class borders is built by hand, written to memory
 * and read back, and both copies must classify alike. The same stored bytes are then altered or
 * cut short to see that loading throws. SerializeModel works in both directions, as the mode of
 * the archive decides.
 */
#include <KelpML/Classic/LinearModels.h>
#include <KelpML/Classic/ModelRegistry.h>

#include <LObj/File.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace KelpML;
using LObj::CPtr;

namespace {

// Three classes on a line: x < -1, -1 < x < 1, x > 1 (each plane tells one from the others).
CPtr<IModel> threeClassModel()
{
	const auto plane = [](float weight, float bias) -> CPtr<IModel> {
		CFloatVector weights(1);
		weights[0] = weight;
		return new CLinearBinaryModel(weights, bias);
	};
	// The outer scores are -4x - 4, positive below -1, and 4x - 4, positive above 1. The middle
	// entry only holds the place until it is replaced below.
	LObj::CArray<CPtr<IModel>> models{plane(-4, -4), plane(0, 0.5f), plane(4, -4)};
	// The middle class scores by distance from 0 on a second feature that is |x|.
	CFloatVector middle(2);
	// The middle score is 4 - 4|x|, positive between -1 and 1. At x = 0.3 the three scores are
	// -5.2, 2.8 and -2.8, so class 1 wins.
	middle[1] = -4;
	models[1] = new CLinearBinaryModel(middle, 4);
	return new COneVersusAllModel(models);
}

// The second feature is needed because a score linear in x alone cannot peak in the middle of the
// line.
CFloatVector point(float x)
{
	CFloatVector vector(2);
	vector[0] = x;
	vector[1] = std::fabs(x);
	return vector;
}

LObj::CArray<unsigned char> stored(CPtr<IModel> model)
{
	LObj::CMemoryFile file;
	// The archive is closed before the file's buffer is taken, so the bytes are read only once
	// writing has ended. A null model may be passed too.
	LObj::CArchive archive(&file, LObj::CArchive::store);
	SerializeModel(archive, model);
	archive.Close();
	return file.GetBuffer();
}

} // namespace

TEST(ClassicModelTests, OneVersusAllClassifiesAndRoundTrips)
{
	const CPtr<IModel> model = threeClassModel();
	ASSERT_EQ(model->GetClassCount(), 3);
	const LObj::CArray<unsigned char> bytes = stored(model);
	LObj::CMemoryFile file(bytes.GetPtr(), bytes.Size());
	CPtr<IModel> loaded;
	LObj::CArchive archive(&file, LObj::CArchive::load);
	SerializeModel(archive, loaded);
	ASSERT_NE(loaded, nullptr);
	EXPECT_EQ(GetModelName(*loaded), "KelpML.OneVersusAllModel");

	// The points avoid -1 and 1, where two scores are both zero and the preferred class would be a
	// tie.
	for (float x : {-3.f, -2.f, 0.f, 0.3f, 2.f, 5.f}) {
		CClassificationResult original;
		CClassificationResult again;
		ASSERT_TRUE(model->Classify(point(x), original));
		// The original gets the dense vector and the loaded model the sparse form, so the two ways
		// of calling Classify are compared as well.
		ASSERT_TRUE(loaded->Classify(point(x).SparseVector(), again));
		EXPECT_EQ(original.PreferredClass, x < -1 ? 0 : (x > 1 ? 2 : 1)) << x;
		EXPECT_EQ(again.PreferredClass, original.PreferredClass);
		double total = 0;
		for (int c = 0; c < 3; c++) {
			EXPECT_DOUBLE_EQ(again.Probabilities[c].GetValue(), original.Probabilities[c].GetValue());
			total += original.Probabilities[c].GetValue();
		}
		EXPECT_NEAR(total, 1.0, 1e-9);
	}
}

TEST(ClassicModelTests, BadModelRecords)
{
	// An unknown name.
	LObj::CMemoryFile unknown;
	{
		LObj::CArchive archive(&unknown, LObj::CArchive::store);
		archive << LObj::CString("KelpML.NoSuchModel");
		archive.Close();
	}
	// Writing left the position at the end, so the file is rewound before reading.
	unknown.SeekToBegin();
	CPtr<IModel> model;
	LObj::CArchive reader(&unknown, LObj::CArchive::load);
	try {
		SerializeModel(reader, model);
		FAIL();
	} catch (const LObj::CCheckError& error) {
		EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE));
		EXPECT_EQ(error.Param(1), L"KelpML.NoSuchModel");
	}

	// A newer version of a model, and every truncation of a valid record.
	const LObj::CArray<unsigned char> bytes = stored(threeClassModel());
	const int nameBytes = 4 + 24; // length word and "KelpML.OneVersusAllModel"
	LObj::CArray<unsigned char> newer = bytes;
	// The name takes 4 + 24 = 28 bytes, so index 28 is the first byte after it, where the version
	// begins.
	newer[nameBytes] = 1;
	LObj::CMemoryFile newerFile(newer.GetPtr(), newer.Size());
	LObj::CArchive newerArchive(&newerFile, LObj::CArchive::load);
	EXPECT_THROW(
	    {
		    try {
			    SerializeModel(newerArchive, model);
		    } catch (const LObj::CCheckError& error) {
			    EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE_VERSION));
			    // Rethrowing lets the outer EXPECT_THROW see the exception after its code has been
			    // checked.
			    throw;
		    }
	    },
	    LObj::CCheckError);
	// Each proper prefix is tried, from no bytes at all to one byte short of the full record.
	for (int size = 0; size < bytes.Size(); size++) {
		LObj::CMemoryFile cut(bytes.GetPtr(), size);
		LObj::CArchive archive(&cut, LObj::CArchive::load);
		EXPECT_THROW(SerializeModel(archive, model), LObj::CException) << size;
	}
	// A null model is an empty name.
	const LObj::CArray<unsigned char> noBytes = stored(nullptr);
	LObj::CMemoryFile none(noBytes.GetPtr(), noBytes.Size());
	LObj::CArchive noneArchive(&none, LObj::CArchive::load);
	// The pointer starts out non-null, so the final check proves that loading cleared it.
	model = threeClassModel();
	SerializeModel(noneArchive, model);
	EXPECT_EQ(model, nullptr);
}

TEST(ClassicModelTests, VectorsAndProbabilities)
{
	CSparseFloatVector sparse;
	sparse.SetAt(7, 2.f);
	sparse.SetAt(2, 1.f);
	// Setting index 7 again replaces its value instead of adding an entry, so two elements remain
	// although indices came out of order.
	sparse.SetAt(7, 3.f);
	EXPECT_EQ(sparse.NumberOfElements(), 2);
	EXPECT_EQ(sparse.GetValue(7), 3.f);
	EXPECT_EQ(sparse.GetValue(5), 0.f);
	CFloatVector weights(8, 1.f);
	// With unit weights the product is 1 * 1 + 1 * 3 = 4.
	EXPECT_EQ(DotProduct(weights, sparse.GetDesc()), 4.0);
	EXPECT_EQ(CFloatVector(sparse.GetDesc(), 8)[7], 3.f);
	EXPECT_THROW(sparse.SetAt(-1, 0), LObj::CInternalError);

	// A tiny overshoot from rounding is brought back to 1, while values clearly outside [0, 1]
	// throw.
	EXPECT_EQ(CClassificationProbability(1 + 5e-7).GetValue(), 1.0);
	EXPECT_THROW(CClassificationProbability(1.01), LObj::CInternalError);
	EXPECT_THROW(CClassificationProbability(-0.01), LObj::CInternalError);
}
