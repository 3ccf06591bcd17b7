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

// The buttons beside an editable check list.
inline constexpr int kIdListAdd = 1029;
inline constexpr int kIdListEdit = 1030;
inline constexpr int kIdListDelete = 1031;
inline constexpr int kIdListMore = 1032;

// Runs a command of the buttons beside list: a "More" menu command; Add (a new element edited
// with edit(element, true), true after OK or Finish, added ticked); Edit (the selected element
// edited with edit(element, false), put with its line describe(element) at its sorted place with
// its check); Delete after the Yes/No question (caption, question). False for other ids.
template <class T, class EditFn, class DescribeFn>
bool RunElementListCommand(int id, CEditableCheckList<T>& list, IPageHost& host,
                           const char* caption, const char* question, EditFn edit,
                           DescribeFn describe) {
  if (list.RunMenuCommand(id)) return true;
  switch (id) {
    case kIdListAdd: {
      T element;
      if (edit(element, true)) {
        std::string text = describe(element);
        list.Add(std::move(text), true, std::move(element));
      }
      return true;
    }
    case kIdListEdit:
      if (list.HasSelection()) {
        T element = list.At(static_cast<std::size_t>(list.Selection()));
        if (edit(element, false)) {
          std::string text = describe(element);
          list.ReplaceSelected(std::move(text), std::move(element));
        }
      }
      return true;
    case kIdListDelete:
      if (list.HasSelection() && host.AskYesNo(caption, question, false)) list.DeleteSelected();
      return true;
    default:
      return false;
  }
}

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
  static constexpr int kIdAdd = kIdListAdd;
  static constexpr int kIdEdit = kIdListEdit;
  static constexpr int kIdDelete = kIdListDelete;
  static constexpr int kIdMore = kIdListMore;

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
    AddControl(kIdAdd, ControlKind::Button, "&Add...");
    AddControl(kIdEdit, ControlKind::Button, "&Edit...");
    AddControl(kIdDelete, ControlKind::Button, "&Delete");
    AddControl(kIdMore, ControlKind::MenuButton, "&More").menu = CheckListMenu193();
  }
  // The line of an element.
  virtual std::string Describe(const T& element) const = 0;
  // Runs the element's editor on element (a new one when adding); true after OK or Finish with
  // the element as entered.
  virtual bool Edit(T& element, bool adding) = 0;

  void OnCommand(int id) override {
    RunElementListCommand(
        id, *m_list, Host(), m_texts.caption, m_texts.deleteQuestion,
        [this](T& element, bool adding) { return Edit(element, adding); },
        [this](const T& element) { return Describe(element); });
    UpdateListButtons();
  }
  void OnLineSelected(int id) override {
    if (id == m_listId) UpdateListButtons();
  }
  void OnLineDoubleClicked(int id, int) override {
    if (id == m_listId) OnCommand(kIdEdit);
  }

 private:
  void UpdateListButtons() {
    for (int id : {kIdEdit, kIdDelete, kIdMore}) Enable(id, m_list->HasSelection());
  }

  int m_listId;
  Texts m_texts;
  std::unique_ptr<CEditableCheckList<T>> m_list;
};

}  // namespace qvx
