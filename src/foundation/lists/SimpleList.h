// Unordered singly linked list with head and tail, of nodes derived from HListSimpleNode.
// No lock: the owner guards it when it shares the list between threads.
#pragma once

#include "foundation/lists/HList.h"

namespace qvx {

template <class T>
class SimpleList {
 public:
  // When owns is set the list deletes its nodes when emptied or destroyed.
  explicit SimpleList(bool owns = true) : ownsNodes(owns) {}
  SimpleList(const SimpleList&) = delete;
  SimpleList& operator=(const SimpleList&) = delete;
  ~SimpleList() { RemoveAll(); }

  // Appends node (which must not be in a list) after the tail.
  void AddTail(T* node) {
    node->next = nullptr;
    if (tail != nullptr) {
      tail->next = node;
    } else {
      head = node;
    }
    tail = node;
  }

  // Unlinks every node from the head on, deleting each when ownsNodes is set.
  void RemoveAll() {
    T* node = head;
    while (node != nullptr) {
      T* following = node->next;
      node->next = nullptr;
      if (ownsNodes) delete node;
      node = following;
    }
    head = nullptr;
    tail = nullptr;
  }

  bool IsEmpty() const { return head == nullptr; }

  T* head = nullptr;
  T* tail = nullptr;
  bool ownsNodes;
};

}  // namespace qvx
