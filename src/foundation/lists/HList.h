// Ordered index list: caller-owned nodes in a singly linked chain sorted by key, with a counted
// multi-level index over the chain. No lock: owners that share a list between threads guard it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvx {

// Base of every node type that goes into an HList or a SimpleList. T is the node type itself.
// A node is in at most one list at a time through this base.
//
// A node type used in HList<T> must also provide the key comparison
//   int CompareKey(const T& other) const;
// returning a negative number, 0 or a positive number as this node's key is below, equal to or
// above other's key. The comparison alone decides the order; the list never copies keys.
template <class T>
struct HListSimpleNode {
  T* next = nullptr;
};

// One record of the index. On the lowest level it covers `count` consecutive list nodes from
// `first`; above, `count` consecutive index nodes of the level below from `down`. Only the first
// child of each parent carries `up`. Heap-allocated by the list; owners never create them.
//
// Besides the linked fields, each record keeps what it covers in one array (its slots): the list
// nodes of its run on the lowest level; above, its children together with each child's `first`.
// A search then picks the next step from one contiguous array, loading the candidates' keys in
// parallel, instead of following `next` from record to record and from each record to its first
// list node. The slots always equal what the linked fields describe.
struct HListIndexNode {
  HListIndexNode* prev = nullptr;
  HListIndexNode* next = nullptr;
  uint32_t count = 0;
  HListIndexNode* up = nullptr;
  HListIndexNode* down = nullptr;
  void* first = nullptr;  // the first list node covered (a T*)

  HListIndexNode(const HListIndexNode&) = delete;
  HListIndexNode& operator=(const HListIndexNode&) = delete;
  // Joins the neighbours if the node is still linked on a level.
  ~HListIndexNode();
  // Every index node, however made, is freed with `delete`.
  static void operator delete(void* p) noexcept { ::operator delete(p); }

  // A lowest-level (upper false) or higher index node with room for `capacity` slots in the
  // same allocation; the list makes all its index nodes so. Free it with `delete`. The list gives
  // a new node room for a full run (it splits on reaching kLeafSplit) or a full group of
  // children with their keys, so a search reads a node and its slots without a second dependent
  // load; only the anchor starts small, so an empty or short list stays small.
  static HListIndexNode* Create(bool upper, uint32_t capacity);
  static constexpr uint32_t kAnchorCapacity = 6;

  // Fixed fan-out: a lowest-level node splits at 30 entries, a higher one at 8 children; they
  // merge with a neighbour below 10 and 3.
  static constexpr uint32_t kLeafSplit = 30;
  static constexpr uint32_t kInnerSplit = 8;
  static constexpr uint32_t kLeafMerge = 10;
  static constexpr uint32_t kInnerMerge = 3;

  // The top of the index, reached from any node (normally the anchor).
  static HListIndexNode* FindRoot(HListIndexNode* x);
  // The parent of x: walk prev from x to the nearest node with `up`; null on the top level.
  static HListIndexNode* FindParent(HListIndexNode* x);

  // Counts list node e (already linked into the chain) into lowest-level index node x. When e
  // went in front of x's run it becomes x's `first` and that of the ancestors it starts.
  template <class T>
  static void AddEntry(HListIndexNode* x, T* e);
  // Uncounts list node e from lowest-level index node x, before e is unlinked from the chain
  // (e->next must still be its successor). Owners that unlink the head themselves call
  // RemoveEntry(anchor, head) first.
  template <class T>
  static void RemoveEntry(HListIndexNode* x, T* e);

 private:
  template <class T>
  friend class HList;

  // The covered list nodes (lowest level) or children (above), `count` of them.
  void** Items() const { return m_slots; }
  // The key of each slot: the list node itself on the lowest level, the child's `first` above.
  void** Keys() const { return m_upper ? m_slots + m_capacity : m_slots; }
  // Where item sits among x's slots, or count when it is not there.
  static uint32_t SlotOf(const HListIndexNode* x, const void* item);
  // Makes room for n slots, keeping the present ones.
  static void Reserve(HListIndexNode* x, uint32_t n);
  // Puts item (with key) at slot pos and counts it.
  static void InsertSlot(HListIndexNode* x, uint32_t pos, void* item, void* key);
  // Drops slot pos and uncounts it.
  static void EraseSlot(HListIndexNode* x, uint32_t pos);
  // Counts list node e in at slot pos of lowest-level index node x (see AddEntry).
  static void AddEntryAt(HListIndexNode* x, uint32_t pos, void* e);
  // Uncounts list node e from slot pos of x (see RemoveEntry); following is e's successor.
  static void RemoveEntryAt(HListIndexNode* x, uint32_t pos, void* e, void* following);

  // The same two operations one level up: e is a child index node of x.
  static void AddChild(HListIndexNode* x, HListIndexNode* e);
  static void RemoveChild(HListIndexNode* x, HListIndexNode* e);
  // Makes c the first child of x (null: x loses its children) and copies c's `first` upward.
  static void SetChild(HListIndexNode* x, HListIndexNode* c);
  // y joins its left neighbour (or, for a root without neighbour, its single child becomes the
  // root); y is unlinked and freed.
  static void Absorb(HListIndexNode* y);
  static void SetFirstUpward(HListIndexNode* x, void* first);
  // Links a new node after x holding the upper half of x's count.
  static void Split(HListIndexNode* x);
  static void Merge(HListIndexNode* x, bool lowest);

