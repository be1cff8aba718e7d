/*
 * Checks a view of a classification problem that leaves out classes with too few vectors and
 * renumbers the others without gaps. The view is empty until Initialize is given a minimum, and
 * can be initialised again with another one over the same source.
 */
#include <NoSmallClassesProblem.h>

#include <gtest/gtest.h>

#include <vector>

using namespace Image;
using LObj::CPtr;

namespace {

// Classes 0 (10 vectors), 1 (3) and 2 (7), interleaved; vector i holds feature i % 4 = i and
// weighs 1 + i / 10.
CPtr<KelpML::CMemoryProblem> threeClasses()
{
	const std::vector<int> classes = {0, 2, 0, 1, 2, 0, 0, 2, 1, 0, 2, 0, 0, 2, 1, 0, 2, 0, 2, 0};
	CPtr<KelpML::CMemoryProblem> problem(new KelpML::CMemoryProblem(4, 3));
	for (int i = 0; i < static_cast<int>(classes.size()); i++) {
		KelpML::CSparseFloatVector vector;
		// Values and weights differ from row to row, so a misplaced row shows. Vector 0 stores an
		// explicit 0 and still counts as one element.
		vector.SetAt(i % 4, static_cast<float>(i));
		problem->Add(vector, 1 + i / 10.0, classes[i]);
	}
	return problem;
}

} // namespace

TEST(NoSmallClassesProblemTests, HidesClassesBelowTheMinimumAndRenumbersTheRest)
{
	const CPtr<KelpML::CMemoryProblem> source = threeClasses();
	const CPtr<CNoSmallClassesProblem> view(new CNoSmallClassesProblem(source.Ptr()));
	EXPECT_EQ(view->GetVectorCount(), 0);
	EXPECT_EQ(view->GetClassCount(), 0);

	ASSERT_TRUE(view->Initialize(5));
	EXPECT_EQ(view->GetClassCount(), 2);
	EXPECT_EQ(view->GetFeatureCount(), 4);
	// Class 1 has only 3 vectors, which leaves 10 + 7 = 17.
	ASSERT_EQ(view->GetVectorCount(), 17);
	const KelpML::CSparseFloatMatrixDesc rows = view->GetMatrix();
	int kept = 0;
	for (int i = 0; i < source->GetVectorCount(); i++) {
		const int sourceClass = source->GetClass(i);
		if (sourceClass == 1) {
			continue;
		}
		SCOPED_TRACE(i);
		// Class 2 moves down to 1 to close the gap.
		EXPECT_EQ(view->GetClass(kept), sourceClass == 0 ? 0 : 1);
		EXPECT_EQ(view->GetVectorWeight(kept), source->GetVectorWeight(i));
		const KelpML::CFloatVectorDesc row = rows.GetRow(kept);
		ASSERT_EQ(row.Size, 1);
		EXPECT_EQ(row.Indexes[0], i % 4);
		EXPECT_EQ(row.Values[0], static_cast<float>(i));
		kept++;
	}

	// Only class 0 reaches 8: nothing is left.
	EXPECT_FALSE(view->Initialize(8));
	EXPECT_EQ(view->GetVectorCount(), 0);
	EXPECT_EQ(view->GetClassCount(), 0);
	// Initialised again, every class stays.
	EXPECT_TRUE(view->Initialize(3));
	// The minimum is inclusive: class 1 has exactly 3 vectors and stays.
	EXPECT_EQ(view->GetVectorCount(), 20);
	EXPECT_EQ(view->GetClassCount(), 3);

	EXPECT_THROW(CNoSmallClassesProblem(nullptr), LObj::CInternalError);
}
