#pragma once

#include "wizard/page_controls.h"
#include "wizard/wizard_navigation.h"

// What every page shares: Cancel asks the exit question, Back moves to the page before without
// storing, Next stores the page and moves on, and the load ends by writing the version line.
namespace wizard {

class WizardPage {
 public:
  WizardPage(WizardSession& session, PageId page, ButtonControl& next, StatusLine& status)
      : session_(session), page_(page), next_(next), status_(status) {}
  virtual ~WizardPage() = default;
  WizardPage(const WizardPage&) = delete;
  WizardPage& operator=(const WizardPage&) = delete;

  PageId page() const { return page_; }
  // Fills the controls from the settings object.
  virtual void load() = 0;
  // A click of the page's button `index` (0 Cancel, 1 Back, 2 Next; a page may add more). The page
  // may be closed when this returns.
  virtual void action(int index);

 protected:
  // Stores the page's controls into the settings; false keeps the page open (the beep sounds), for
  // a number box whose text is no number of its setting's range.
  virtual bool store() { return true; }
  virtual void back();
  void next();

  ScriptSettings& settings() { return session_.settings(); }
  int selectedFtpd() { return static_cast<int>(settings().number("SelectedFTPD")); }
  void writeVersionLine() { status_.setMessage(versionLine()); }

  WizardSession& session_;
  const PageId page_;
  ButtonControl& next_;
  StatusLine& status_;
};

// A switch setting as a check box shows it, and the 1 or 0 a check box stores.
inline bool switchOn(const ScriptSettings& settings, std::string_view name) { return settings.number(name) != 0; }
inline int switchValue(bool checked) { return checked ? 1 : 0; }

}  // namespace wizard
