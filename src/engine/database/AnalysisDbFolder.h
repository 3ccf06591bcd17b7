// One folder of the analysis database's logical folder tree: the names processors use (table and
// data GUIDs) mapped to short numeric folder names inside the storage. One thread at a time.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qvx {

class CAnalysisDbFolder {
 public:
  CAnalysisDbFolder() = default;
  ~CAnalysisDbFolder() = default;
  CAnalysisDbFolder(const CAnalysisDbFolder&) = delete;
  CAnalysisDbFolder& operator=(const CAnalysisDbFolder&) = delete;

  const std::string& GetName() const { return m_name; }
  const std::string& GetId() const { return m_id; }
  CAnalysisDbFolder* GetParent() const { return m_parent; }

  // Renames the folder and keeps the parent's name index in step.
  void SetName(const std::string& name);
  // All children in id order. The pointers stay owned by this folder.
  void GetChildren(std::vector<CAnalysisDbFolder*>& children) const;
  // The child of that name; with create, a missing one is made with the smallest positive
  // decimal id not used by a sibling. Null for an empty name, or a missing one without create.
  CAnalysisDbFolder* GetOrCreateChildByName(const std::string& name, bool create);
  // The child with that id; with create, a missing one is made without a name.
  CAnalysisDbFolder* GetOrCreateChildById(const std::string& id, bool create);
  // Deletes every child; empties name and id and detaches the folder from its parent's maps.
  void Clear();
  // Makes this subtree a copy of other's (names and ids).
  void CopyFrom(const CAnalysisDbFolder& other);

 private:
  std::string m_name;
  std::string m_id;
  CAnalysisDbFolder* m_parent = nullptr;
  std::map<std::string, CAnalysisDbFolder*> m_childrenByName;
  std::map<std::string, std::unique_ptr<CAnalysisDbFolder>> m_childrenById;  // owns
};

}  // namespace qvx
