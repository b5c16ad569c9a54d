#include "wizard/qt/qt_dialogs.h"

#include "wizard/qt/folder_picker.h"
#include "wizard/qt/qt_controls.h"

#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>

namespace wizard::qt {
namespace {

QWidget* activePage() { return QApplication::activeWindow(); }

// The room left between a page's header and a dialog over it.
constexpr int kHeaderGap = 8;
// A window manager frames a dialog some time after it is shown, and tells no widget when: its frame
// is looked at this often, this many times after the dialog is shown, until the frame is known.
constexpr std::chrono::milliseconds kFrameLookInterval{50};
constexpr int kFrameLooks = 400;  // 20 s: a loaded machine frames late
// The file dialog's size: its whole tool row and a few columns of names, within a 1024x768 screen.
constexpr QSize kFileDialogSize(720, 460);

// A frame the window manager has finished: one that encloses the window. Before that a window
// measured from its half-made frame (still 1x1 where openbox first reparents it) gets sides below
// zero.
bool frameKnown(const QMargins& sides) {
  return !sides.isNull() && sides.left() >= 0 && sides.top() >= 0 && sides.right() >= 0 && sides.bottom() >= 0;
}

// Keeps a dialog where the wizard puts it: over the page, its frame below the page's header, so that
// the step it belongs to stays in sight, and within the screen. It is placed once it is shown, when
// its size is known; a window manager frames it only later, so it is placed again whenever its frame
// has changed, until the frame is known; a dialog that grows is moved back onto the screen.
class DialogPlacement : public QObject {
 public:
  DialogPlacement(QWidget* dialog, QWidget* page) : QObject(dialog), dialog_(dialog), page_(page) {
    dialog->installEventFilter(this);
    frameWatch_.setInterval(kFrameLookInterval);
    connect(&frameWatch_, &QTimer::timeout, this, [this] {
      if (frameMargins() != placedWith_) place();
      if (frameKnown(placedWith_) || ++looks_ >= kFrameLooks) frameWatch_.stop();
    });
  }

  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
        QTimer::singleShot(0, this, [this] { place(); });
        // Until a window manager has framed the dialog (where there is one).
        if (!framelessPlatform()) {
          looks_ = 0;
          frameWatch_.start();
        }
        break;
      case QEvent::WindowActivate:
      case QEvent::Resize:
      case QEvent::Move:
        if (!placed_) break;
        if (frameMargins() != placedWith_) {
          place();
        } else if (event->type() == QEvent::Resize) {
          moveFrameTo(dialog_->geometry().marginsAdded(countedFrame()).topLeft());
        }
        break;
      default:
        break;
    }
    return false;
  }

 private:
  // The frame as the window system has it now. A widget's own frameGeometry() is measured again only
  // when the window moves or is resized: it keeps a frame from before the window manager finished it
  // for as long as the window stays where it is.
  QMargins frameMargins() const {
    const QWindow* window = dialog_->windowHandle();
    return window != nullptr ? window->frameMargins() : QMargins();
  }
  // The frame the last placement counted: none while it was not known.
  QMargins countedFrame() const { return frameKnown(placedWith_) ? placedWith_ : QMargins(); }

  QRect withinScreen(QRect place) const {
    const QScreen* screen = page_ != nullptr ? page_->screen() : dialog_->screen();
    if (screen == nullptr) return place;
    const QRect room = screen->availableGeometry();
    place.moveLeft(std::clamp(place.left(), room.left(), std::max(room.left(), room.right() + 1 - place.width())));
    place.moveTop(std::clamp(place.top(), room.top(), std::max(room.top(), room.bottom() + 1 - place.height())));
    return place;
  }

  // Puts the frame's corner at `corner`, kept within the screen: the window itself goes inside the
  // counted frame (a widget's move() would count the frame the widget last measured).
  void moveFrameTo(const QPoint& corner) {
    const QMargins frame = countedFrame();
    const QRect outside = withinScreen(QRect(corner, dialog_->size().grownBy(frame)));
    dialog_->setGeometry(QRect(outside.topLeft() + QPoint(frame.left(), frame.top()), dialog_->size()));
  }

