/*
 * Checks the containers by small edits with known results, and sorting by comparison with
 * std::sort. Besides contents, the tests pin down which misuse raises CInternalError, such as an
 * index out of range, and which questions simply get a negative answer, such as looking up a
 * missing key.
 */
#include <LObj/Array.h>
#include <LObj/BitSet.h>
#include <LObj/List.h>
#include <LObj/Map.h>
#include <LObj/Tree.h>
#include <LObj/UnicodeSet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace LObj;

TEST(ContainersTests, QuickSortSortsRandomArrays)
{
	// A fixed seed gives the same arrays on each run, so a failing length can be repeated.
	std::mt19937 random(7);
	for (int length = 0; length <= 100; length++) {
		CArray<int> values;
		for (int i = 0; i < length; i++) {
			// Few distinct values too, so that runs of equal keys are exercised.
			values.Add(static_cast<int>(random() % (length % 3 == 0 ? 4 : 1000)));
		}
		std::vector<int> expected(values.begin(), values.end());
		std::sort(expected.begin(), expected.end());
		values.QuickSort();
		EXPECT_TRUE(std::equal(values.begin(), values.end(), expected.begin(), expected.end())) << length;
		// The array is in ascending order by now, so this also sorts an input that is exactly
		// reversed.
		values.QuickSort<Descending<int>>();
		EXPECT_TRUE(std::equal(values.begin(), values.end(), expected.rbegin(), expected.rend())) << length;
	}
	// Already sorted and reversed inputs.
	CArray<int> sorted;
	for (int i = 0; i < 1000; i++) {
		sorted.Add(1000 - i);
	}
	sorted.QuickSort();
	EXPECT_TRUE(sorted.IsSorted());
	// The array now holds 1 to 1000, with 500 at index 499. The insertion point 500 therefore lies
	// behind an equal element.
	EXPECT_EQ(sorted.FindInsertionPoint(500), 500);
	// A null pointer with a count above zero is a caller's error and must be caught before any
	// element is touched.
	EXPECT_THROW(doQuickSort(static_cast<int*>(nullptr), 3), CInternalError);
}

TEST(ContainersTests, SortByMember)
{
	struct CItem
	{
		int Key;
		char Name;
	};
	CArray<CItem> items{{3, 'c'}, {1, 'a'}, {2, 'b'}};
	// The comparison takes the member as a template argument, so one class can be sorted by
	// different members.
	items.QuickSort(AscendingByMember<CItem, int, &CItem::Key>());
	EXPECT_EQ(items[0].Name, 'a');
	EXPECT_EQ(items[2].Name, 'c');
	items.QuickSort(DescendingByMember<CItem, int, &CItem::Key>());
	EXPECT_EQ(items[0].Name, 'c');
	EXPECT_EQ(items[2].Name, 'a');
}

TEST(ContainersTests, ArrayEditsAndChecks)
{
	CArray<int> values{1, 2, 3};
	values.InsertAt(0, 0);
	// The arguments are position and count: {0, 1, 2, 3} loses the two elements from index 1 and
	// becomes {0, 3}.
	values.DeleteAt(1, 2);
	EXPECT_EQ(values, (CArray<int>{0, 3}));
	EXPECT_EQ(values.Find(3), 1);
	EXPECT_THROW(values[2], CInternalError);
	// Index 1 exists, but two elements from there would run past the size of 2.
	EXPECT_THROW(values.DeleteAt(1, 2), CInternalError);
	CArray<bool> flags;
	flags.Add(true);
	flags.Add(false, 2);
	// GetPtr gives real bool elements, which a packed form like std::vector<bool> could not offer.
	EXPECT_TRUE(flags.GetPtr()[0]);
	EXPECT_EQ(flags.Size(), 3);

	CPointerArray<std::string> owned;
	owned.Add(new std::string("a"));
	owned.Add(std::make_unique<std::string>("b"));
	EXPECT_EQ(*owned[1], "b");
	// Detaching leaves a null in the slot, so the size and the other indices stay. The caller now
	// owns the object and has to free it.
	std::unique_ptr<std::string> detached(owned.DetachAt(0));
	EXPECT_EQ(owned[0], nullptr);
}

TEST(ContainersTests, MapAsMapAndMultimap)
{
	CMap<CUnicodeString, int> map;
	map.Set(L"a", 1);
	map.Set(L"a", 2);
	EXPECT_EQ(map.Get(L"a"), 2);
	map.Add(L"b", 1);
	map.Add(L"b", 2);
	EXPECT_EQ(map.Count(L"b"), 2);
	CArray<int> values;
	map.GetAll(L"b", values);
	values.QuickSort();
	EXPECT_EQ(values, (CArray<int>{1, 2}));
	// Set on a key with several values replaces them all with one, whereas Add above kept both.
	map.Set(L"b", 5);
	EXPECT_EQ(map.Count(L"b"), 1);
	// Lookup answers null for a missing key, while Get treats it as an error. Callers unsure of a
	// key need the former.
	EXPECT_EQ(map.Lookup(L"zz"), nullptr);
	EXPECT_THROW(map.Get(L"zz"), CInternalError);
	EXPECT_EQ(map.Delete(L"a"), 1);
	EXPECT_EQ(map.Size(), 1);

	CHashTable<int> set;
	EXPECT_TRUE(set.Add(3));
	EXPECT_FALSE(set.Add(3));
	EXPECT_TRUE(set.Has(3));
}

TEST(ContainersTests, TreeListAndBitSets)
{
	CTree<int> root(0);
	CTree<int>* first = root.AddChild(1);
	root.AddChild(2);
	first->AddChild(11);
	EXPECT_EQ(root.ChildCount(), 2);
	EXPECT_EQ(first->GetNext()->Value, 2);
	// The detached node takes its child 11 along and now belongs to the caller. Its sibling 2
	// becomes first and must no longer point back to it.
	std::unique_ptr<CTree<int>> detached = first->Detach();
	EXPECT_EQ(root.GetFirstChild()->Value, 2);
	EXPECT_EQ(root.GetFirstChild()->GetPrev(), nullptr);
	EXPECT_EQ(detached->GetFirstChild()->Value, 11);

	CList<int> list;
	auto middle = list.AddLast(2);
	list.AddFirst(1);
	list.AddLast(3);
	// The position returned by AddLast stays usable after other insertions. The list goes from 1,
	// 2, 3 to 2, 1, 3.
	list.MoveToFirst(middle);
	EXPECT_EQ(list.First(), 2);
	EXPECT_EQ(list.Size(), 3);

	CDynamicBitSet<> bits;
	bits.Set(3);
	bits.Set(200);
	EXPECT_TRUE(bits.Has(200));
	// Asking beyond the highest bit set is allowed and answers false.
	EXPECT_FALSE(bits.Has(100000));
	EXPECT_EQ(bits.FindNext(4), 200);
	EXPECT_EQ(bits.Count(), 2);
	CBitSet<13> fixed;
	fixed.Set(12);
	// The fixed set has bits 0 to 12, so 13 is the first index out of range.
	EXPECT_THROW(fixed.Set(13), CInternalError);

	CUnicodeSet set;
	set.AddRange(U'a', U'f');
	set.AddRange(U'g', U'k');
	set.Remove(U'c');
	EXPECT_TRUE(set.Has(U'k'));
	EXPECT_FALSE(set.Has(U'c'));
	// Ranges include both ends: a to f gives 6, g to k gives 5, and removing c leaves 10.
	EXPECT_EQ(set.Size(), 10);
}