  explicit HListIndexNode(bool upper) : m_upper(upper) {}

  // m_capacity items, and above the lowest level m_capacity keys: in the node's own allocation
  // right after it, or on the heap once they outgrow it.
  void** m_slots = nullptr;
  uint32_t m_capacity = 0;
  bool m_upper = false;  // above the lowest level
  bool m_slotsOnHeap = false;
};

// How Locate compares the probe's key K with each node's key k. The kinds that go past equal
// keys (0, 1) give insertion positions; the kinds that stop at the first equal key (2, 3) find.
enum class HListSearch : int32_t {
  kPastEqualAscending = 0,    // passes while K >= k
  kPastEqualDescending = 1,   // passes while K <= k
  kFirstEqualAscending = 2,   // passes while K > k
  kFirstEqualDescending = 3,  // passes while K < k
};

template <class T>
class HList {
 public:
  // order 0 keeps the list ascending, 1 descending. When ownsNodes is set the list deletes its
  // nodes (`delete node`, so a node type may give itself a no-op operator delete to have only
  // its destructor run) when it is emptied or destroyed.
  explicit HList(int32_t listOrder = 0, bool owns = true)
      : anchor(HListIndexNode::Create(false, HListIndexNode::kAnchorCapacity)),
        order(listOrder),
        ownsNodes(owns) {}
  HList(const HList&) = delete;
  HList& operator=(const HList&) = delete;
  ~HList() {
    RemoveAll();
    delete anchor;
    anchor = nullptr;
  }

  // Head of the chain in key order, null when empty; walk it along `next`.
  T* Head() const { return static_cast<T*>(anchor->first); }
  bool IsEmpty() const { return anchor->first == nullptr; }

  // Places node after every node with an equal key. The node must not be in a list. Always true.
  bool Insert(T* node);
  // The first node in list order whose key equals probe's key, or null.
  T* Find(const T* probe) const;
  // Unlinks this very node object (not merely one with the same key); false when it is not in
  // the list. The node is not deleted; its `next` is cleared.
  bool Remove(T* node);
  // Removes every node from the head on, deleting each when ownsNodes is set.
  void RemoveAll();

  // The search behind the operations above. Returns the first node that fails the kind's test
  // (null at the end); *predecessor gets the last node that passed (null when none did) and
  // *indexNode the lowest-level index node a node inserted between the two is counted into, or
  // null when the position is before the head (always so in an empty list). Either out pointer
  // may be null.
  T* Locate(const T* probe, HListSearch kind, T** predecessor, HListIndexNode** indexNode) const;

  // Fields: the leftmost lowest-level index node (anchor->first is the head), the insertion
  // order, and whether the list deletes its nodes.
  HListIndexNode* anchor;
  int32_t order;
  bool ownsNodes;

 private:
  template <HListSearch kKind>
  static bool Passes(const T* probe, const T* node) {
    const int c = probe->CompareKey(*node);
    if constexpr (kKind == HListSearch::kPastEqualAscending) return c >= 0;
    if constexpr (kKind == HListSearch::kPastEqualDescending) return c <= 0;
    if constexpr (kKind == HListSearch::kFirstEqualAscending) return c > 0;
    if constexpr (kKind == HListSearch::kFirstEqualDescending) return c < 0;
  }
  // Where a search ended: the first failing node, the last passing one, and the lowest-level
  // index node and slot a node inserted between them is counted into (index null: before the
  // head, which stands for slot 0 of the anchor).
  struct Position {
    T* result = nullptr;
    T* predecessor = nullptr;
    HListIndexNode* index = nullptr;
    uint32_t slot = 0;
  };
  // How many of the n keys pass, given that keys[0] does.
  template <HListSearch kKind>
  static uint32_t PassingPrefix(const T* probe, void* const* keys, uint32_t n);
  template <HListSearch kKind>
  Position Search(const T* probe) const;
  // How much of each child a descent fetches ahead: the node and the slots of a full run. A
  // prefetch is only a hint, so reaching past the end of a smaller node does no harm.
  static constexpr std::size_t kPrefetchChildBytes =
      sizeof(HListIndexNode) + HListIndexNode::kLeafSplit * sizeof(void*);
  Position SearchKind(const T* probe, HListSearch kind) const;
  HListSearch FindKind() const {
    return order == 1 ? HListSearch::kFirstEqualDescending : HListSearch::kFirstEqualAscending;
  }
};

// ---- implementation ----

template <class T>
void HListIndexNode::AddEntry(HListIndexNode* x, T* e) {
  // e goes in front of its successor, or after the run when the successor is not in it.
  AddEntryAt(x, SlotOf(x, e->next), e);
}

template <class T>
void HListIndexNode::RemoveEntry(HListIndexNode* x, T* e) {
  RemoveEntryAt(x, SlotOf(x, e), e, e->next);
}