  // The frame's place: centred over the page, its top below the header.
  void place() {
    placed_ = true;
    placedWith_ = frameMargins();
    if (page_ == nullptr) return;
    const auto* header = page_->findChild<QLabel*>("lblHeader");
    const int top = header != nullptr ? header->mapToGlobal(QPoint(0, header->height())).y() + kHeaderGap
                                      : page_->geometry().top();
    const int width = dialog_->size().grownBy(countedFrame()).width();
    moveFrameTo(QPoint(page_->geometry().center().x() - width / 2, top));
  }

  QWidget* dialog_;
  QPointer<QWidget> page_;
  bool placed_ = false;
  QMargins placedWith_;  // the frame the window system had at the last placement
  QTimer frameWatch_;
  int looks_ = 0;
};

// A dialog over `page` (or over no page): placed as above; where no window frame sets it apart from
// the page, its own background does.
void placeBelowHeader(QWidget* dialog, QWidget* page) {
  if (framelessPlatform()) {
    dialog->setBackgroundRole(QPalette::Base);
    dialog->setAutoFillBackground(true);
  }
  new DialogPlacement(dialog, page);
}

// Without a window frame the box's title would show nowhere: it heads the box's text instead.
void showTitleInside(QMessageBox& box) {
  if (!framelessPlatform()) return;
  box.setInformativeText(box.text());
  box.setText("<b>" + box.windowTitle().toHtmlEscaped() + "</b>");
  box.setTextFormat(Qt::RichText);
}

}  // namespace

QString nameFilter(const std::string& filter) {
  const QString whole = QString::fromStdString(filter);
  const auto bar = whole.indexOf('|');
  if (bar < 0) return whole.trimmed();
  const QString description = whole.left(bar).trimmed();
  const QString pattern = whole.mid(bar + 1).trimmed();
  if (description.endsWith("(" + pattern + ")")) return description;
  return description + " (" + pattern + ")";
}

bool QtDialogs::askYesNo(const std::string& title, const std::string& question) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title), QString::fromStdString(question),
                  QMessageBox::Yes | QMessageBox::No, activePage());
  showTitleInside(box);
  box.setDefaultButton(QMessageBox::Yes);
  placeBelowHeader(&box, activePage());
  return box.exec() == QMessageBox::Yes;
}

void QtDialogs::tell(const std::string& title, const std::string& text) {
  QString shown = QString::fromStdString(text);
  shown.replace("\r\n", "\n");
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title), shown, QMessageBox::Ok, activePage());
  showTitleInside(box);
  placeBelowHeader(&box, activePage());
  box.exec();
}

std::string QtDialogs::pickFile(const std::string& filter, const std::string& initialFolder) {
  // The Qt dialog, not the desktop's, so that it looks and behaves the same everywhere; a typed name
  // that does not exist is returned as well.
  QFileDialog dialog(activePage(), QString(), QString::fromStdString(initialFolder), nameFilter(filter));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::ReadOnly);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.resize(kFileDialogSize);
  // Where Qt keeps the windows itself (VNC, the frame buffer), a completion list still open when the
  // dialog goes stays in Qt's list of windows, deleted, and the next repaint reads it: Qt crashes, or
  // the page is left without an active window. The name box completes in place there, with no list.
  if (framelessPlatform()) {
    if (auto* nameBox = dialog.findChild<QLineEdit*>("fileNameEdit"); nameBox != nullptr && nameBox->completer() != nullptr)
      nameBox->completer()->setCompletionMode(QCompleter::InlineCompletion);
  }
  placeBelowHeader(&dialog, activePage());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

std::string QtDialogs::pickFolder(const std::string& title) {
  FolderPicker picker(QString::fromStdString(title), activePage());
  placeBelowHeader(&picker, activePage());
  picker.exec();
  return picker.pickedPath().toStdString();
}

void QtDialogs::beep() { QApplication::beep(); }

}  // namespace wizard::qt
