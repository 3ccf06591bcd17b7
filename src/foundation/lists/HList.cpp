// Index maintenance of the ordered index list: the parts that do not depend on the node type.
#include "foundation/lists/HList.h"

#include <cstring>
#include <new>

namespace qvx {

HListIndexNode::~HListIndexNode() {
  if (prev != nullptr) prev->next = next;
  if (next != nullptr) next->prev = prev;
  if (m_slotsOnHeap) delete[] m_slots;
}

// The slots follow the node in the same allocation and must be aligned as pointers.
static_assert(sizeof(HListIndexNode) % alignof(void*) == 0);

HListIndexNode* HListIndexNode::Create(bool upper, uint32_t capacity) {
  const size_t slots = upper ? 2 * size_t{capacity} : size_t{capacity};
  void* memory = ::operator new(sizeof(HListIndexNode) + slots * sizeof(void*));
  auto* x = ::new (memory) HListIndexNode(upper);
  x->m_slots = reinterpret_cast<void**>(x + 1);
  x->m_capacity = capacity;
  return x;
}

HListIndexNode* HListIndexNode::FindParent(HListIndexNode* x) {
  for (HListIndexNode* n = x; n != nullptr; n = n->prev) {
    if (n->up != nullptr) return n->up;
  }
  return nullptr;
}

HListIndexNode* HListIndexNode::FindRoot(HListIndexNode* x) {
  for (HListIndexNode* parent = FindParent(x); parent != nullptr; parent = FindParent(x)) {
    x = parent;
  }
  return x;
}

uint32_t HListIndexNode::SlotOf(const HListIndexNode* x, const void* item) {
  void* const* items = x->Items();
  for (uint32_t i = 0; i < x->count; ++i) {
    if (items[i] == item) return i;
  }
  return x->count;
}

void HListIndexNode::Reserve(HListIndexNode* x, uint32_t n) {
  if (n <= x->m_capacity) return;
  // Only a run or group that took in a neighbour gets here (a split keeps the rest within the
  // node's own room). Rounded up to whole cache lines of pointers, with some room to grow.
  const uint32_t capacity = (n + (x->m_upper ? 0u : 4u) + 7u) & ~7u;
  void** slots = new void*[x->m_upper ? 2 * size_t{capacity} : size_t{capacity}];
  if (x->count > 0) {
    std::memcpy(slots, x->Items(), x->count * sizeof(void*));
    if (x->m_upper) std::memcpy(slots + capacity, x->Keys(), x->count * sizeof(void*));
  }
  if (x->m_slotsOnHeap) delete[] x->m_slots;
  x->m_slots = slots;
  x->m_capacity = capacity;
  x->m_slotsOnHeap = true;
}

void HListIndexNode::InsertSlot(HListIndexNode* x, uint32_t pos, void* item, void* key) {
  Reserve(x, x->count + 1);
  void** items = x->Items();
  std::memmove(items + pos + 1, items + pos, (x->count - pos) * sizeof(void*));
  items[pos] = item;
  if (x->m_upper) {
    void** keys = x->Keys();
    std::memmove(keys + pos + 1, keys + pos, (x->count - pos) * sizeof(void*));
    keys[pos] = key;
  }
  ++x->count;
}

void HListIndexNode::EraseSlot(HListIndexNode* x, uint32_t pos) {
  --x->count;
  void** items = x->Items();
  std::memmove(items + pos, items + pos + 1, (x->count - pos) * sizeof(void*));
  if (x->m_upper) {
    void** keys = x->Keys();
    std::memmove(keys + pos, keys + pos + 1, (x->count - pos) * sizeof(void*));
  }
}

void HListIndexNode::AddEntryAt(HListIndexNode* x, uint32_t pos, void* e) {
  InsertSlot(x, pos, e, e);
  // In front of the run (or into an empty one): e is the new first here and upward.
  if (pos == 0) SetFirstUpward(x, e);
  if (x->count >= kLeafSplit) Split(x);
}

void HListIndexNode::RemoveEntryAt(HListIndexNode* x, uint32_t pos, void* e, void* following) {
  if (pos >= x->count) return;  // e is not counted here
  EraseSlot(x, pos);
  if (x->first == e) SetFirstUpward(x, following);
  Merge(x, true);
}

void HListIndexNode::SetFirstUpward(HListIndexNode* x, void* first) {
  HListIndexNode* n = x;
  for (;;) {
    n->first = first;
    HListIndexNode* parent = n->up;
    if (parent == nullptr) break;
    // A first child sits in its parent's first slot, and the parent starts with the same node.
    if (parent->count > 0 && parent->Items()[0] == n) parent->Keys()[0] = first;
    n = parent;
  }
  // n starts no group of its own: its parent (if any) keeps its key in a later slot.
  if (HListIndexNode* parent = FindParent(n); parent != nullptr) {
    const uint32_t pos = SlotOf(parent, n);
    if (pos < parent->count) parent->Keys()[pos] = first;
  }
}

void HListIndexNode::SetChild(HListIndexNode* x, HListIndexNode* c) {
  if (x->down != nullptr) {
    x->down->up = nullptr;
    x->down = nullptr;
  }
  if (c != nullptr) {
    if (c->up != nullptr) c->up->down = nullptr;
    x->down = c;
    c->up = x;
    SetFirstUpward(x, c->first);
  }
}

void HListIndexNode::AddChild(HListIndexNode* x, HListIndexNode* e) {
  // e was linked right after its left neighbour, which is x's child unless e leads the group.
  const uint32_t pos = e->prev != nullptr ? SlotOf(x, e->prev) : x->count;
  InsertSlot(x, pos < x->count ? pos + 1 : 0, e, e->first);
  if (x->count >= kInnerSplit) Split(x);
}

void HListIndexNode::RemoveChild(HListIndexNode* x, HListIndexNode* e) {
  const uint32_t pos = SlotOf(x, e);
  if (pos < x->count) EraseSlot(x, pos);
  if (e == x->down) SetChild(x, e->next);
  Merge(x, false);
}

void HListIndexNode::Split(HListIndexNode* x) {
  auto* y = Create(x->m_upper, x->m_upper ? kInnerSplit : kLeafSplit);
  y->prev = x;
  y->next = x->next;
  if (x->next != nullptr) x->next->prev = y;
  x->next = y;
  // x keeps the larger half; y takes the slots after it.
  const uint32_t move = x->count / 2;
  const uint32_t keep = x->count - move;
  Reserve(y, move);
  std::memcpy(y->Items(), x->Items() + keep, move * sizeof(void*));
  if (x->m_upper) std::memcpy(y->Keys(), x->Keys() + keep, move * sizeof(void*));
  y->count = move;
  x->count = keep;
  if (x->m_upper) {
    SetChild(y, static_cast<HListIndexNode*>(y->Items()[0]));
  } else {
    y->first = y->Items()[0];
  }
  HListIndexNode* parent = FindParent(y);
  if (parent != nullptr) {
    AddChild(parent, y);
    return;
  }
  // x was the root: the index grows a level at the top.
  auto* root = Create(true, kInnerSplit);
  InsertSlot(root, 0, x, x->first);
  SetChild(root, x);
  AddChild(root, y);
}

void HListIndexNode::Merge(HListIndexNode* x, bool lowest) {
  const uint32_t threshold = lowest ? kLeafMerge : kInnerMerge;
  if (x->prev != nullptr || x->up != nullptr) {
    if (x->count >= threshold) return;
  } else if (x->count != 1 || x->down == nullptr) {
    return;  // the root stays until it is left with a single child
  }
  if (x->prev != nullptr) {
    HListIndexNode* parent = FindParent(x);
    if (parent != nullptr) RemoveChild(parent, x);
    Absorb(x);
  } else if (x->next != nullptr) {
    HListIndexNode* n = x->next;
    HListIndexNode* parent = FindParent(x);
    if (parent != nullptr) RemoveChild(parent, n);
    Absorb(n);
  } else if (!lowest) {
    Absorb(x);
  }
}

void HListIndexNode::Absorb(HListIndexNode* y) {
  if (HListIndexNode* left = y->prev; left != nullptr) {
    // y's slots continue its left neighbour's, in order.
    Reserve(left, left->count + y->count);
    std::memcpy(left->Items() + left->count, y->Items(), y->count * sizeof(void*));
    if (left->m_upper) {
      std::memcpy(left->Keys() + left->count, y->Keys(), y->count * sizeof(void*));
    }
    left->count += y->count;
  }
  if (y->down != nullptr) {
    y->down->up = nullptr;
    y->down = nullptr;
  }
  y->count = 0;
  y->first = nullptr;
  delete y;  // the destructor joins the neighbours
}

}  // namespace qvx
