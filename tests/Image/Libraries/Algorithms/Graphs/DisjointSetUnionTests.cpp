#include <DisjointSetUnion.h>

#include <gtest/gtest.h>

using Image::CDisjointSetUnion;

TEST(DisjointSetUnionTests, MembershipAndRuns)
{
	EXPECT_THROW(CDisjointSetUnion(0), LObj::CInternalError);
	CDisjointSetUnion sets(10);
	EXPECT_THROW(sets.Initialize(-1), LObj::CInternalError);
	EXPECT_TRUE(sets.Parents().IsEmpty());
	EXPECT_TRUE(sets.Ranks().IsEmpty());

	sets.Initialize(10);
	EXPECT_EQ(sets.Find(3), CDisjointSetUnion::NotMember);
	EXPECT_EQ(sets.MakeSet(2, 5), 2);
	EXPECT_EQ(sets.Ranks()[2], 1);
	for (int i = 2; i < 7; i++) {
		EXPECT_EQ(sets.Find(i), 2) << i;
	}
	EXPECT_EQ(sets.Find(7), CDisjointSetUnion::NotMember);
	EXPECT_EQ(sets.MakeSet(8, 1), 8);
	EXPECT_EQ(sets.Ranks()[8], 0);
	EXPECT_EQ(sets.Parents()[9], CDisjointSetUnion::NotMember);
	// Still no member after the others were united.
	sets.Union(sets.Find(2), sets.Find(8));
	EXPECT_EQ(sets.Find(1), CDisjointSetUnion::NotMember);

	// Initializing again discards everything.
	sets.Initialize(3);
	EXPECT_EQ(sets.Parents(), (LObj::CArray<int>{-2, -2, -2}));
}

TEST(DisjointSetUnionTests, UnionByRank)
{
	CDisjointSetUnion sets(8);
	for (int i = 0; i < 4; i++) {
		sets.MakeSet(i);
	}
	EXPECT_EQ(sets.Union(1, 1), 1);
	EXPECT_EQ(sets.Ranks()[1], 0);
	// Equal ranks: the first argument stays root and grows.
	EXPECT_EQ(sets.Union(1, 0), 1);
	EXPECT_EQ(sets.Ranks()[1], 1);
	// Lower rank under higher, whatever the order.
	EXPECT_EQ(sets.Union(2, 1), 1);
	EXPECT_EQ(sets.Union(1, 3), 1);
	EXPECT_EQ(sets.Ranks()[1], 1);
	// A fresh run of two takes over a rank-0 root; a fresh single element does not.
	CDisjointSetUnion runs(8);
	runs.MakeSet(0);
	runs.MakeSet(4, 2);
	EXPECT_EQ(runs.Union(0, 4), 4);
	runs.MakeSet(7);
	EXPECT_EQ(runs.Union(4, 7), 4);
	for (int i : {0, 4, 5, 7}) {
		EXPECT_EQ(runs.Find(i), 4) << i;
	}
}

TEST(DisjointSetUnionTests, FindCompressesTheWholePath)
{
	// Equal-rank unions of 1, 2 and 4 elements: 7 -> 6 -> 4 -> 0, with 5 -> 4 beside the path.
	CDisjointSetUnion sets(8);
	for (int i = 0; i < 8; i++) {
		sets.MakeSet(i);
	}
	sets.Union(0, 1);
	sets.Union(2, 3);
	sets.Union(0, 2);
	sets.Union(4, 5);
	sets.Union(6, 7);
	sets.Union(4, 6);
	EXPECT_EQ(sets.Union(0, 4), 0);
	EXPECT_EQ(sets.Ranks()[0], 3);
	EXPECT_EQ(sets.Parents(), (LObj::CArray<int>{-1, 0, 0, 2, 0, 4, 4, 6}));

	EXPECT_EQ(sets.Find(7), 0);
	EXPECT_EQ(sets.Parents(), (LObj::CArray<int>{-1, 0, 0, 2, 0, 4, 0, 0}));
	EXPECT_EQ(sets.Find(5), 0);
	EXPECT_EQ(sets.Find(3), 0);
	EXPECT_EQ(sets.Find(1), 0);
	EXPECT_EQ(sets.Parents(), (LObj::CArray<int>{-1, 0, 0, 0, 0, 0, 0, 0}));
}
