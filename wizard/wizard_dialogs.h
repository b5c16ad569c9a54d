#pragma once

#include <string>

// Everything of the wizard that waits on the administrator outside a page: the message boxes, the
// file-open dialog, the folder picker and the beep. The program gives Qt's dialogs; tests give
// scripted answers, so no test ever waits on a window.
namespace wizard {

class WizardDialogs {
 public:
  virtual ~WizardDialogs() = default;
  // A Yes/No question without icon, Yes the default; true for Yes.
  virtual bool askYesNo(const std::string& title, const std::string& question) = 0;
  // A message with only an OK button and no icon; returns when it is closed.
  virtual void tell(const std::string& title, const std::string& text) = 0;
  // The file-open dialog for one file: `filter` is "description | pattern", `initialFolder` where it
  // starts. Returns the chosen file's full path, empty when nothing was chosen.
  virtual std::string pickFile(const std::string& filter, const std::string& initialFolder) = 0;
  // The folder picker, its frame captioned `title`. Returns the opened folder after Ok, empty otherwise.
  virtual std::string pickFolder(const std::string& title) = 0;
  // The system beep of a refused key.
  virtual void beep() = 0;
};

}  // namespace wizard
