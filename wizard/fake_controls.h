/*
 * Tests set a fake's state, drive a page, then read back what the page left in plain fields:
 * enabled and visible flags, text, lock, check mark, entries and selection. Shown<Base> gives any
 * control interface its enabled and visible flags, and each concrete control derives from it.
 * Button adds nothing more. Dialogs and Host record every call in public vectors and counters for
 * a test to inspect. Dialogs consumes one queued answer per question or pick, in the order the
 * test queued them.
 */
#pragma once

// Plain stand-ins for the page controls and the dialogs, for the page tests: they hold what a widget
// would show and answer the dialogs from a script, so no test opens a window or waits.
#include "wizard/page_controls.h"
#include "wizard/section_tree.h"
#include "wizard/server_paths_page.h"
#include "wizard/wizard_dialogs.h"
#include "wizard/wizard_navigation.h"

#include <deque>
#include <string>
#include <vector>

namespace wizard::fake {

// Works with any Base that declares these four methods as virtual, overriding only those.
template <typename Base>
class Shown : public Base {
 public:
  void setEnabled(bool enabled) override { enabled_ = enabled; }
  bool isEnabled() const override { return enabled_; }
  void setVisible(bool visible) override { visible_ = visible; }
  bool isVisible() const override { return visible_; }

 private:
  // Both flags start true, so a control counts as enabled and shown until a page changes it.
  bool enabled_ = true;
  bool visible_ = true;
};

class Button : public Shown<ButtonControl> {};

class Label : public Shown<LabelControl> {
 public:
  void setText(const std::string& text) override { text_ = text; }
  std::string text() const override { return text_; }

 private:
  std::string text_;
};

class Text : public Shown<TextControl> {
 public:
  void setText(const std::string& text) override { text_ = text; }
  std::string text() const override { return text_; }
  void setLocked(bool locked) override { locked_ = locked; }
  bool isLocked() const override { return locked_; }

 private:
  std::string text_;
  bool locked_ = false;
};

class Check : public Shown<CheckControl> {
 public:
  // Unchecked unless a test builds it checked.
  explicit Check(bool checked = false) : checked_(checked) {}
  void setChecked(bool checked) override { checked_ = checked; }
  bool isChecked() const override { return checked_; }

 private:
  bool checked_;
};

class Choice : public Shown<ChoiceControl> {
 public:
  // -1 stands for no selection, both here and before the first select().
  void clear() override { entries_.clear(), selected_ = -1; }
  void addEntry(const std::string& text) override { entries_.push_back(text); }
  int count() const override { return static_cast<int>(entries_.size()); }
  // at() makes a position outside 0..count()-1 throw std::out_of_range.
  std::string entry(int position) const override { return entries_.at(static_cast<std::size_t>(position)); }
  // Stores the position as given, with no check against count().
  void select(int position) override { selected_ = position; }
  int selectedPosition() const override { return selected_; }
  // Not an override: a test-only view of every entry added since the last clear().
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
  int selected_ = -1;
};

class Status : public StatusLine {
 public:
  void setMessage(const std::string& text) override { message = text; }
  std::string message;
};

class Tree : public TreeDisplay {
 public:
  // Only counts the calls; the tree shown is not kept.
  void showTree(const SectionTree&) override { ++shown; }
  int shown = 0;
};

// Dialogs answered from queues; an empty queue answers No, nothing picked.
class Dialogs : public WizardDialogs {
 public:
  bool askYesNo(const std::string& title, const std::string& question) override {
    // Recorded before answering, so a test sees the question even when no answer was queued.
    asked.push_back(title + "|" + question);
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void tell(const std::string& title, const std::string& text) override { told.push_back(title + "|" + text); }
  std::string pickFile(const std::string& filter, const std::string& initialFolder) override {
    // Every filter is kept in order, but only the latest initial folder.
    fileFilters.push_back(filter);
    lastInitialFolder = initialFolder;
    return next(files);
  }
  std::string pickFolder(const std::string& title) override {
    folderTitles.push_back(title);
    return next(folders);
  }
  void beep() override { ++beeps; }

  std::deque<bool> answers;
  std::deque<std::string> files, folders;
  std::vector<std::string> asked, told, fileFilters, folderTitles;
  std::string lastInitialFolder;
  int beeps = 0;

 private:
  // Shared by both pickers: hands out the front entry and removes it.
  static std::string next(std::deque<std::string>& queue) {
    if (queue.empty()) return {};
    auto value = queue.front();
    queue.pop_front();
    return value;
  }
};

// Records page moves instead of showing windows.
class Host : public PageHost {
 public:
  void closePage() override { ++closed; }
  void openPage(PageId page) override { opened.push_back(page); }
  int closed = 0;
  std::vector<PageId> opened;
};

}  // namespace wizard::fake
