/*
 * Serves both server files pages with one class: a constant row table per page gives each path box
 * its setting, dialog filter and required ending. The constructor pairs that table with the given
 * boxes by position. load shows the stored paths, browse fills a box from the file-open dialog,
 * checkFiles enables Next only while every box ends as its row requires, and store copies every
 * box into its setting.
 */
#include "wizard/server_files_page.h"

#include "platform/text_helpers.h"

#include <stdexcept>

namespace wizard {
namespace {

constexpr ServerFileRow kRaidenRows[] = {
    {"RaidenFTPD.INI", "txtPathINI", "cmdBrowseINI", "PathINI",
     "RaidenFTPD Configuration File | raidenftpd.ini", "raidenftpd.ini"},
    {"your .FTPD server file", "txtPathFTPD", "cmdBrowseFTPD", "RaidenFTPDFilePath",
     "RaidenFTPD Server File (*.ftpd) | *.ftpd", ".ftpd"},
    {"your .USER user file", "txtPathUSER", "cmdBrowseUSER", "RaidenUserFilePath",
     "RaidenFTPD Users File (*.user) | *.user", ".user"},
};
constexpr ServerFileRow kG6Rows[] = {
    {"ftpsvr.ini", "txtPathINI", "cmdBrowseINI", "PathINI", "BPFTPD Configuration File | ftpsrv.ini", "ftpsrv.ini"},
    {"wscript.exe", "txtPathWScript", "cmdBrowseWScript", "PathWScript", "WScript executable | wscript.exe",
     "wscript.exe"},
};

}  // namespace

std::span<const ServerFileRow> serverFileRows(PageId page) {
  if (page == PageId::RaidenFiles) return kRaidenRows;
  if (page == PageId::G6Files) return kG6Rows;
  // Any other page throws, and the constructor passes the exception on through its initialiser of
  // rows_.
  throw std::invalid_argument("not a server files page");
}

bool pathHasEnding(std::string_view path, std::string_view ending) {
  // A path shorter than the ending cannot end with it. Otherwise only the tail is compared, both
  // sides lower-cased: ".../RaidenFTPD.INI" has the tail "raidenftpd.ini".
  if (path.size() < ending.size()) return false;
  return platform::lowerCase(std::string(path.substr(path.size() - ending.size()))) ==
         platform::lowerCase(std::string(ending));
}

ServerFilesPage::ServerFilesPage(WizardSession& session, PageId page, std::vector<TextControl*> paths,
                                 ButtonControl& next, StatusLine& status)
    : WizardPage(session, page, next, status), rows_(serverFileRows(page)), paths_(std::move(paths)) {
  // Later loops index rows_ and paths_ with the same row number, so both must have the same size.
  if (paths_.size() != rows_.size()) throw std::invalid_argument("one path box per row");
}

void ServerFilesPage::load() {
  // The script folder is the wizard's own: every program of the system is installed beside it.
  settings().setText("ScriptPath", session_.programFolder());
  // Next starts disabled, and only checkFiles enables it. It runs once for each stored path, so
  // once the last stored path is shown, every row has been judged.
  next_.setEnabled(false);
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    const auto stored = settings().text(rows_[row].setting);
    if (stored.empty()) continue;
    paths_[row]->setText(stored);
    checkFiles();
  }
  writeVersionLine();
}

void ServerFilesPage::browse(std::size_t row) {
  if (row >= rows_.size()) return;
  const auto picked = session_.dialogs().pickFile(std::string(rows_[row].filter), session_.programFolder());
  // An empty result leaves the box, and Next, as they were.
  if (picked.empty()) return;
  paths_[row]->setText(picked);
  checkFiles();
}

void ServerFilesPage::checkFiles() {
  bool allPass = true;
  for (std::size_t row = 0; row < rows_.size(); ++row)
    allPass = allPass && pathHasEnding(paths_[row]->text(), rows_[row].requiredEnding);
  next_.setEnabled(allPass);
}

bool ServerFilesPage::store() {
  for (std::size_t row = 0; row < rows_.size(); ++row) settings().setText(rows_[row].setting, paths_[row]->text());
  return true;
}

}  // namespace wizard
