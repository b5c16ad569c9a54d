#pragma once

#include "wizard/qt/qt_controls.h"
#include "wizard/wizard_page.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

// One wizard page as a window of its own: the caption, the header label, the frame around the
// page's controls, the row of action buttons and the status line. The page's logic and the control
// adapters it works on live as long as the window.
namespace wizard::qt {

class PageWindow : public QWidget {
 public:
  PageWindow(WizardSession& session, PageId page);
  ~PageWindow() override;

  PageId page() const { return page_; }
  QGroupBox* frame() const { return frame_; }
  QPushButton* button(int index) const;
  QtButton& buttonControl(int index) { return *buttonControls_.at(index); }
  // The Next button (index 1 on the start page, 2 elsewhere, "Finish" on the apply page).
  QtButton& nextControl();
  QtStatus& status() { return *status_; }
  QLabel* statusLabel() const { return statusLabel_; }

  // Makes an adapter (a control, the tree display) that lives as long as the window, and returns it.
  template <typename Adapter, typename... Arguments>
  Adapter& own(Arguments&&... arguments) {
    auto adapter = std::make_shared<Adapter>(std::forward<Arguments>(arguments)...);
    adapters_.push_back(adapter);
    return *adapter;
  }
  // Hands the page its logic; the buttons then act on it. Returns the logic.
  template <typename Logic>
  Logic& setLogic(std::unique_ptr<Logic> logic) {
    auto& kept = *logic;
    logic_ = std::move(logic);
    return kept;
  }
  WizardPage* logic() const { return logic_.get(); }

  // Tab goes from `last` (the page's last control; none: from the first button) through the buttons
  // as they stand, left to right.
  void chainButtonsAfter(QWidget* last);
  // Sizes the window for its page: the page's usual size, more only where its controls need it.
  void fitToScreen();
  // Closes the window as a page switch or a confirmed exit does: not an end by the window system.
  void closeByProgram();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void press(int index);
  // The page's push button that has the focus, if one has it.
  QPushButton* focusedButton() const;
  // Marks as default the button Enter presses now: the focused button, else the page's default.
  void showDefaultButton();

  WizardSession& session_;
  PageId page_;
  QGroupBox* frame_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  std::map<int, QPushButton*> buttons_;
  std::map<int, std::unique_ptr<QtButton>> buttonControls_;
  std::unique_ptr<QtStatus> status_;
  std::vector<std::shared_ptr<void>> adapters_;
  std::unique_ptr<WizardPage> logic_;
  bool closingByProgram_ = false;
  QMetaObject::Connection focusWatch_;  // the application's focus changes, while the page lasts
};

}  // namespace wizard::qt
