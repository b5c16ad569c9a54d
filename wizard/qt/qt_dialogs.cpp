#include "wizard/qt/qt_dialogs.h"

#include "wizard/qt/folder_picker.h"
#include "wizard/qt/qt_controls.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace wizard::qt {
namespace {

QWidget* activePage() { return QApplication::activeWindow(); }

// The room left between a page's header and a dialog over it.
constexpr int kHeaderGap = 8;
// The file dialog's size: its whole tool row and a few columns of names, within a 1024x768 screen.
constexpr QSize kFileDialogSize(720, 460);

// A dialog opens over the page below the page's header, so that the step it belongs to stays in sight,
// and within the screen. It is moved once it is shown, when its size is known. Where no window frame
// sets it apart from the page, its own background does.
void placeBelowHeader(QWidget* dialog, QWidget* page) {
  if (framelessPlatform()) {
    dialog->setBackgroundRole(QPalette::Base);
    dialog->setAutoFillBackground(true);
  }
  if (page == nullptr) return;
  QTimer::singleShot(0, dialog, [dialog, page = QPointer<QWidget>(page)] {
    if (page == nullptr) return;
    const auto* header = page->findChild<QLabel*>("lblHeader");
    const int top = header != nullptr ? header->mapToGlobal(QPoint(0, header->height())).y() + kHeaderGap
                                      : page->geometry().top();
    QRect place(QPoint(page->geometry().center().x() - dialog->frameGeometry().width() / 2, top),
                dialog->frameGeometry().size());
    if (const QScreen* screen = page->screen()) {
      const QRect room = screen->availableGeometry();
      place.moveLeft(std::clamp(place.left(), room.left(), std::max(room.left(), room.right() + 1 - place.width())));
      place.moveTop(std::clamp(place.top(), room.top(), std::max(room.top(), room.bottom() + 1 - place.height())));
    }
    dialog->move(place.topLeft());
  });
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
