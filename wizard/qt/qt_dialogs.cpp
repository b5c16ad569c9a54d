#include "wizard/qt/qt_dialogs.h"

#include "wizard/qt/folder_picker.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace wizard::qt {
namespace {

QWidget* activePage() { return QApplication::activeWindow(); }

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
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

void QtDialogs::tell(const std::string& title, const std::string& text) {
  QString shown = QString::fromStdString(text);
  shown.replace("\r\n", "\n");
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title), shown, QMessageBox::Ok, activePage());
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
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

std::string QtDialogs::pickFolder(const std::string& title) {
  FolderPicker picker(QString::fromStdString(title), activePage());
  picker.exec();
  return picker.pickedPath().toStdString();
}

void QtDialogs::beep() { QApplication::beep(); }

}  // namespace wizard::qt