template <class T>
template <HListSearch kKind>
uint32_t HList<T>::PassingPrefix(const T* probe, void* const* keys, uint32_t n) {
  // The candidates' keys are fetched all at once, so the comparisons of the binary search below
  // wait for memory about once rather than once per step.
  for (uint32_t i = 1; i < n; ++i) __builtin_prefetch(keys[i]);
  uint32_t lo = 1;  // keys[0, lo) pass
  uint32_t hi = n;  // keys[hi, n) fail
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (Passes<kKind>(probe, static_cast<const T*>(keys[mid]))) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

template <class T>
template <HListSearch kKind>
typename HList<T>::Position HList<T>::Search(const T* probe) const {
  Position at;
  HListIndexNode* p = HListIndexNode::FindRoot(anchor);
  if (!Passes<kKind>(probe, static_cast<const T*>(p->first))) {
    at.result = static_cast<T*>(anchor->first);
    return at;
  }
  // p passes. The keys passing on a level form a prefix, so the last passing child of the last
  // passing node is the last passing node of the level below.
  while (p->m_upper) {
    // While this level compares, the children (with their first slots) are fetched too, so the
    // step down does not wait for memory again.
    void* const* children = p->Items();
    for (uint32_t i = 0; i < p->count; ++i) {
      const char* child = static_cast<const char*>(children[i]);
      for (std::size_t line = 0; line < kPrefetchChildBytes; line += 64) {
        __builtin_prefetch(child + line);
      }
    }
    const uint32_t n = PassingPrefix<kKind>(probe, p->Keys(), p->count);
    p = static_cast<HListIndexNode*>(p->Items()[n - 1]);
  }
  void** items = p->Items();
  const uint32_t n = PassingPrefix<kKind>(probe, items, p->count);
  at.predecessor = static_cast<T*>(items[n - 1]);
  if (n < p->count) {
    at.result = static_cast<T*>(items[n]);
    at.index = p;
    at.slot = n;
  } else {
    at.result = at.predecessor->next;
    if (at.result != nullptr && p->next != nullptr && p->next->first == at.result) {
      at.index = p->next;
      at.slot = 0;
    } else {
      at.index = p;
      at.slot = n;
    }
  }
  return at;
}

template <class T>
typename HList<T>::Position HList<T>::SearchKind(const T* probe, HListSearch kind) const {
  switch (kind) {
    case HListSearch::kPastEqualAscending:
      return Search<HListSearch::kPastEqualAscending>(probe);
    case HListSearch::kPastEqualDescending:
      return Search<HListSearch::kPastEqualDescending>(probe);
    case HListSearch::kFirstEqualAscending:
      return Search<HListSearch::kFirstEqualAscending>(probe);
    case HListSearch::kFirstEqualDescending:
      return Search<HListSearch::kFirstEqualDescending>(probe);
  }
  return Position{};
}

template <class T>
T* HList<T>::Locate(const T* probe, HListSearch kind, T** predecessor,
                    HListIndexNode** indexNode) const {
  Position at;
  if (anchor->first != nullptr) at = SearchKind(probe, kind);
  if (predecessor) *predecessor = at.predecessor;
  if (indexNode) *indexNode = at.index;
  return at.result;
}

template <class T>
bool HList<T>::Insert(T* node) {
  Position at;
  if (anchor->first != nullptr) {
    at = SearchKind(
        node, order == 1 ? HListSearch::kPastEqualDescending : HListSearch::kPastEqualAscending);
  }
  if (at.index == nullptr) at.index = anchor;
  if (at.predecessor != nullptr) at.predecessor->next = node;
  node->next = at.result;
  HListIndexNode::AddEntryAt(at.index, at.slot, node);
  return true;
}

template <class T>
T* HList<T>::Find(const T* probe) const {
  if (anchor->first == nullptr) return nullptr;
  T* result = SearchKind(probe, FindKind()).result;
  if (result != nullptr && probe->CompareKey(*result) == 0) return result;
  return nullptr;
}

template <class T>
bool HList<T>::Remove(T* node) {
  if (node == nullptr || anchor->first == nullptr) return false;
  Position at = SearchKind(node, FindKind());
  HListIndexNode* index = at.index != nullptr ? at.index : anchor;
  T* pred = at.predecessor;
  T* cur = at.result;
  // Walk the run of equal keys up to the node object itself, following the index along.
  while (cur != node) {
    if (cur == nullptr || node->CompareKey(*cur) != 0) return false;
    pred = cur;
    cur = cur->next;
    if (cur != nullptr && index->next != nullptr && index->next->first == cur) index = index->next;
  }
  HListIndexNode::RemoveEntry(index, node);
  if (pred != nullptr) pred->next = node->next;
  node->next = nullptr;
  return true;
}

template <class T>
void HList<T>::RemoveAll() {
  // Through the index one head at a time, so counts and merges stay consistent to the end.
  while (anchor->first != nullptr) {
    T* head = static_cast<T*>(anchor->first);
    HListIndexNode::RemoveEntry(anchor, head);
    head->next = nullptr;
    if (ownsNodes) delete head;
  }
}

}  // namespace qvx
