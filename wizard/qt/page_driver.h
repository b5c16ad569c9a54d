#pragma once

// Drives the open page of an Ardwyn wizard through its widgets, as a person would, for the QtTest
// tests: controls are found by their names, clicked where a person clicks and typed into key by key.
#include "wizard/qt/ardwyn_wizard.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace wizard::qt {

// How often (50 ms apart) a test looks for a dialog it waits to act on: 20 s.
constexpr int kDialogLooks = 400;

// Acts on the modal dialog of its kind once it is shown and has the focus, looked for every 50 ms:
// on a loaded machine it may open late. Past kDialogLooks it closes whatever is modal, so that the
// test fails instead of waiting in the dialog for good.
template <typename Dialog>
void whenShown(QObject* owner, std::function<void(Dialog*)> act) {
  auto* looker = new QTimer(owner);
  QObject::connect(looker, &QTimer::timeout, owner, [looker, owner, act, looks = 0]() mutable {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || QApplication::focusWidget() == nullptr) {
      if (++looks < kDialogLooks) return;
      looker->deleteLater();
      if (auto* modal = QApplication::activeModalWidget()) modal->close();
      return;
    }
    looker->deleteLater();
    act(dialog);
    // A dialog the act did not close goes too once the bound has passed.
    QTimer::singleShot(kDialogLooks * 50, owner, [open = QPointer<Dialog>(dialog)] {
      if (open && open->isVisible()) open->close();
    });
  });
  looker->start(50);
}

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
