#pragma once

// Drives the open page of an Ardwyn wizard through its widgets, as a person would, for the QtTest
// tests: controls are found by their names, clicked where a person clicks and typed into key by key.
#include "wizard/qt/ardwyn_wizard.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QtTest>

#include <memory>
#include <stdexcept>
#include <string>

namespace wizard::qt {

class PageDriver {
 public:
  // The driver follows whatever wizard `wizard` holds at the time.
  explicit PageDriver(std::unique_ptr<ArdwynWizard>& wizard) : wizard_(wizard) {}

  PageWindow* page() const { return wizard_ ? wizard_->window() : nullptr; }
  QString form() const { return page() != nullptr ? page()->objectName() : QString("(ended)"); }

  template <typename Widget>
  Widget* find(const char* name) const {
    if (page() == nullptr) throw std::runtime_error("no page is open");
    auto* widget = page()->findChild<Widget*>(name);
    if (widget == nullptr) throw std::runtime_error(std::string("no control ") + name + " on " + form().toStdString());
    return widget;
  }

  // Lets the deferred deletion of a closed page and other queued work happen.
  static void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  // A click on a button; on the caption's start for check and option boxes, whose click area ends
  // with their caption.
  void click(const char* name) const {
    auto* button = find<QAbstractButton>(name);
    const bool box = qobject_cast<QCheckBox*>(button) != nullptr || qobject_cast<QRadioButton*>(button) != nullptr;
    QTest::mouseClick(button, Qt::LeftButton, {}, box ? QPoint(8, button->height() / 2) : QPoint());
    settle();
  }
  // Types at the end of a box's text; `retype` empties the box first.
  void type(const char* name, const QString& text) const { QTest::keyClicks(find<QLineEdit>(name), text); }
  void retype(const char* name, const QString& text) const {
    find<QLineEdit>(name)->clear();
    type(name, text);
  }
  // A click on an entry of the script options list.
  void chooseOption(const char* option) const {
    auto* list = find<QListWidget>("lstOptions");
    const auto found = list->findItems(option, Qt::MatchExactly);
    if (found.isEmpty()) throw std::runtime_error(std::string("no option ") + option);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.front()).center());
    settle();
  }

 private:
  std::unique_ptr<ArdwynWizard>& wizard_;
};

}  // namespace wizard::qt
