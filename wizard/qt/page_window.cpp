#include "wizard/qt/page_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace wizard::qt {
namespace {

// What a page window takes at least: room for the longest path a folder tree usually gives, and still
// within a 1024x768 screen (a VNC viewer's usual size) with room for the dialogs beside it.
constexpr int kPageWidth = 760, kPageHeight = 540;

// The buttons under a page, left to right: the page's own, then Cancel, Back and Next.
constexpr int kButtonOrder[] = {kAdd, kDelete, kCancel, kBack, kNext};

}  // namespace

PageWindow::PageWindow(WizardSession& session, PageId page) : session_(session), page_(page) {
  const auto& frame = pageFrame(page);
  setObjectName(qtText(frame.formName));
  setWindowTitle(QString::fromStdString(wizard::windowTitle(page)));

  auto* layout = new QVBoxLayout(this);
  if (framelessPlatform()) {
    auto* title = new QLabel(windowTitle(), this);
    title->setObjectName("lblTitle");
    title->setAutoFillBackground(true);
    title->setBackgroundRole(QPalette::Highlight);
    title->setForegroundRole(QPalette::HighlightedText);
    title->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(title);
  }
  auto* header = new QLabel(qtText(frame.header), this);
  header->setObjectName("lblHeader");
  QFont bold = header->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  header->setFont(bold);
  layout->addWidget(header);

  frame_ = new QGroupBox(qtText(frame.frameCaption), this);
  frame_->setObjectName("frame");
  layout->addWidget(frame_, 1);

  // Buttons: the page's own (Add, Delete) at the left, then Cancel, Back and Next at the right.
  auto* buttonRow = new QHBoxLayout;
  std::vector<QPushButton*> ordered;
  for (const auto& button : frame.buttons) {
    auto* pushButton = new QPushButton(qtText(button.caption), this);
    pushButton->setObjectName(QString("cmdAction%1").arg(button.index));
    pushButton->setAutoDefault(false);
    buttons_[button.index] = pushButton;
    buttonControls_[button.index] = std::make_unique<QtButton>(pushButton);
    connect(pushButton, &QPushButton::clicked, this, [this, index = button.index] { press(index); });
  }
  for (int index : kButtonOrder) {
    if (index == kCancel) buttonRow->addStretch(1);
    if (buttons_.count(index)) buttonRow->addWidget(buttons_[index]);
  }
  layout->addLayout(buttonRow);
  buttons_.at(frame.defaultButton)->setDefault(true);
  chainButtonsAfter(nullptr);
  buttons_.at(frame.defaultButton)->setEnabled(frame.nextEnabledAtOpen);

  auto* statusBar = new QStatusBar(this);
  statusBar->setSizeGripEnabled(false);
  statusLabel_ = new QLabel(statusBar);
  statusLabel_->setObjectName("sbConfig");
  statusBar->addWidget(statusLabel_, 1);
  layout->addWidget(statusBar);
  status_ = std::make_unique<QtStatus>(statusLabel_);

  // Enter presses the default button, Escape the page's escape button, each only while enabled. A
  // button that has the focus is the default while it has it: Enter presses the button the focus
  // ring is on, and that button shows as the default.
  const auto pressWhenEnabled = [this](int index) {
    auto found = buttons_.find(index);
    if (found != buttons_.end() && found->second->isEnabled()) found->second->click();
  };
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    connect(shortcut, &QShortcut::activated, this, [this, pressWhenEnabled, index = frame.defaultButton] {
      if (auto* focused = focusedButton()) {
        if (focused->isEnabled()) focused->click();
      } else {
        pressWhenEnabled(index);
      }
    });
  }
  // Marked once the focus has settled: the focus also moves while a dialog over the page deletes its
  // children (over VNC its window gives up the focus only later), and the page's children must not be
  // walked then.
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this,
                        [this] { QTimer::singleShot(0, this, [this] { showDefaultButton(); }); });
  if (frame.escapeButton >= 0) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(shortcut, &QShortcut::activated, this, [=, index = frame.escapeButton] { pressWhenEnabled(index); });
  }
}

// The page's children go after this; their focus leaving them must not reach a page half gone.
PageWindow::~PageWindow() { disconnect(focusWatch_); }

QPushButton* PageWindow::focusedButton() const {
  auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
  return focused != nullptr && focused->window() == this ? focused : nullptr;
}

void PageWindow::showDefaultButton() {
  QPushButton* shown = focusedButton();
  if (shown == nullptr) shown = button(pageFrame(page_).defaultButton);
  for (auto* each : findChildren<QPushButton*>())
    if (each->window() == this) each->setDefault(each == shown);  // not the buttons of a dialog over the page
}

void PageWindow::fitToScreen() {
  resize(sizeHint().expandedTo(QSize(kPageWidth, kPageHeight)).expandedTo(minimumSizeHint()));
}

void PageWindow::chainButtonsAfter(QWidget* last) {
  // Each link moves only the widget it leads to: the buttons are linked again one after the other.
  QWidget* previous = last;
  for (int index : kButtonOrder) {
    QPushButton* next = button(index);
    if (next == nullptr) continue;
    if (previous != nullptr) setTabOrder(previous, next);
    previous = next;
  }
}

QPushButton* PageWindow::button(int index) const {
  auto found = buttons_.find(index);
  return found == buttons_.end() ? nullptr : found->second;
}

QtButton& PageWindow::nextControl() { return buttonControl(pageFrame(page_).defaultButton); }

void PageWindow::press(int index) {
  if (logic_) logic_->action(index);
}

void PageWindow::closeByProgram() {
  closingByProgram_ = true;
  close();
}

void PageWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  if (!closingByProgram_) {
    closingByProgram_ = true;
    session_.windowClosed();
  }
}

}  // namespace wizard::qt
