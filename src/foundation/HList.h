// Ordered index list: caller-owned nodes in a singly linked chain sorted by key, with a counted
// multi-level index over the chain. No lock: owners that share a list between threads guard it.
#pragma once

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
struct HListIndexNode {
  HListIndexNode* prev = nullptr;
  HListIndexNode* next = nullptr;
  uint32_t count = 0;
  HListIndexNode* up = nullptr;
  HListIndexNode* down = nullptr;
  void* first = nullptr;  // the first list node covered (a T*)

  HListIndexNode() = default;
  HListIndexNode(const HListIndexNode&) = delete;
  HListIndexNode& operator=(const HListIndexNode&) = delete;
  // Joins the neighbours if the node is still linked on a level.
  ~HListIndexNode();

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

  // The same two operations one level up: e is a child index node of x.
  static void AddChild(HListIndexNode* x, HListIndexNode* e);
  static void RemoveChild(HListIndexNode* x, HListIndexNode* e);
  // Makes c the first child of x (null: x loses its children) and copies c's `first` upward.
  static void SetChild(HListIndexNode* x, HListIndexNode* c);
  // y joins its left neighbour (or, for a root without neighbour, its single child becomes the
  // root); y is unlinked and freed.
  static void Absorb(HListIndexNode* y);

 private:
  static void SetFirstUpward(HListIndexNode* x, void* first);
  // Links a new node after x holding the upper half of x's count; yFirst is its first list
  // node (lowest level) and is ignored above, where the child is found by counting.
  static void Split(HListIndexNode* x, void* yFirst);
  static void Merge(HListIndexNode* x, bool lowest);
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
      : anchor(new HListIndexNode), order(listOrder), ownsNodes(owns) {}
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
  template <HListSearch kKind>
  T* LocateKind(const T* probe, T** predecessor, HListIndexNode** indexNode) const;
  HListSearch FindKind() const {
    return order == 1 ? HListSearch::kFirstEqualDescending : HListSearch::kFirstEqualAscending;
  }
};

// ---- implementation ----

template <class T>
void HListIndexNode::AddEntry(HListIndexNode* x, T* e) {
  ++x->count;
  if (x->first == nullptr) x->first = e;
  if (e->next != nullptr && static_cast<void*>(e->next) == x->first) SetFirstUpward(x, e);
  if (x->count >= kLeafSplit) {
    // The new node starts after the part x keeps: x keeps the larger half.
    const uint32_t keep = x->count - x->count / 2;
    T* n = static_cast<T*>(x->first);
    for (uint32_t i = 0; i < keep; ++i) n = n->next;
    Split(x, n);
  }
}

template <class T>
void HListIndexNode::RemoveEntry(HListIndexNode* x, T* e) {
  --x->count;
  if (x->first == static_cast<void*>(e)) SetFirstUpward(x, e->next);
  Merge(x, true);
}

template <class T>
template <HListSearch kKind>
T* HList<T>::LocateKind(const T* probe, T** predecessor, HListIndexNode** indexNode) const {
  HListIndexNode* p = HListIndexNode::FindRoot(anchor);
  if (!Passes<kKind>(probe, static_cast<const T*>(p->first))) {
    if (predecessor) *predecessor = nullptr;
    if (indexNode) *indexNode = nullptr;
    return static_cast<T*>(anchor->first);
  }
  for (;;) {
    // p passes; move right while the next index node's first passes too.
    while (p->next != nullptr && Passes<kKind>(probe, static_cast<const T*>(p->next->first))) {
      p = p->next;
    }
    if (p->down == nullptr) break;
    p = p->down;
  }
  T* pred = static_cast<T*>(p->first);
  T* cur = pred->next;
  while (cur != nullptr && Passes<kKind>(probe, cur)) {
    pred = cur;
    cur = cur->next;
  }
  if (predecessor) *predecessor = pred;
  if (indexNode) {
    *indexNode = (cur != nullptr && p->next != nullptr && p->next->first == cur) ? p->next : p;
  }
  return cur;
}

template <class T>
T* HList<T>::Locate(const T* probe, HListSearch kind, T** predecessor,
                    HListIndexNode** indexNode) const {
  if (anchor->first == nullptr) {
    if (predecessor) *predecessor = nullptr;
    if (indexNode) *indexNode = nullptr;
    return nullptr;
  }
  switch (kind) {
    case HListSearch::kPastEqualAscending:
      return LocateKind<HListSearch::kPastEqualAscending>(probe, predecessor, indexNode);
    case HListSearch::kPastEqualDescending:
      return LocateKind<HListSearch::kPastEqualDescending>(probe, predecessor, indexNode);
    case HListSearch::kFirstEqualAscending:
      return LocateKind<HListSearch::kFirstEqualAscending>(probe, predecessor, indexNode);
    case HListSearch::kFirstEqualDescending:
      return LocateKind<HListSearch::kFirstEqualDescending>(probe, predecessor, indexNode);
  }
  return nullptr;
}

template <class T>
bool HList<T>::Insert(T* node) {
  HListIndexNode* index = anchor;
  T* pred = nullptr;
  T* result = nullptr;
  if (anchor->first != nullptr) {
    const HListSearch kind =
        order == 1 ? HListSearch::kPastEqualDescending : HListSearch::kPastEqualAscending;
    result = Locate(node, kind, &pred, &index);
    if (index == nullptr) index = anchor;
  }
  if (pred != nullptr) pred->next = node;
  node->next = result;
  HListIndexNode::AddEntry(index, node);
  return true;
}

template <class T>
T* HList<T>::Find(const T* probe) const {
  if (anchor->first == nullptr) return nullptr;
  T* result = Locate(probe, FindKind(), nullptr, nullptr);
  if (result != nullptr && probe->CompareKey(*result) == 0) return result;
  return nullptr;
}

template <class T>
bool HList<T>::Remove(T* node) {
  if (node == nullptr || anchor->first == nullptr) return false;
  T* pred = nullptr;
  HListIndexNode* index = nullptr;
  T* cur = Locate(node, FindKind(), &pred, &index);
  if (index == nullptr) index = anchor;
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
