/*
 * Tests a tree whose nodes carry their own links, so that a node is in at most one list and the
 * list owns it. Nodes are added, inserted, detached and put back, and the order is read by walking
 * the sibling links. A count of live nodes shows that destroying the list destroys the whole tree.
 */
#include <LObj/Tree.h>

#include <gtest/gtest.h>

#include <vector>

using namespace LObj;

namespace {

int liveNodes = 0;

// A node that is itself a list of nodes, as connected areas and MSER regions are.
class CNode : public CTree<CNode, CTreeBase, CNode>
{
public:
	explicit CNode(int id) : Id(id) { liveNodes++; }
	~CNode() override { liveNodes--; }
	const int Id;
};

std::vector<int> idsOf(const CTreeBase& list)
{
	std::vector<int> ids;
	for (const CTreeBase* node = list.GetFirstChildBase(); node != nullptr; node = node->GetNextBase()) {
		// The cast holds because these tests put nothing but CNode into the lists.
		ids.push_back(static_cast<const CNode*>(node)->Id);
	}
	return ids;
}

} // namespace

TEST(TreeTests, IntrusiveNodesKeepOrderAndOwnership)
{
	{
		CTreeBase list;
		auto* second = new CNode(2);
		list.AddLastChildBase(second);
		list.AddFirstChildBase(new CNode(1));
		// Both inserts go directly after node 2, so 4 comes first and 3 then pushes in before it.
		second->InsertAfter(new CNode(4));
		second->InsertAfter(new CNode(3));
		EXPECT_EQ(idsOf(list), (std::vector<int>{1, 2, 3, 4}));
		EXPECT_EQ(second->GetPrev()->Id, 1);
		EXPECT_EQ(second->GetNext()->Id, 3);
		EXPECT_EQ(second->GetParent(), &list);

		second->AddLastChild(new CNode(21));
		second->AddFirstChild(new CNode(20));
		EXPECT_EQ(second->ChildCount(), 2);
		EXPECT_EQ(second->GetFirstChild()->Id, 20);
		EXPECT_EQ(second->GetLastChild()->GetParent(), second);

		// Detaching hands the node (and its children) to the caller.
		CNode* detached = second->Detach();
		EXPECT_EQ(idsOf(list), (std::vector<int>{1, 3, 4}));
		EXPECT_EQ(detached->GetParent(), nullptr);
		EXPECT_THROW(detached->Detach(), CInternalError);
		// A node that already has a parent is refused; the order checked below shows that the list
		// stays as it was.
		EXPECT_THROW(list.AddLastChildBase(static_cast<CNode*>(list.GetFirstChildBase())), CInternalError);
		static_cast<CNode*>(list.GetLastChildBase())->InsertBefore(detached);
		EXPECT_EQ(idsOf(list), (std::vector<int>{1, 3, 2, 4}));
		// Four nodes in the list, plus 20 and 21, which moved along with node 2.
		EXPECT_EQ(liveNodes, 6);
	}
	EXPECT_EQ(liveNodes, 0);
}
