/*
 * Checks the ordered list of text nodes, the map that hands out such lists by key, and two ways of
 * ordering nodes: the sorter and a prefix sort by value. A node is placed in the fixture's pool,
 * given a text, then inserted; from there the list runs its destructor, while the memory stays
 * with the pool. Expected orders are written out by hand or come from a std::multimap that goes
 * through the same operations as the list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/lists/AnalyzerMemoryManager.h"
#include "foundation/lists/AnalyzerStrList.h"
#include "foundation/lists/AnalyzerStrListSorter.h"
#include "foundation/lists/CustomTableNode.h"
#include "foundation/lists/SENode.h"
#include "foundation/lists/StrListMap.h"

namespace qvx {
namespace {

int g_destroyed = 0;

// The base destructor is virtual, so a list that knows just CAnalyzerStrNode still reaches this
// counter when it destroys its nodes.
struct CountedNode : CAnalyzerStrNode {
  ~CountedNode() override { ++g_destroyed; }
};

class AnalyzerStrListTest : public ::testing::Test {
 protected:
  // Sets the text before Insert, because the list places a node by its text. Callers pass buffers
  // of temporary strings, so the tests count on SetText keeping the text in the pool.
  CAnalyzerStrNode* Add(CAnalyzerStrList& list, const char* text, int64_t value = 0) {
    auto* node = new (m_pool) CAnalyzerStrNode;
    node->SetText(text, m_pool);
    node->value = value;
    list.Insert(node);
    return node;
  }
  // Follows the next links from the head, so it shows the order of the chain itself and not what
  // Find would report.
  static std::vector<std::string> Texts(const CAnalyzerStrList& list) {
    std::vector<std::string> texts;
    for (CAnalyzerStrNode* n = list.Head(); n != nullptr; n = n->next) texts.emplace_back(n->text);
    return texts;
  }
  static std::vector<std::string> Texts(const CAnalyzerStrListSorter& sorter) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < sorter.GetSize(); ++i) texts.emplace_back(sorter[i]->text);
    return texts;
  }

  CAnalyzerMemoryManager m_pool;  // declared first: outlives every list of a test
};

TEST_F(AnalyzerStrListTest, KeepsUnsignedByteOrderAndFindsOldestDuplicate) {
  CAnalyzerStrList list;
  Add(list, "b");
  Add(list, "\xC3\xA9t\xC3\xA9");  // bytes above 127 sort after ASCII
  CAnalyzerStrNode* firstA = Add(list, "a", 1);
  Add(list, "B");
  Add(list, "");
  CAnalyzerStrNode* secondA = Add(list, "a", 2);
  EXPECT_EQ(list.count, 6);
  // Compared as unsigned bytes, 'B' (0x42) comes before 'a' (0x61), and the lead byte 0xC3 comes
  // after 'b' (0x62). As signed char, 0xC3 would be negative and sort in front of the letters.
  EXPECT_EQ(Texts(list), std::vector<std::string>({"", "B", "a", "a", "b", "\xC3\xA9t\xC3\xA9"}));
  EXPECT_EQ(list.Find("a"), firstA);
  EXPECT_EQ(firstA->next, secondA);
  EXPECT_EQ(list.Find("A"), nullptr);
  EXPECT_EQ(list.Find("ab"), nullptr);
  // After the lookups the list's own key node must hold no text, or it would keep a pointer to a
  // search string that may be gone.
  EXPECT_EQ(list.keyNode.text, nullptr);

  EXPECT_TRUE(list.Remove(firstA));
  // Removal goes by object, not by text: another "a" is still in the list, yet removing firstA
  // again is refused.
  EXPECT_FALSE(list.Remove(firstA));
  EXPECT_EQ(list.count, 5);
  EXPECT_EQ(list.Find("a"), secondA);
}

TEST_F(AnalyzerStrListTest, LookupCacheAnswersRepeatsAndFollowsNewTexts) {
  CAnalyzerStrList list(true);
  CAnalyzerStrNode* x = Add(list, "x");
  CAnalyzerStrNode* y = Add(list, "y");
  EXPECT_EQ(list.Find("x"), x);
  EXPECT_EQ(list.lastHit, x);
  // A cached text is answered from the cache alone: point it at a stand-in to prove it.
  CAnalyzerStrNode standIn;
  standIn.text = "x";
  list.lastHit = &standIn;
  EXPECT_EQ(list.Find("x"), &standIn);
  EXPECT_EQ(list.Find("y"), y);  // a different text searches and replaces the cache
  EXPECT_EQ(list.lastHit, y);
  EXPECT_EQ(list.Find("zzz"), nullptr);  // a miss keeps the cache
  EXPECT_EQ(list.lastHit, y);
  // A removed node is never answered from the cache.
  EXPECT_TRUE(list.Remove(y));
  // y was the cached hit when it was removed, so a cache left as it was would still return it
  // here.
  EXPECT_EQ(list.Find("y"), nullptr);

  CAnalyzerStrList uncached;
  Add(uncached, "x");
  EXPECT_NE(uncached.Find("x"), nullptr);
  EXPECT_EQ(uncached.lastHit, nullptr);
}

TEST_F(AnalyzerStrListTest, DestroyingAListRunsEveryNodeDestructor) {
  g_destroyed = 0;
  {
    CAnalyzerStrList list;
    for (int i = 0; i < 100; ++i) {
      auto* node = new (m_pool) CountedNode;
      node->SetText(std::to_string(i % 37), m_pool);
      list.Insert(node);
    }
    // Nodes holding heap memory of their own: nested lists and day tables, freed by their
    // destructors (the address sanitizer reports a leak otherwise).
    auto* grouped = CCustomTableGroupedNode::Init(m_pool, 3, nullptr);
    grouped->SetText("grouped", m_pool);
    for (int i = 0; i < 50; ++i) {
      auto* child = CCustomTableNode::Init(m_pool, 2, nullptr);
      child->SetText(std::to_string(i), m_pool);
      // The child belongs to the nested list, so it goes when the grouped node's destructor runs.
      grouped->children.Insert(child);
    }
    list.Insert(grouped);
    auto* daily = CCustomTableDailyNode::Init(m_pool, 1, nullptr);
    daily->SetText("daily", m_pool);
    for (uint32_t d = 0; d < 100; ++d) daily->AddDayValue(d, 1);
    list.Insert(daily);
    auto* ratio = CCustomTableRatioDailyNode::Init(m_pool, 1, nullptr);
    ratio->SetText("ratio", m_pool);
    ratio->AddDayValue(7, 1, 0);
    list.Insert(ratio);
    auto* engine = new (m_pool) CSENode(m_pool);
    engine->SetText("engine", m_pool);
    auto* phrase = new (m_pool) CAnalyzerStrNode;
    phrase->SetText("phrase", m_pool);
    engine->phrases.Insert(phrase);
    list.Insert(engine);
    // The 100 counted nodes plus the grouped, daily, ratio and engine nodes make 104; the 50
    // children and the phrase sit in nested lists.
    EXPECT_EQ(list.count, 104);
  }
  EXPECT_EQ(g_destroyed, 100);
}

TEST_F(AnalyzerStrListTest, CustomNodesStartWithZeroedValuesAndTheirLayout) {
  const auto* layout = reinterpret_cast<const ValueSlot*>(this);  // opaque: only stored
  auto* node = CCustomTableNode::Init(m_pool, 5, layout);
  EXPECT_EQ(node->next, nullptr);
  EXPECT_EQ(node->value, 0);
  EXPECT_EQ(node->text, nullptr);
  EXPECT_EQ(node->layout, layout);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(node->values[i], 0);
  auto* empty = CCustomTableNode::Init(m_pool, 0, nullptr);
  // With zero values there is no array, so values is null and must not be read.
  EXPECT_EQ(empty->values, nullptr);
  auto* grouped = CCustomTableGroupedNode::Init(m_pool, 2, layout);
  EXPECT_FALSE(grouped->children.cacheLookups);
  EXPECT_EQ(grouped->children.count, 0);
  // These nodes never entered a list, so no list will run their destructors; the explicit calls
  // do, and the memory stays with the pool.
  node->~CCustomTableNode();
  empty->~CCustomTableNode();
  grouped->~CCustomTableGroupedNode();
}

TEST_F(AnalyzerStrListTest, MapCreatesListsOnceAndPassesOnItsCacheFlag) {
  CStrListMap map(true);
  // Key 0 is refused: the result is null and no list is added to the map.
  EXPECT_EQ(map.GetList(0), nullptr);
  EXPECT_EQ(map.size(), 0u);
  CAnalyzerStrList* day1 = map.GetList(86400);
  ASSERT_NE(day1, nullptr);
  EXPECT_TRUE(day1->cacheLookups);
  CAnalyzerStrList* day2 = map.GetList(2 * 86400);
  EXPECT_NE(day1, day2);
  EXPECT_EQ(map.GetList(86400), day1);
  EXPECT_EQ(map.lastKey, 86400);
  EXPECT_EQ(map.GetList(-86400), map.GetList(-86400));  // negative keys are ordinary keys
  EXPECT_EQ(map.size(), 3u);

  Add(*day1, "page");
  ASSERT_NE(day1->Find("page"), nullptr);
  ASSERT_NE(day1->lastHit, nullptr);
  // day1 holds a cached hit at this point, so the loop below proves that switching the flag off
  // also clears lastHit in existing lists. The list requested afterwards takes over the new flag.
  map.SetNodeFlagForAll(false);
  EXPECT_FALSE(map.cacheLookups);
  for (const auto& [key, list] : map) {
    EXPECT_FALSE(list->cacheLookups);
    EXPECT_EQ(list->lastHit, nullptr);
  }
  EXPECT_FALSE(map.GetList(3 * 86400)->cacheLookups);

  map.DeleteAll();
  EXPECT_EQ(map.size(), 0u);
  // The remembered key and list must be reset along with the deletion, or a repeat of the last key
  // could return a deleted list.
  EXPECT_EQ(map.lastKey, 0);
  EXPECT_EQ(map.lastList, nullptr);
  EXPECT_NE(map.GetList(86400), nullptr);  // a fresh list after DeleteAll
  EXPECT_EQ(map.GetList(86400)->count, 0);
}

// Inserts, finds and removals with many repeated texts, on lists that grow past the sizes
// where lookups change strategy and then shrink again, must agree with std::multimap.
TEST_F(AnalyzerStrListTest, RandomOperationsAgreeWithMultimap) {
  // 40 keys give long runs of equal texts with the lookup cache on; 3000 keys give a more varied
  // list with it off.
  for (const int keyRange : {40, 3000}) {
    CAnalyzerStrList list(keyRange == 40);
    std::multimap<std::string, CAnalyzerStrNode*> model;
    std::vector<CAnalyzerStrNode*> live;
    std::mt19937 rng(static_cast<unsigned>(keyRange));
    for (int step = 0; step < 60000; ++step) {
      // Phases of 15000 steps alternate. While growing, 5 of 10 draws insert, 2 remove and 3 find;
      // while shrinking, 2 insert, 5 remove and 3 find. A draw to remove with no live node becomes
      // a lookup.
      const bool growing = (step / 15000) % 2 == 0;
      const unsigned op = rng() % 10;
      const std::string text = "k" + std::to_string(rng() % keyRange);
      if (op < (growing ? 5u : 2u)) {
        CAnalyzerStrNode* n = Add(list, text.c_str(), step);
        model.emplace(text, n);
        live.push_back(n);
      } else if (op < 7 && !live.empty()) {
        const size_t at = rng() % live.size();
        CAnalyzerStrNode* n = live[at];
        ASSERT_TRUE(list.Remove(n));
        // lower_bound gives the oldest node with this text, and the walk then stops at the exact
        // object. It ends because live and the model hold the same nodes.
        auto it = model.lower_bound(n->text);
        while (it->second != n) ++it;
        model.erase(it);
        live[at] = live.back();
        live.pop_back();
        // Once removed, the node is no longer the list's to destruct. This comes last because the
        // model search above still reads its text.
        n->~CAnalyzerStrNode();
      } else {
        auto it = model.lower_bound(text);
        // std::multimap puts a new entry after its equals, so lower_bound names the oldest
        // duplicate, the one Find must return.
        CAnalyzerStrNode* expected =
            (it != model.end() && it->first == text) ? it->second : nullptr;
        ASSERT_EQ(list.Find(text.c_str()), expected) << "step " << step << " text " << text;
      }
      ASSERT_EQ(list.count, static_cast<int32_t>(model.size()));
      if (step % 2000 == 0) {
        std::vector<CAnalyzerStrNode*> inOrder;
        for (const auto& entry : model) inOrder.push_back(entry.second);
        std::vector<CAnalyzerStrNode*> actual;
        for (CAnalyzerStrNode* n = list.Head(); n != nullptr; n = n->next) actual.push_back(n);
        ASSERT_EQ(actual, inOrder) << "step " << step;
      }
    }
  }
}

// One flag combination with the texts it must produce. natural means largest value first when
// sorting by value, but smallest text first when sorting by text.
struct SortCase {
  bool byText;
  bool natural;
  bool caseSensitive;
  std::vector<std::string> expected;
};

TEST_F(AnalyzerStrListTest, SorterOrdersByEveryFlagCombination) {
  CAnalyzerStrList list;
  // Distinct values and distinct folded texts, so every order is fully defined.
  Add(list, "banana", 5);
  Add(list, "Apple", -1);
  Add(list, "cherry", 0);
  Add(list, "Date", 42);
  Add(list, "\xC3\xA4pfel", 7);
  const SortCase cases[] = {
      {false, true, true, {"Date", "\xC3\xA4pfel", "banana", "cherry", "Apple"}},
      {false, false, false, {"Apple", "cherry", "banana", "\xC3\xA4pfel", "Date"}},
      {true, true, true, {"Apple", "Date", "banana", "cherry", "\xC3\xA4pfel"}},
      {true, false, true, {"\xC3\xA4pfel", "cherry", "banana", "Date", "Apple"}},
      {true, true, false, {"Apple", "banana", "cherry", "Date", "\xC3\xA4pfel"}},
      {true, false, false, {"\xC3\xA4pfel", "Date", "cherry", "banana", "Apple"}},
  };
  // Ignoring case moves "Date" from before "banana" to after "cherry": 'D' (0x44) is below 'b' as
  // a byte but folds to 'd'.
  for (const SortCase& c : cases) {
    CAnalyzerStrListSorter sorter(list, c.byText, c.natural, c.caseSensitive);
    EXPECT_EQ(Texts(sorter), c.expected)
        << "byText " << c.byText << " natural " << c.natural << " case " << c.caseSensitive;
  }
}

TEST_F(AnalyzerStrListTest, CaseInsensitiveSortKeepsFoldedEqualsTogether) {
  CAnalyzerStrList list;
  for (const char* t : {"apple", "Banana", "Apple", "banana", "APPLE", "cherry", "b"}) {
    Add(list, t);
  }
  CAnalyzerStrListSorter folded(list, true, true, false);
  std::vector<std::string> texts = Texts(folded);
  auto lower = [](std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  // The test leaves open how nodes that fold to the same text are ordered among themselves, so the
  // texts are lowered before the comparison.
  for (std::string& t : texts) t = lower(t);
  EXPECT_EQ(texts, std::vector<std::string>(
                       {"apple", "apple", "apple", "b", "banana", "banana", "cherry"}));
  CAnalyzerStrListSorter bytes(list, true, true, true);
  EXPECT_EQ(Texts(bytes), std::vector<std::string>(
                              {"APPLE", "Apple", "Banana", "apple", "b", "banana", "cherry"}));
}

TEST_F(AnalyzerStrListTest, SorterHandlesLargeListsWithManyEqualValues) {
  CAnalyzerStrList list;
  // 20000 nodes share the 13 values 0 to 12, so each value occurs more than 1500 times.
  for (int i = 0; i < 20000; ++i) Add(list, std::to_string(i).c_str(), (i * 7919) % 13);
  CAnalyzerStrListSorter sorter(list, false, true, true);
  ASSERT_EQ(sorter.GetSize(), 20000u);
  for (size_t i = 1; i < sorter.GetSize(); ++i) ASSERT_GE(sorter[i - 1]->value, sorter[i]->value);
}

// Sorting only a prefix by value puts there exactly the nodes, ties in the same places, that the
// sorter's full sort puts there: values (value, list position) in list order, both directions,
// prefixes from none to the whole list, few distinct values or many.
TEST_F(AnalyzerStrListTest, PrefixSortByValueEqualsTheSortersFirstRows) {
  struct Case {
    int size;
    int distinct;
    bool natural;
    std::vector<size_t> prefixes;
  };
  const std::vector<Case> cases = {
      {0, 1, true, {0, 1}},
      {1, 1, false, {0, 1, 2}},
      {2, 1, true, {1, 2}},
      {50, 1, true, {1, 10, 50}},
      {3000, 3, true, {1, 12, 25, 100, 2999, 3000, 5000}},
      {3000, 3, false, {1, 12, 1000, 1001, 3000}},
      {5000, 97, true, {1, 7, 12, 250, 4999}},
      {5000, 97, false, {12, 300}},
      {5000, 100000, true, {1, 25, 5000}},
  };
  for (const Case& c : cases) {
    CAnalyzerStrList list;
    // The seed depends on size and distinct alone, so the two cases with 3000 nodes and 3 values
    // sort the same data in opposite directions.
    std::mt19937 random(static_cast<unsigned>(c.size * 31 + c.distinct));
    for (int i = 0; i < c.size; ++i) {
      // Values run from -1 to distinct - 2, so 3 distinct values give -1, 0 and 1.
      Add(list, ("n" + std::to_string(random())).c_str(),
          static_cast<int64_t>(random() % static_cast<unsigned>(c.distinct)) - 1);
    }
    const CAnalyzerStrListSorter sorter(list, false, c.natural, true);
    std::vector<std::pair<int64_t, size_t>> inListOrder;
    for (CAnalyzerStrNode* n = list.Head(); n != nullptr; n = n->next) {
      inListOrder.emplace_back(n->value, inListOrder.size());
    }
    std::vector<CAnalyzerStrNode*> nodes;
    for (CAnalyzerStrNode* n = list.Head(); n != nullptr; n = n->next) nodes.push_back(n);
    for (const size_t prefix : c.prefixes) {
      std::vector<std::pair<int64_t, size_t>> items = inListOrder;
      SortPrefixByValue(items, prefix, c.natural, [](const auto& item) { return item.first; });
      ASSERT_EQ(items.size(), sorter.GetSize());
      for (size_t i = 0; i < std::min(prefix, items.size()); ++i) {
        // The second member is the list position, which leads back to the node. Comparing node
        // pointers instead of values also catches ties that ended up in another order.
        ASSERT_EQ(nodes[items[i].second], sorter[i])
            << "size " << c.size << " prefix " << prefix << " row " << i;
      }
    }
  }
}

TEST_F(AnalyzerStrListTest, SorterRefusesACountThatDisagreesWithTheList) {
  CAnalyzerStrList list;
  CAnalyzerStrListSorter empty(list, true, true, true);
  EXPECT_EQ(empty.GetSize(), 0u);
  Add(list, "one", 1);
  CAnalyzerStrListSorter single(list, false, true, true);
  EXPECT_EQ(single.GetSize(), 1u);
  Add(list, "two", 2);
  list.count = 1;  // more nodes than counted
  EXPECT_THROW(CAnalyzerStrListSorter(list, true, true, true), std::invalid_argument);
  list.count = 3;  // fewer nodes than counted
  EXPECT_THROW(CAnalyzerStrListSorter(list, true, true, true), std::invalid_argument);
  // Puts the true count back before the list is destroyed.
  list.count = 2;
}

}  // namespace
}  // namespace qvx
