/*
 * Feature scores, cluster distances and the archive form of cluster centres are checked against
 * values worked out by hand, and the legacy model loader is checked for how it refuses. The three
 * tests share no state. The cluster test changes one centre step by step, so its later distances
 * and its stored bytes depend on the dispersions set earlier.
 */
#include <KelpML/Classic/ClusterCenter.h>
#include <KelpML/Classic/FeatureStatistics.h>
#include <KelpML/Classic/LegacyModel.h>

#include <LObj/File.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace KelpML;
using LObj::CPtr;

TEST(FeatureStatisticsTests, ChiSquareOfAHandTable)
{
	// Class 0: (1, 0, 0) twice; class 1: (0, 1, 0) and (1, 1, 0).
	// Feature 0: observed (2, 1), expected (1.5, 1.5) -> 1/3. Feature 1: observed (0, 2), expected
	// (1, 1) -> 2. Feature 2 is never set -> 0.
	CPtr<CMemoryProblem> problem(new CMemoryProblem(3, 2));
	const float rows[4][3] = {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
	for (int i = 0; i < 4; i++) {
		// A null index pointer marks a dense row: value k belongs to feature k.
		problem->Add(CFloatVectorDesc{3, nullptr, rows[i]}, 1, i < 2 ? 0 : 1);
	}
	LObj::CArray<double> chi2;
	CalcFeaturesChiSquare(*problem, chi2);
	ASSERT_EQ(chi2.Size(), 3);
	EXPECT_NEAR(chi2[0], 1.0 / 3, 1e-12);
	EXPECT_NEAR(chi2[1], 2, 1e-12);
	EXPECT_EQ(chi2[2], 0);

	// A negative value counts like any other: feature 0 observed (1, 1), expected (1.2, 0.8);
	// feature 2 sums to -1 and scores 0.
	const float negative[3] = {-1, 0, -1};
	// Class 0 now has 3 of 5 vectors. Feature 0 sums to 3 - 1 = 2, so its expected values are 2 *
	// 3/5 = 1.2 and 2 * 2/5 = 0.8.
	problem->Add(CFloatVectorDesc{3, nullptr, negative}, 1, 0);
	CalcFeaturesChiSquare(*problem, chi2);
	EXPECT_NEAR(chi2[0], 0.04 / 1.2 + 0.04 / 0.8, 1e-12);
	EXPECT_NEAR(chi2[1], 1.44 / 1.2 + 1.44 / 0.8, 1e-12);
	EXPECT_EQ(chi2[2], 0);
}

TEST(ClusterCenterTests, DistancesAndArchive)
{
	CFloatVector mean(2);
	mean[0] = 3;
	mean[1] = 4;
	CClusterCenter center(mean);
	// Norm is the squared length, 9 + 16, and not its root.
	EXPECT_EQ(center.Norm, 25);
	EXPECT_EQ(center.Disp[1], 1.f);
	const auto point = [](float x, float y) {
		CFloatVector vector(2);
		vector[0] = x;
		vector[1] = y;
		return vector;
	};
	// The cosine distance is one minus the cosine: (6, 8) has the same direction and gives 0, (4,
	// -3) is perpendicular and gives 1, (-3, -4) is opposite and gives 2.
	EXPECT_NEAR(CalcDistance(center, point(6, 8), DF_Cosine), 0, 1e-12);
	EXPECT_NEAR(CalcDistance(center, point(4, -3), DF_Cosine), 1, 1e-12);
	EXPECT_NEAR(CalcDistance(center, point(-3, -4).SparseVector().GetDesc(), DF_Cosine), 2, 1e-12);
	// A zero vector has no direction; the distance is exactly 1 instead of the NaN that 0/0 would
	// give.
	EXPECT_EQ(CalcDistance(center, point(0, 0), DF_Cosine), 1);
	EXPECT_NEAR(CalcDistance(center, point(0, 0), DF_Euclid), 5, 1e-12);
	center.Disp[0] = 9;
	center.Disp[1] = 16;
	// Each squared difference is divided by its dispersion: 9/9 + 16/16 = 2, then the root is
	// taken.
	EXPECT_NEAR(CalcDistance(center, point(0, 0), DF_Machalanobis), std::sqrt(2.0), 1e-12);
	EXPECT_THROW(CalcDistance(center, CFloatVector(3), DF_Euclid), LObj::CInternalError);

	// Two centres, the second without dispersions.
	LObj::CArray<CClusterCenter> centers{center, CClusterCenter()};
	centers[1].Mean = point(1, 2);
	centers[1].Weight = 0.25;
	LObj::CMemoryFile file;
	{
		LObj::CArchive archive(&file, LObj::CArchive::store);
		archive << centers;
		archive.Close();
	}
	// count; (2, 3.0, 4.0), (2, 9.0, 16.0), norm, weight; (2, 1.0, 2.0), (-1), norm, weight
	EXPECT_EQ(file.GetLength(), 4 + (1 + 16) * 2 + 16 + (1 + 16) + 5 + 16);
	file.SeekToBegin();
	LObj::CArray<CClusterCenter> loaded;
	{
		LObj::CArchive archive(&file, LObj::CArchive::load);
		archive >> loaded;
	}
	ASSERT_EQ(loaded.Size(), 2);
	EXPECT_EQ(loaded[0].Mean, center.Mean);
	EXPECT_EQ(loaded[0].Disp, center.Disp);
	EXPECT_EQ(loaded[0].Norm, 25);
	EXPECT_EQ(loaded[1].Disp.Size(), 0);
	EXPECT_EQ(loaded[1].Weight, 0.25);

	LObj::CArray<unsigned char> bytes = file.GetBuffer();
	// Offset 4, just after the count, holds the one-byte size of the first mean. 0xFF announces a
	// four-byte value, and the inserted FE FF FF FF reads as -2. A size of -1 is legal, as the
	// second centre shows, but -2 is not.
	bytes[4] = 0xFF; // a long small value follows: make it -2
	bytes.InsertAt(0xFE, 5);
	bytes.InsertAt(0xFF, 6, 3);
	LObj::CMemoryFile bad(bytes.GetPtr(), bytes.Size());
	LObj::CArchive archive(&bad, LObj::CArchive::load);
	EXPECT_THROW(archive >> loaded, LObj::CCheckError);
}

TEST(LegacyModelTests, RefusedWithAnArchiveError)
{
	LObj::CMemoryFile file;
	{
		LObj::CArchive archive(&file, LObj::CArchive::store);
		// Calling the loader on a storing archive is a caller's error, hence another exception
		// type than for bad data. The archive stays usable for the write that follows.
		EXPECT_THROW(LoadLegacyModel(archive), LObj::CInternalError);
		archive << int32_t{7};
		archive.Close();
	}
	file.SeekToBegin();
	LObj::CArchive archive(&file, LObj::CArchive::load);
	try {
		LoadLegacyModel(archive);
		FAIL();
	} catch (const LObj::CCheckError& error) {
		EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE));
		EXPECT_EQ(error.Param(1), L"legacy model format");
	}
}
