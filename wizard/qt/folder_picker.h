#pragma once

#include "wizard/qt/qt_controls.h"

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QString>

// The folder picker "Select a path": a drive list (the mounted file systems) and a folder list that
// is opened folder by folder. Ok hands back the folder the list has open, not an entry merely
// highlighted below it; Cancel or closing the window hands back nothing.
namespace wizard::qt {

class FolderPicker : public QDialog {
 public:
  // `title` is the caption of the picker's frame; the lists start at the current folder.
  explicit FolderPicker(const QString& title, QWidget* parent = nullptr);

  // The folder the list has open.
  const QString& openFolder() const { return folder_; }
  // Opens `folder` in the list (a folder that cannot be read leaves the list where it was).
  bool openFolderAt(const QString& folder);
  // The chosen folder after Ok, empty otherwise.
  QString pickedPath() const { return result() == Accepted ? folder_ : QString(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fillFolders();
  void driveChosen(int index);

  QGroupBox* frame_;
  QComboBox* drives_;
  QListWidget* folders_;
  PathLabel* openLabel_;
  QString folder_;
};

}  // namespace wizard::qt
