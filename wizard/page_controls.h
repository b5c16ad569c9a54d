#pragma once

#include <string>

// The few operations the wizard's page logic needs of its controls. The Qt pages give widgets behind
// these; the unit tests give plain fakes, so every page rule runs without a display.
namespace wizard {

class Control {
 public:
  virtual ~Control() = default;
  virtual void setEnabled(bool enabled) = 0;
  virtual bool isEnabled() const = 0;
  virtual void setVisible(bool visible) = 0;
  virtual bool isVisible() const = 0;
};

// A button: the page only enables and disables it; its click reaches the page as an action.
class ButtonControl : public Control {};

class LabelControl : public Control {
 public:
  virtual void setText(const std::string& text) = 0;
  virtual std::string text() const = 0;
};

// A text box. Setting its text counts as a change of it: the page runs its check after each fill.
class TextControl : public Control {
 public:
  virtual void setText(const std::string& text) = 0;
  virtual std::string text() const = 0;
  // A locked box takes no typing; its text comes only from the page.
  virtual void setLocked(bool locked) = 0;
  virtual bool isLocked() const = 0;
};

class CheckControl : public Control {
 public:
  virtual void setChecked(bool checked) = 0;
  virtual bool isChecked() const = 0;
};

// A list of entries with at most one selected; -1 is "none selected".
class ChoiceControl : public Control {
 public:
  virtual void clear() = 0;
  virtual void addEntry(const std::string& text) = 0;
  virtual int count() const = 0;
  virtual std::string entry(int position) const = 0;
  virtual void select(int position) = 0;
  virtual int selectedPosition() const = 0;
};

// The text of the page's status bar line.
class StatusLine {
 public:
  virtual ~StatusLine() = default;
  virtual void setMessage(const std::string& text) = 0;
};

}  // namespace wizard
