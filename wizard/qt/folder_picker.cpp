/*
 * Builds the modal folder picker: a drive list filled from the mounted, ready volumes, a label
 * showing the open folder, and a list of its subfolders. Activating a list entry, by double click
 * or by Enter through the event filter, goes through openFolderAt. That call refuses folders that
 * cannot be read and otherwise refills the list with fillFolders; choosing a drive does the same
 * with its root. The folder held in folder_ is the one piece of state these parts share, and it is
 * what Ok hands back.
 */
#include "wizard/qt/folder_picker.h"

#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStorageInfo>
#include <QVBoxLayout>

namespace wizard::qt {
namespace {

constexpr const char* kParentEntry = "..";

// The mount point whose folder holds `folder`: the longest root that starts it.
int driveOf(const QComboBox* drives, const QString& folder) {
  // The longest matching root wins, so with roots "/" and "/home/" the folder "/home/me" picks
  // "/home/". When no root matches the result is -1, which leaves the combo box with no entry
  // selected.
  int best = -1, bestLength = -1;
  for (int i = 0; i < drives->count(); ++i) {
    QString root = drives->itemText(i);
    // Appending a slash to both sides keeps "/home" from matching "/homework" and lets a folder
    // equal to a root match it, as "/mnt/usb" against the root "/mnt/usb/".
    if (!root.endsWith('/')) root += '/';
    if ((folder + '/').startsWith(root) && root.size() > bestLength) best = i, bestLength = static_cast<int>(root.size());
  }
  return best;
}

}  // namespace

FolderPicker::FolderPicker(const QString& title, QWidget* parent) : QDialog(parent) {
  setObjectName("frmPath");
  setWindowTitle("Select a path");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  frame_ = new QGroupBox(title, this);
  frame_->setObjectName("fraPath");
  layout->addWidget(frame_);
  auto* inner = new QVBoxLayout(frame_);
  inner->addWidget(new QLabel("Drive", frame_));
  drives_ = new QComboBox(frame_);
  drives_->setObjectName("dlbPath");
  QStringList roots;
  for (const auto& volume : QStorageInfo::mountedVolumes())
    if (volume.isValid() && volume.isReady()) roots << volume.rootPath();
  roots.removeDuplicates();
  roots.sort(Qt::CaseInsensitive);
  drives_->addItems(roots);
  inner->addWidget(drives_);
  inner->addWidget(new QLabel("Path", frame_));
  // The open folder, which Ok hands back; a deep one shows its end, so the picker keeps its width.
  openLabel_ = new PathLabel(frame_);
  openLabel_->setObjectName("lblOpenFolder");
  inner->addWidget(openLabel_);
  folders_ = new QListWidget(frame_);
  folders_->setObjectName("dirlbPath");
  folders_->setMinimumSize(320, 240);
  inner->addWidget(folders_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = new QPushButton("Ok", this);
  ok->setObjectName("cmdAction1");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cmdAction0");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(folders_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    const QString name = item->text();
    // The parent entry becomes an absolute path that openFolderAt cleans, so "/a/b/.." opens "/a";
    // any other name is taken relative to the open folder.
    openFolderAt(name == kParentEntry ? QDir(folder_).absoluteFilePath("..") : QDir(folder_).filePath(name));
  });

  // Enter opens the highlighted folder and goes no further: it does not also press Ok.
  folders_->installEventFilter(this);

  folder_ = QDir::currentPath();
  fillFolders();
  drives_->setCurrentIndex(driveOf(drives_, folder_));
  // activated, unlike currentIndexChanged, fires only on a person's choice, so the setCurrentIndex
  // calls here and in driveChosen do not reopen a folder.
  connect(drives_, &QComboBox::activated, this, &FolderPicker::driveChosen);
}

bool FolderPicker::openFolderAt(const QString& folder) {
  // Cleaning the absolute path drops "." and ".." parts and a trailing slash, so driveOf and
  // isRoot see a plain path.
  const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
  // On refusal neither folder_ nor the list changes, so a caller can put its own state back.
  if (!QDir(clean).isReadable()) return false;
  folder_ = clean;
  fillFolders();
  return true;
}

bool FolderPicker::eventFilter(QObject* watched, QEvent* event) {
  // Events for other objects go to the base class; only key presses on the folder list are handled
  // here.
  if (watched != folders_ || event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  // Other keys, and Enter with no current item, return false so the list handles them as usual.
  if ((key != Qt::Key_Return && key != Qt::Key_Enter) || folders_->currentItem() == nullptr) return false;
  // Emitting itemActivated runs the same handler as a double click, and returning true consumes
  // the key so it does not reach the default Ok button.
  emit folders_->itemActivated(folders_->currentItem());
  return true;
}

void FolderPicker::driveChosen(int index) {
  // A drive that cannot be read puts the list back on the drive of the folder it shows.
  if (!openFolderAt(drives_->itemText(index))) drives_->setCurrentIndex(driveOf(drives_, folder_));
}

void FolderPicker::fillFolders() {
  folders_->clear();
  // A root gets no parent entry, since ".." there leads to the same folder.
  if (!QDir(folder_).isRoot()) folders_->addItem(kParentEntry);
  // Only subfolders are listed, sorted by name regardless of case; a folder with none shows just
  // the parent entry.
  const auto names = QDir(folder_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  folders_->addItems(names);
  openLabel_->setPath(folder_);
}

}  // namespace wizard::qt
