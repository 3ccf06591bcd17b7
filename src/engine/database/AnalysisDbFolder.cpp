/*
 * Keeps each folder's children in two maps: the id map owns them, the name map holds plain
 * pointers to the same objects for lookup. A child is made by id first, and SetName then enters it
 * in its parent's name map; creation by name and CopyFrom both take these two steps. The parent
 * pointer owns nothing and lets a rename reach the parent's index.
 */
#include "engine/database/AnalysisDbFolder.h"

namespace qvx {

void CAnalysisDbFolder::SetName(const std::string& name) {
  if (m_parent != nullptr && !m_name.empty()) {
    // Only this folder's own entry goes: a sibling may have taken the name since.
    const auto it = m_parent->m_childrenByName.find(m_name);
    if (it != m_parent->m_childrenByName.end() && it->second == this)
      m_parent->m_childrenByName.erase(it);
  }
  m_name = name;
  if (m_parent != nullptr && !m_name.empty()) m_parent->m_childrenByName[m_name] = this;
}

void CAnalysisDbFolder::GetChildren(std::vector<CAnalysisDbFolder*>& children) const {
  children.clear();
  // Ids are text and sort as text, so "10" comes before "2".
  for (const auto& [id, child] : m_childrenById) children.push_back(child.get());
}

CAnalysisDbFolder* CAnalysisDbFolder::GetOrCreateChildByName(const std::string& name, bool create) {
  if (name.empty()) return nullptr;
  const auto it = m_childrenByName.find(name);
  if (it != m_childrenByName.end()) return it->second;
  if (!create) return nullptr;
  std::string id;
  // Gaps are filled: with "1" and "3" in use the new child gets "2".
  for (unsigned long n = 1;; ++n) {
    id = std::to_string(n);
    if (m_childrenById.find(id) == m_childrenById.end()) break;
  }
  CAnalysisDbFolder* child = GetOrCreateChildById(id, true);
  child->SetName(name);
  return child;
}

CAnalysisDbFolder* CAnalysisDbFolder::GetOrCreateChildById(const std::string& id, bool create) {
  const auto it = m_childrenById.find(id);
  if (it != m_childrenById.end()) return it->second.get();
  if (!create) return nullptr;
  auto child = std::make_unique<CAnalysisDbFolder>();
  child->m_id = id;
  child->m_parent = this;
  CAnalysisDbFolder* raw = child.get();
  m_childrenById.emplace(id, std::move(child));
  return raw;
}

void CAnalysisDbFolder::Clear() {
  m_childrenByName.clear();
  m_childrenById.clear();  // deletes the subtrees
  m_name.clear();
  m_id.clear();
  m_parent = nullptr;
}

void CAnalysisDbFolder::CopyFrom(const CAnalysisDbFolder& other) {
  if (&other == this) return;
  // Clear drops the parent pointer, which this folder still needs to stay linked in its own tree.
  CAnalysisDbFolder* parent = m_parent;
  Clear();
  m_parent = parent;
  m_name = other.m_name;
  m_id = other.m_id;
  for (const auto& [id, source] : other.m_childrenById) {
    CAnalysisDbFolder* child = GetOrCreateChildById(id, true);
    // Named before the recursion, because CopyFrom sets m_name directly and does not touch the
    // parent's name map.
    child->SetName(source->m_name);
    child->CopyFrom(*source);
  }
}

}  // namespace qvx
