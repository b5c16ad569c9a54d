#pragma once

#include "wizard/wizard_page.h"

#include <span>
#include <string_view>
#include <vector>

// The server files pages: raidenftpd.ini, the .ftpd and the .user file for RaidenFTPD; ftpsrv.ini
// and wscript.exe for G6 FTP Server. Every path is picked with the file-open dialog (the boxes take
// no typing); Next is enabled while every row's path ends as the row requires.
namespace wizard {

struct ServerFileRow {
  std::string_view label;
  std::string_view textBox;         // control name
  std::string_view browseButton;    // control name
  std::string_view setting;
  std::string_view filter;          // "description | pattern" for the file-open dialog
  std::string_view requiredEnding;  // compared with the path's end in lower case
};

// The rows of frmStep1_2_1 (RaidenFiles) or frmStep1_2_2 (G6Files), in their order on the page.
std::span<const ServerFileRow> serverFileRows(PageId page);

// A row passes when its path ends in the required text, letter case aside.
bool pathHasEnding(std::string_view path, std::string_view ending);

class ServerFilesPage : public WizardPage {
 public:
  // `paths` holds one text box per row of `serverFileRows(page)`, in order.
  ServerFilesPage(WizardSession& session, PageId page, std::vector<TextControl*> paths, ButtonControl& next,
                  StatusLine& status);
  void load() override;
  // Click of the browse button of row `row` (from 0).
  void browse(std::size_t row);
  // Change of a path box: enables Next while every row passes and disables it again when one fails,
  // so Next never stores a path of the wrong kind.
  void checkFiles();

 protected:
  bool store() override;

 private:
  std::span<const ServerFileRow> rows_;
  std::vector<TextControl*> paths_;
};

}  // namespace wizard
