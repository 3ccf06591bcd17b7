/*
 * Tests the ordered HList, a chain of nodes with a layered index above it, and the plain
 * SimpleList. On the lowest index level each index node counts a run of consecutive chain nodes;
 * the levels above count child index nodes. Inserts split runs that get full and removals merge
 * those that get small, and IndexIsValid compares the whole index with the chain after such
 * changes. A list deletes its nodes when it ends unless it was built to borrow them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "foundation/lists/HList.h"
#include "foundation/lists/SimpleList.h"

namespace qvx {
namespace {

// Counts IntNode and ListItem destructions alike, probes on the stack included, so a test resets
// it first and reads it before its local nodes go.
int g_deleted = 0;

struct IntNode : HListSimpleNode<IntNode> {
  explicit IntNode(int k = 0, int i = 0) : key(k), id(i) {}
  ~IntNode() { ++g_deleted; }
  // Gives -1, 0 or 1. id takes no part, so the tests can still tell nodes with equal keys apart.
  int CompareKey(const IntNode& other) const { return key < other.key ? -1 : key > other.key; }
  int key;
  int id;
};

// Node with an unsigned 32-bit key, the way addresses are kept.
struct AddressNode : HListSimpleNode<AddressNode> {
  explicit AddressNode(uint32_t a) : address(a) {}
  int CompareKey(const AddressNode& other) const {
    return address < other.address ? -1 : address > other.address;
  }
  uint32_t address;
};

std::vector<int> Keys(const HList<IntNode>& list) {
  std::vector<int> keys;
  for (IntNode* n = list.Head(); n != nullptr; n = n->next) keys.push_back(n->key);
  return keys;
}

std::vector<int> Ids(const HList<IntNode>& list) {
  std::vector<int> ids;
  for (IntNode* n = list.Head(); n != nullptr; n = n->next) ids.push_back(n->id);
  return ids;
}

// Climbs from the anchor, which is leftmost on the lowest level, through the up links; a lone
// anchor counts as one level.
int Levels(const HList<IntNode>& list) {
  int levels = 1;
  for (HListIndexNode* n = list.anchor; n->up != nullptr; n = n->up) ++levels;
  return levels;
}

std::vector<uint32_t> LowestCounts(const HList<IntNode>& list) {
  std::vector<uint32_t> counts;
  for (HListIndexNode* n = list.anchor; n != nullptr; n = n->next) counts.push_back(n->count);
  return counts;
}

// Checks every invariant of the index against the chain; reports the first broken one.
template <class T>
::testing::AssertionResult IndexIsValid(const HList<T>& list) {
  HListIndexNode* level = list.anchor;
  if (level->prev != nullptr || level->down != nullptr) {
    return ::testing::AssertionFailure() << "anchor is not leftmost on the lowest level";
  }
  // Lowest level: runs cover the chain in order.
  T* node = list.Head();
  size_t total = 0;
  // Each run must start at the node where the one before ended. node moves on by count, so a wrong
  // count shows as a mismatch of first in the next run, or as a chain longer or shorter than the
  // index.
  for (HListIndexNode* x = level; x != nullptr; x = x->next) {
    if (x->next != nullptr && x->next->prev != x) return ::testing::AssertionFailure() << "prev";
    if (x->first != node) return ::testing::AssertionFailure() << "lowest first mismatch";
    // An empty run is allowed in the anchor alone, which is how an empty list looks.
    if (x != list.anchor && x->count == 0) return ::testing::AssertionFailure() << "empty run";
    for (uint32_t i = 0; i < x->count; ++i) {
      if (node == nullptr) return ::testing::AssertionFailure() << "run past end of chain";
      node = node->next;
      ++total;
    }
  }
  if (node != nullptr) return ::testing::AssertionFailure() << "chain longer than the index";
  // Higher levels: each node's children are `count` consecutive nodes from `down`.
  while (true) {
    HListIndexNode* parentLevel = nullptr;
    // up is set just on the first child of each parent, so the level is scanned for a node that
    // has one. If there is none, this level is the top and must consist of a single root.
    for (HListIndexNode* x = level; x != nullptr; x = x->next) {
      if (x->up != nullptr) {
        parentLevel = x->up;
        break;
      }
    }
    const bool top = parentLevel == nullptr;
    if (top) {
      if (level->next != nullptr) return ::testing::AssertionFailure() << "two roots";
      break;
    }
    if (level->up == nullptr) return ::testing::AssertionFailure() << "leftmost without up";
    while (parentLevel->prev != nullptr) parentLevel = parentLevel->prev;
    HListIndexNode* child = level;
    for (HListIndexNode* p = parentLevel; p != nullptr; p = p->next) {
      if (p->down != child || child->up != p) {
        return ::testing::AssertionFailure() << "first child link broken";
      }
      if (p->first != child->first) return ::testing::AssertionFailure() << "upper first";
      // The root is exempt from the minimum, since it holds as few as two children right after a
      // split.
      const bool root = p->prev == nullptr && p->next == nullptr && p->up == nullptr;
      if (!root && p->count < HListIndexNode::kInnerMerge) {
        return ::testing::AssertionFailure() << "inner count below merge threshold";
      }
      for (uint32_t i = 0; i < p->count; ++i) {
        if (child == nullptr) return ::testing::AssertionFailure() << "children run out";
        if (i > 0 && child->up != nullptr) return ::testing::AssertionFailure() << "extra up";
        child = child->next;
      }
    }
    if (child != nullptr) return ::testing::AssertionFailure() << "orphan index nodes";
    for (HListIndexNode* x = level; x != nullptr; x = x->next) {
      // This is reached only when a level lies above, so a lone anchor may hold fewer entries than
      // the merge threshold.
      if (level->down == nullptr && x->count < HListIndexNode::kLeafMerge) {
        return ::testing::AssertionFailure() << "run below merge threshold";
      }
    }
    level = parentLevel;
  }
  (void)total;
  return ::testing::AssertionSuccess();
}

class HListTest : public ::testing::Test {
 protected:
  // An owning list deletes the node later; the pointer is returned so that a test can remove that
  // exact object, and must delete it itself after doing so.
  IntNode* Add(HList<IntNode>& list, int key, int id = 0) {
    auto* n = new IntNode(key, id);
    EXPECT_TRUE(list.Insert(n));
    return n;
  }
};

TEST_F(HListTest, EmptyListFindsNothingAndCountsFirstInsertIntoAnchor) {
  HList<IntNode> list;
  IntNode probe(5);
  EXPECT_EQ(list.Find(&probe), nullptr);
  EXPECT_FALSE(list.Remove(&probe));
  // pred and index start as non-null, so the checks below prove that Locate writes both outputs
  // even when it finds nothing.
  IntNode* pred = &probe;
  HListIndexNode* index = list.anchor;
  EXPECT_EQ(list.Locate(&probe, HListSearch::kPastEqualAscending, &pred, &index), nullptr);
  EXPECT_EQ(pred, nullptr);
  EXPECT_EQ(index, nullptr);
  IntNode* n = Add(list, 5);
  EXPECT_EQ(list.Head(), n);
  EXPECT_EQ(list.anchor->count, 1u);
  EXPECT_EQ(list.anchor->first, n);
  EXPECT_EQ(list.Find(&probe), n);
  IntNode other(6);
  EXPECT_EQ(list.Find(&other), nullptr);
}

TEST_F(HListTest, ThirtiethEntrySplitsRunAndRootSplitAddsLevel) {
  HList<IntNode> list;
  for (int i = 0; i < 29; ++i) Add(list, i * 10);
  EXPECT_EQ(Levels(list), 1);
  EXPECT_EQ(LowestCounts(list), std::vector<uint32_t>({29}));
  Add(list, 1000);
  EXPECT_EQ(Levels(list), 2);
  // The 30th entry splits the full run into 15 and 15, and the two runs need a root above them.
  EXPECT_EQ(LowestCounts(list), std::vector<uint32_t>({15, 15}));
  EXPECT_EQ(list.anchor->up->count, 2u);
  EXPECT_TRUE(IndexIsValid(list));

  // Appending at the end fills the last run each time: 15 + 15 per split until the root has
  // eight children, which splits it 4 and 4 under a new root.
  int key = 2000;
  while (list.anchor->up->up == nullptr) Add(list, key++);
  // From 30 entries on, each 15 appended add one run: 45 entries make three runs, and 120 make the
  // eighth, at which the root splits.
  EXPECT_EQ(Levels(list), 3);
  HListIndexNode* root = list.anchor->up->up;
  EXPECT_EQ(root->count, 2u);
  EXPECT_EQ(root->down->count, 4u);
  EXPECT_EQ(root->down->next->count, 4u);
  EXPECT_TRUE(IndexIsValid(list));
}

TEST_F(HListTest, SmallestKeyBecomesFirstOfEveryLevel) {
  HList<IntNode> list;
  for (int i = 0; i < 500; ++i) Add(list, 100 + i);
  ASSERT_GE(Levels(list), 3);
  // A new head must change first in the anchor and in the leftmost node of each level above it,
  // otherwise the upper levels would still name the old head.
  IntNode* smallest = Add(list, 1);
  EXPECT_EQ(list.Head(), smallest);
  for (HListIndexNode* n = list.anchor; n != nullptr; n = n->up) EXPECT_EQ(n->first, smallest);
  EXPECT_TRUE(IndexIsValid(list));
}

TEST_F(HListTest, EqualKeysKeepInsertionOrderAndRemoveTakesTheGivenObject) {
  HList<IntNode> list;
  std::vector<IntNode*> equals;
  // Enough equal keys to span several runs, between smaller and larger keys.
  for (int i = 0; i < 20; ++i) Add(list, 1, 100 + i);
  for (int i = 0; i < 70; ++i) equals.push_back(Add(list, 7, i));
  for (int i = 0; i < 20; ++i) Add(list, 9, 200 + i);
  ASSERT_TRUE(IndexIsValid(list));
  std::vector<int> ids = Ids(list);
  // The 20 nodes with key 1 come first, so the equal ones start at position 20.
  for (int i = 0; i < 70; ++i) EXPECT_EQ(ids[20 + i], i);

  IntNode probe(7);
  EXPECT_EQ(list.Find(&probe), equals[0]);

  // A node with an equal key that is not in the list is refused and changes nothing.
  IntNode stranger(7, 999);
  EXPECT_FALSE(list.Remove(&stranger));
  EXPECT_EQ(Ids(list), ids);

  // Positions 0 and 69 are the ends of the equal group, the others lie inside it. A removed node
  // has its next cleared and belongs to the test, hence the delete; removing the same object twice
  // is refused although equal keys remain.
  for (int i : {45, 0, 69, 29, 30}) {
    ASSERT_TRUE(list.Remove(equals[i]));
    EXPECT_EQ(equals[i]->next, nullptr);
    EXPECT_FALSE(list.Remove(equals[i]));
    ASSERT_TRUE(IndexIsValid(list));
    delete equals[i];
    equals[i] = nullptr;
  }
  std::vector<int> expected;
  for (int i = 0; i < 70; ++i) {
    if (equals[i] != nullptr) expected.push_back(i);
  }
  ids = Ids(list);
  EXPECT_EQ(std::vector<int>(ids.begin() + 20, ids.begin() + 20 + 65), expected);
  EXPECT_EQ(list.Find(&probe), equals[1]);
}

TEST_F(HListTest, RemovingEverythingMergesBackToTheAnchorAlone) {
  HList<IntNode> list;
  std::vector<IntNode*> nodes;
  // 3001 is prime, so the 3000 keys are distinct but arrive scattered.
  for (int i = 0; i < 3000; ++i) nodes.push_back(Add(list, (i * 7919) % 3001));
  ASSERT_TRUE(IndexIsValid(list));
  ASSERT_GE(Levels(list), 4);
  std::mt19937 rng(7);
  std::shuffle(nodes.begin(), nodes.end(), rng);
  for (size_t i = 0; i < nodes.size(); ++i) {
    ASSERT_TRUE(list.Remove(nodes[i]));
    delete nodes[i];
    if (i % 97 == 0) {
      ASSERT_TRUE(IndexIsValid(list)) << "after " << i;
    }
  }
  EXPECT_EQ(list.Head(), nullptr);
  // The anchor outlives the last entry and is left as a single empty level.
  EXPECT_EQ(list.anchor->count, 0u);
  EXPECT_EQ(list.anchor->up, nullptr);
  EXPECT_EQ(list.anchor->next, nullptr);
}

TEST_F(HListTest, RunBelowTenMergesWithItsNeighbour) {
  HList<IntNode> list;
  std::vector<IntNode*> nodes;
  for (int i = 0; i < 30; ++i) nodes.push_back(Add(list, i));
  ASSERT_EQ(LowestCounts(list), std::vector<uint32_t>({15, 15}));
  // Take five from the right-hand run: at 9 it joins its left neighbour, and the root, left
  // with one child, collapses.
  for (int i = 29; i >= 24; --i) {
    ASSERT_TRUE(list.Remove(nodes[i]));
    delete nodes[i];
  }
  // The loop removes keys 29 down to 24, six nodes, which takes the right-hand run from 15 to 9.
  // Merging gives 15 + 9 = 24, below the 30 that would split again.
  EXPECT_EQ(LowestCounts(list), std::vector<uint32_t>({24}));
  EXPECT_EQ(Levels(list), 1);
  EXPECT_TRUE(IndexIsValid(list));
}

TEST_F(HListTest, DescendingListInsertsAfterEqualsAndFindsTheOldest) {
  // The argument 1 selects descending order; equal keys still stay in insertion order, which the
  // ids check.
  HList<IntNode> list(1);
  std::mt19937 rng(3);
  for (int i = 0; i < 400; ++i) Add(list, static_cast<int>(rng() % 50), i);
  ASSERT_TRUE(IndexIsValid(list));
  std::vector<int> keys = Keys(list);
  EXPECT_TRUE(std::is_sorted(keys.rbegin(), keys.rend()));
  IntNode* prev = nullptr;
  for (IntNode* n = list.Head(); n != nullptr; prev = n, n = n->next) {
    if (prev != nullptr && prev->key == n->key) {
      EXPECT_LT(prev->id, n->id);
    }
  }
  for (int k = 0; k < 50; ++k) {
    IntNode probe(k);
    IntNode* found = list.Find(&probe);
    if (found == nullptr) continue;
    EXPECT_EQ(found->key, k);
    // No node in front of the found one may have the key, which makes it the oldest of its equals.
    for (IntNode* n = list.Head(); n != found; n = n->next) EXPECT_NE(n->key, k);
  }
}

// Read as signed numbers, 0x80000001 and 0xFFFFFFFF would be negative and come before 5; comparing
// as uint32_t in the node keeps them last.
TEST_F(HListTest, NodeComparisonDecidesOrderOfUnsignedKeys) {
  HList<AddressNode> list;
  for (uint32_t a : {0x80000001u, 5u, 0xFFFFFFFFu, 0x7FFFFFFFu}) list.Insert(new AddressNode(a));
  std::vector<uint32_t> order;
  for (AddressNode* n = list.Head(); n != nullptr; n = n->next) order.push_back(n->address);
  EXPECT_EQ(order, std::vector<uint32_t>({5u, 0x7FFFFFFFu, 0x80000001u, 0xFFFFFFFFu}));
}

TEST_F(HListTest, LocateGivesPositionsForEachSearchKind) {
  HList<IntNode> list;
  IntNode* a = Add(list, 10, 1);
  IntNode* b = Add(list, 20, 2);
  IntNode* c = Add(list, 20, 3);
  IntNode* d = Add(list, 30, 4);
  IntNode probe(20);
  IntNode* pred = nullptr;
  HListIndexNode* index = nullptr;
  // The past-equal search stops at the first node behind the equal keys: 30, with the second 20 as
  // predecessor. The first-equal search stops at the older 20, with 10 as predecessor.
  EXPECT_EQ(list.Locate(&probe, HListSearch::kPastEqualAscending, &pred, &index), d);
  EXPECT_EQ(pred, c);
  EXPECT_EQ(index, list.anchor);
  EXPECT_EQ(list.Locate(&probe, HListSearch::kFirstEqualAscending, &pred, &index), b);
  EXPECT_EQ(pred, a);
  IntNode low(5);
  EXPECT_EQ(list.Locate(&low, HListSearch::kFirstEqualAscending, &pred, &index), a);
  EXPECT_EQ(pred, nullptr);
  EXPECT_EQ(index, nullptr);  // before the head
  IntNode high(99);
  EXPECT_EQ(list.Locate(&high, HListSearch::kPastEqualAscending, &pred, &index), nullptr);
  // Past the end there is no node to return, but the predecessor is still given: the last node of
  // the chain.
  EXPECT_EQ(pred, d);
}

TEST_F(HListTest, OwnerCanUnlinkTheHeadThroughTheAnchor) {
  HList<IntNode> list;
  for (int i = 0; i < 100; ++i) Add(list, i);
  for (int i = 0; i < 60; ++i) {
    IntNode* head = list.Head();
    // RemoveEntry takes the head out of the list but leaves head->next as it was, so that link can
    // be compared with the new head. The test then clears it and deletes the node itself.
    HListIndexNode::RemoveEntry(list.anchor, head);
    ASSERT_EQ(list.Head(), head->next);
    head->next = nullptr;
    delete head;
    ASSERT_TRUE(IndexIsValid(list));
  }
  EXPECT_EQ(Keys(list).front(), 60);
}

TEST_F(HListTest, DestructorDeletesOnlyOwnedNodes) {
  g_deleted = 0;
  std::vector<std::unique_ptr<IntNode>> kept;
  {
    HList<IntNode> owning;
    for (int i = 0; i < 250; ++i) Add(owning, i % 13);
    // The second argument, false, makes the list borrow its nodes. kept outlives both lists and
    // frees its 40 nodes after the count has been read, so they do not add to the 250.
    HList<IntNode> borrowing(0, false);
    for (int i = 0; i < 40; ++i) {
      kept.push_back(std::make_unique<IntNode>(i));
      borrowing.Insert(kept.back().get());
    }
  }
  EXPECT_EQ(g_deleted, 250);
  // A borrowing list clears the next links of its nodes when it ends, so none is left pointing at
  // another node.
  for (const auto& n : kept) EXPECT_EQ(n->next, nullptr);
}

// Many random inserts, finds and removals over a small key range (so most keys repeat) must
// agree with std::multimap, which also keeps equal keys in insertion order.
TEST_F(HListTest, RandomOperationsAgreeWithMultimap) {
  HList<IntNode> list;
  std::multimap<int, IntNode*> model;
  std::vector<IntNode*> live;
  std::mt19937 rng(20261216);
  int nextId = 0;
  for (int step = 0; step < 200000; ++step) {
    const unsigned op = rng() % 10;
    // Grow for a while, then shrink, then grow again, so merges and splits both get exercised.
    const bool growing = (step / 40000) % 2 == 0;
    // While growing, 5 of 10 draws insert and 2 remove; while shrinking, the two shares are
    // swapped. The remaining 3 look up a key, as does a draw to remove when no node is live.
    if (op < (growing ? 5u : 2u)) {
      IntNode* n = Add(list, static_cast<int>(rng() % 700), nextId++);
      model.emplace(n->key, n);
      live.push_back(n);
    } else if (op < 7 && !live.empty()) {
      const size_t at = rng() % live.size();
      IntNode* n = live[at];
      ASSERT_TRUE(list.Remove(n));
      auto range = model.equal_range(n->key);
      // Starts at the oldest node with this key; the walk then stops at the exact object that was
      // removed.
      auto it = range.first;
      while (it->second != n) ++it;
      model.erase(it);
      live[at] = live.back();
      live.pop_back();
      ASSERT_FALSE(list.Remove(n));
      delete n;
    } else {
      // Keys stop at 699 but probes go up to 719, so some lookups have to miss.
      IntNode probe(static_cast<int>(rng() % 720));
      auto it = model.lower_bound(probe.key);
      IntNode* expected = (it != model.end() && it->first == probe.key) ? it->second : nullptr;
      ASSERT_EQ(list.Find(&probe), expected);
    }
    if (step % 5000 == 0) {
      ASSERT_TRUE(IndexIsValid(list)) << "step " << step;
      std::vector<int> ids;
      for (const auto& [k, n] : model) ids.push_back(n->id);
      ASSERT_EQ(Ids(list), ids) << "step " << step;
    }
  }
  ASSERT_TRUE(IndexIsValid(list));
}

// Has no CompareKey, because SimpleList appends its nodes and does not order them.
struct ListItem : HListSimpleNode<ListItem> {
  explicit ListItem(int v) : value(v) {}
  ~ListItem() { ++g_deleted; }
  int value;
};

TEST(SimpleList, AddTailKeepsOrderAndRemoveAllDeletesOwnedNodes) {
  g_deleted = 0;
  SimpleList<ListItem> list;
  EXPECT_TRUE(list.IsEmpty());
  for (int i = 0; i < 5; ++i) list.AddTail(new ListItem(i));
  std::vector<int> values;
  for (ListItem* n = list.head; n != nullptr; n = n->next) values.push_back(n->value);
  EXPECT_EQ(values, std::vector<int>({0, 1, 2, 3, 4}));
  EXPECT_EQ(list.tail->value, 4);
  list.RemoveAll();
  EXPECT_EQ(g_deleted, 5);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);

  // These objects live on the stack, so a list that deleted them would be an error. The count
  // therefore stays at 5 after the borrowing list ends, and a no longer points to b.
  ListItem a(1), b(2);
  {
    SimpleList<ListItem> borrowing(false);
    borrowing.AddTail(&a);
    borrowing.AddTail(&b);
  }
  EXPECT_EQ(g_deleted, 5);
  EXPECT_EQ(a.next, nullptr);
}

}  // namespace
}  // namespace qvx
