#pragma once
// Union-find over a fixed universe 0..n−1 of which only the elements made members take part.
// Union by rank with full path compression. Union does not check that its arguments are roots:
// callers pass the results of Find.

#include <LObj/Array.h>

#include <cstdint>

namespace Image {

class CDisjointSetUnion
{
public:
	// Parent entry of an element that is not a member, and of a root.
	static constexpr int NotMember = -2;
	static constexpr int Root = -1;

	CDisjointSetUnion() = default;
	explicit CDisjointSetUnion(int n) { Initialize(n); }

	// n elements, none of them a member; n must be positive.
	void Initialize(int n);

	// Makes i a singleton set; its rank is kept.
	void MakeSet(int i) { parent[i] = Root; }
	// Makes i..i+count−1 one set rooted at i (rank 1 when it has more than one element); returns i.
	int MakeSet(int i, int count);

	// The root of i's set, NotMember when i is not a member.
	int Find(int i);
	// Joins the sets of the roots a and b; returns the root of the joined set. On equal ranks the
	// first argument stays root.
	int Union(int a, int b);

	// Parent entry of every element: NotMember, Root or the index of another member of its set.
	const LObj::CArray<int>& Parents() const { return parent; }
	// Union-by-rank height bound of every root.
	const LObj::CArray<int16_t>& Ranks() const { return rank; }

private:
	LObj::CArray<int> parent;
	LObj::CArray<int16_t> rank;
};

} // namespace Image
