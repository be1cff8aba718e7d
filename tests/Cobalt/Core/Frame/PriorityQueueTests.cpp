#include <Cobalt.DeletionPriorityQueue.h>
#include <Cobalt.PointerPriorityQueue.h>

#include <InternalErrors.h>

#include <LObj/Sort.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct CItem
{
	int Key;
	char Name;
};

using CByKey = LObj::AscendingPtrByMember<CItem, int, &CItem::Key>;

// Records the index every item was last reported at.
template <class Base> class CRecordingQueue : public Base
{
public:
	std::map<char, int> Positions;
	int Reports = 0;

	void Add(int key, char name) { this->Push(std::make_unique<CItem>(CItem{key, name})); }
	std::string PopAll()
	{
		std::string order;
		while (!this->IsEmpty()) {
			order += this->Pop()->Name;
		}
		return order;
	}

protected:
	void OnNotifyItemPosition(CItem* item, int index) override
	{
		Base::OnNotifyItemPosition(item, index);
		Positions[item->Name] = index;
		Reports++;
	}
};

using CPointerQueue = CRecordingQueue<Cobalt::CPointerPriorityQueue<CItem, CByKey>>;
using CDeletionQueue = CRecordingQueue<Cobalt::CDeletionPriorityQueue<CItem, CByKey>>;

} // namespace

TEST(PriorityQueueTests, EqualKeysFollowTheHeapsRules)
{
	const struct
	{
		std::vector<std::pair<int, char>> Pushed;
		std::string Popped;
	} cases[] = {
	    // An equal key does not rise past its parent.
	    {{{1, 'a'}, {1, 'b'}}, "ab"},
	    // The last item sinks to the right child when both children are equal: c before b.
	    {{{0, 'a'}, {5, 'b'}, {5, 'c'}, {9, 'd'}}, "acbd"},
	    // It stays where no child is strictly smaller.
	    {{{1, 'a'}, {2, 'b'}, {2, 'c'}}, "acb"},
	    {{{5, 'a'}, {3, 'b'}, {4, 'c'}, {1, 'd'}, {2, 'e'}}, "debca"},
	};
	for (const auto& test : cases) {
		CPointerQueue queue;
		for (const auto& [key, name] : test.Pushed) {
			queue.Add(key, name);
		}
		EXPECT_EQ(queue.PopAll(), test.Popped);
		for (const auto& [name, index] : queue.Positions) {
			EXPECT_EQ(index, -1) << name;
		}
	}
}

TEST(PriorityQueueTests, DetachTakesAnyItemOutAndReportsEveryMove)
{
	CDeletionQueue queue;
	std::map<char, CItem*> items;
	// Heap: a0 b10 c1 d11 e12 f2.
	for (const auto& [key, name] :
	     std::vector<std::pair<int, char>>{{0, 'a'}, {10, 'b'}, {1, 'c'}, {11, 'd'}, {12, 'e'}, {2, 'f'}}) {
		auto item = std::make_unique<CItem>(CItem{key, name});
		items[name] = item.get();
		queue.Push(std::move(item));
	}
	EXPECT_EQ(queue.Positions,
	          (std::map<char, int>{{'a', 0}, {'b', 1}, {'c', 2}, {'d', 3}, {'e', 4}, {'f', 5}}));
	// d's place takes the last item, f, which rises past b.
	EXPECT_EQ(queue.Detach(items['d'])->Name, 'd');
	EXPECT_EQ(queue.Positions,
	          (std::map<char, int>{{'a', 0}, {'b', 3}, {'c', 2}, {'d', -1}, {'e', 4}, {'f', 1}}));
	// The last item itself simply goes.
	EXPECT_EQ(queue.Detach(items['e'])->Name, 'e');
	EXPECT_EQ(queue.Positions['e'], -1);
	// b's place (3) is the last: then a's (0) takes b, which sinks below the smaller child c.
	EXPECT_FALSE(queue.Has(items['d']));
	EXPECT_TRUE(queue.Has(items['a']));
	EXPECT_EQ(queue.Detach(items['a'])->Name, 'a');
	EXPECT_EQ(queue.Positions,
	          (std::map<char, int>{{'a', -1}, {'b', 2}, {'c', 0}, {'d', -1}, {'e', -1}, {'f', 1}}));
	TestSupport::ExpectInternalError([&] { queue.Detach(items['a']); }, "index != nullptr");
	EXPECT_EQ(queue.PopAll(), "cfb");
}
