// CElementListPage: a page whose main control is a sorted check list of profile elements (landing
// pages, goals, filters) with "Add...", "Edit..." (also a double click), "Delete" and "More"
// (menu 193). The element array follows the list's order, and each line's check is the
// element's Enabled. UI thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "settingsui/model/PageModel.h"

namespace qvx {

template <class T>
class CElementListPage : public CPageModel {
 public:
  // The page's texts and help topic.
  struct Texts {
    const char* help;
    const char* text;
    const char* label;
    const char* deleteQuestion;
    const char* caption;  // of the deletion question
    int textId = -1;      // the id of the explanation above the list
  };
  static constexpr int kIdAdd = 1029;
  static constexpr int kIdEdit = 1030;
  static constexpr int kIdDelete = 1031;
  static constexpr int kIdMore = 1032;

  // The list from the array; the array then follows the list's sorted order.
  void Load() override {
    m_list->Clear();
    for (const T& element : elements) m_list->Add(Describe(element), element.Enabled, element);
    elements = m_list->Elements();
    Control(m_listId).selection = elements.empty() ? -1 : 0;
    UpdateListButtons();
  }
  // Each element's Enabled from its line's check. Nothing to check.
  std::optional<PageRefusal> Save(bool) override {
    elements = m_list->Elements();
    for (std::size_t i = 0; i < elements.size(); ++i) elements[i].Enabled = m_list->IsChecked(i);
    return std::nullopt;
  }

  std::vector<T> elements;

 protected:
  CElementListPage(IPageHost& host, int listId, const Texts& texts)
      : CPageModel(host, texts.help), m_listId(listId), m_texts(texts) {
    AddControl(texts.textId, ControlKind::Label).text = texts.text;
    m_list = std::make_unique<CEditableCheckList<T>>(
        AddControl(listId, ControlKind::List, texts.label), true);
    AddControl(kIdAdd, ControlKind::Button, "Add...");
    AddControl(kIdEdit, ControlKind::Button, "Edit...");
    AddControl(kIdDelete, ControlKind::Button, "Delete");
    AddControl(kIdMore, ControlKind::MenuButton, "More").menu = CheckListMenu193();
  }
  // The line of an element.
  virtual std::string Describe(const T& element) const = 0;
  // Runs the element's editor on element (a new one when adding); true after OK or Finish with
  // the element as entered.
  virtual bool Edit(T& element, bool adding) = 0;

  void OnCommand(int id) override {
    if (!m_list->RunMenuCommand(id)) {
      switch (id) {
        case kIdAdd: {
          T element;
          if (Edit(element, true)) {
            std::string text = Describe(element);
            m_list->Add(std::move(text), true, std::move(element));
          }
          break;
        }
        case kIdEdit:
          EditSelected();
          break;
        case kIdDelete:
          if (m_list->HasSelection() &&
              Host().AskYesNo(m_texts.caption, m_texts.deleteQuestion, false)) {
            m_list->DeleteSelected();
          }
          break;
        default:
          break;
      }
    }
    UpdateListButtons();
  }
  void OnLineSelected(int id) override {
    if (id == m_listId) UpdateListButtons();
  }
  void OnLineDoubleClicked(int id, int) override {
    if (id == m_listId) EditSelected();
  }

 private:
  void UpdateListButtons() {
    for (int id : {kIdEdit, kIdDelete, kIdMore}) Enable(id, m_list->HasSelection());
  }
  void EditSelected() {
    if (!m_list->HasSelection()) return;
    T element = m_list->At(static_cast<std::size_t>(m_list->Selection()));
    if (!Edit(element, false)) return;
    std::string text = Describe(element);
    m_list->ReplaceSelected(std::move(text), std::move(element));
    UpdateListButtons();
  }

  int m_listId;
  Texts m_texts;
  std::unique_ptr<CEditableCheckList<T>> m_list;
};

}  // namespace qvx
