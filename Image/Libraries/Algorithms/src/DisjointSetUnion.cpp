/*
 * Keeps disjoint sets of integers as a forest in an array of parent links, joining trees by rank
 * and shortening paths during lookups.
 */
#include <DisjointSetUnion.h>

namespace Image {

void CDisjointSetUnion::Initialize(int n)
{
	parent.FreeBuffer();
	rank.FreeBuffer();
	LOBJ_CHECK(n > 0);
	parent.Add(NotMember, n);
	rank.Add(0, n);
}

int CDisjointSetUnion::MakeSet(int i, int count)
{
	parent[i] = Root;
	if (count > 1) {
		int* parents = parent.GetPtr();
		for (int j = i + 1; j < i + count; j++) {
			parents[j] = i;
		}
		rank[i] = 1;
	}
	return i;
}

int CDisjointSetUnion::Find(int i)
{
	int* parents = parent.GetPtr();
	const int p = parents[i];
	if (p == NotMember) {
		return NotMember;
	}
	if (p == Root) {
		return i;
	}
	if (parents[p] == Root) {
		return p;
	}
	int root = p;
	while (parents[root] != Root) {
		root = parents[root];
	}
	// Second walk over the same path: each vertex passed is hung directly on the root, so the next
	// lookup takes one step.
	for (int j = i; j != root;) {
		const int next = parents[j];
		parents[j] = root;
		j = next;
	}
	return root;
}

int CDisjointSetUnion::Union(int a, int b)
{
	// Both arguments must be roots, since the loser's parent entry is overwritten.
	if (a == b) {
		return a;
	}
	int16_t* ranks = rank.GetPtr();
	if (ranks[a] < ranks[b]) {
		parent.GetPtr()[a] = b;
		return b;
	}
	parent.GetPtr()[b] = a;
	if (ranks[a] == ranks[b]) {
		ranks[a]++;
	}
	return a;
}

} // namespace Image
