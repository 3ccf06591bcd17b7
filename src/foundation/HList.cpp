// Index maintenance of the ordered index list: the parts that do not depend on the node type.
#include "foundation/HList.h"

namespace qvx {

HListIndexNode::~HListIndexNode() {
  if (prev != nullptr) prev->next = next;
  if (next != nullptr) next->prev = prev;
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

// Only a first child has `up`, so the climb reaches exactly the ancestors whose run starts at x
// and ends below the first one that begins further left.
void HListIndexNode::SetFirstUpward(HListIndexNode* x, void* first) {
  for (HListIndexNode* n = x; n != nullptr; n = n->up) n->first = first;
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

void HListIndexNode::AddChild(HListIndexNode* x, HListIndexNode* /*e*/) {
  ++x->count;
  if (x->count >= kInnerSplit) Split(x, nullptr);
}

void HListIndexNode::RemoveChild(HListIndexNode* x, HListIndexNode* e) {
  --x->count;
  // Done while e is still linked, because e->next becomes the first child and passes its `first`
  // to the ancestors that began with e.
  if (e == x->down) SetChild(x, e->next);
  Merge(x, false);
}

void HListIndexNode::Split(HListIndexNode* x, void* yFirst) {
  auto* y = new HListIndexNode;
  y->prev = x;
  y->next = x->next;
  if (x->next != nullptr) x->next->prev = y;
  x->next = y;
  // An odd count leaves the extra one with x, matching the `keep` of AddEntry: 31 entries split
  // into 16 and 15.
  y->count = x->count / 2;
  x->count -= y->count;
  if (x->down != nullptr) {
    HListIndexNode* child = x->down;
    for (uint32_t i = 0; i < x->count; ++i) child = child->next;
    SetChild(y, child);
  } else {
    y->first = yFirst;
  }
  // y has no `up` yet, so the walk goes left through x to the parent they share, which may split
  // in turn.
  HListIndexNode* parent = FindParent(y);
  if (parent != nullptr) {
    AddChild(parent, y);
    return;
  }
  // x was the root: the index grows a level at the top.
  auto* root = new HListIndexNode;
  root->count = 1;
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
    // x is leftmost on its level and takes in its right neighbour instead of vanishing, so the
    // list's anchor survives.
    HListIndexNode* n = x->next;
    HListIndexNode* parent = FindParent(x);
    if (parent != nullptr) RemoveChild(parent, n);
    Absorb(n);
  } else if (!lowest) {
    Absorb(x);
  }
}

void HListIndexNode::Absorb(HListIndexNode* y) {
  if (y->prev != nullptr) y->prev->count += y->count;
  // The children now continue the left neighbour's run, so the first one must stop pointing up;
  // under a dropped root, the cleared `up` makes the child the new top.
  if (y->down != nullptr) {
    y->down->up = nullptr;
    y->down = nullptr;
  }
  y->count = 0;
  y->first = nullptr;
  delete y;  // the destructor joins the neighbours
}

}  // namespace qvx
