#pragma once

#include "wizard/settings_model.h"
#include "wizard/wizard_dialogs.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The wizard's frame: its pages and their order for each server, what every page's frame shows, the
// status line, and the session that holds the one settings object and moves from page to page.
namespace wizard {

enum class PageId {
  ServerChoice,     // frmStep1_1
  RaidenFiles,      // frmStep1_2_1
  G6Files,          // frmStep1_2_2
  SiteInformation,  // frmStep2_1
  Sitebot,          // frmStep2_2
  ScriptOptions,    // frmStep2_3
  ServerPaths,      // frmStep2_4
  Apply,            // frmStep3_1
};

// The roles of the buttons under a page, by their index.
enum ButtonRole { kCancel = 0, kBack = 1, kNext = 2, kAdd = 3, kDelete = 4 };

// The wizard's caption, first in every page window's title.
inline constexpr std::string_view kWindowCaption = "Brenvik Step-by-Step Configuration Tool";
// The Brenvik releases the written files are meant for.
inline constexpr std::string_view kCheckerVersion = "v2.1.935+";
inline constexpr int kWizardMajor = 1, kWizardMinor = 1, kWizardRevision = 2;

struct PageButton {
  int index;                // the button's index (the start page carries Next at index 1)
  std::string_view caption;
};

struct PageFrame {
  PageId page;
  std::string_view formName;      // the page's name, also the Qt window's object name
  std::string_view header;        // lblHeader
  std::string_view frameCaption;  // the frame around the page's own controls
  std::span<const PageButton> buttons;
  bool nextEnabledAtOpen;         // Next (Finish) when the page opens
  int defaultButton;              // pressed by Enter
  int escapeButton;               // pressed by Escape; -1 for none
};

const PageFrame& pageFrame(PageId page);

// The page after and before `page` for the chosen server (`SelectedFTPD`); `page` itself at either end.
PageId nextPage(PageId page, int selectedFtpd);
PageId previousPage(PageId page, int selectedFtpd);

// A page window's title: the wizard's caption and the step, "Brenvik Step-by-Step Configuration Tool -
// STEP 2 - Script Configuration (Site Information)", so that a window list or a viewer without window
// frames tells which page is open.
std::string windowTitle(PageId page);

// "Version 1.1.2 for Brenvik v2.1.935+": every page writes it into its status line when it loads.
std::string versionLine();

// Where the page windows live: the Qt wizard builds and shows them; tests record the moves.
class PageHost {
 public:
  virtual ~PageHost() = default;
  virtual void closePage() = 0;             // closes and unloads the page that is open
  virtual void openPage(PageId page) = 0;   // builds the page afresh and shows it; its load runs
};

// The wizard's program-wide state: the one settings object, the open page, the dialogs, the folder
// the wizard's program lives in, and the writer that Finish runs.
class WizardSession {
 public:
  // Writes the configuration; false, with what failed in `failure`, when it could not.
  using Writer = std::function<bool(const ScriptSettings&, std::string& failure)>;

  // `programFolder` is the folder of the wizard's program file (the script folder); `writer` is what
  // Finish runs, the configuration writer unless a test gives another.
  WizardSession(WizardDialogs& dialogs, std::string programFolder, Writer writer = {});

  void setHost(PageHost* host) { host_ = host; }
  // Opens the start page.
  void start();

  // Closes the open page, then opens `next`.
  void showStep(PageId next);
  // The Cancel question; on Yes the settings are dropped and the wizard ends without writing.
  void confirmExit();
  // The open page's window was closed by the window system: the wizard ends, nothing is written.
  void windowClosed();
  // A successful Finish: the apply page closes and the wizard ends.
  void finished();

  bool ended() const { return ended_; }
  PageId currentPage() const { return current_; }
  void setEndHandler(std::function<void()> handler) { onEnd_ = std::move(handler); }

  std::optional<ScriptSettings>& script() { return script_; }
  // The settings object; every page after the start page has one.
  ScriptSettings& settings();
  bool hasSettings() const { return script_.has_value(); }

  WizardDialogs& dialogs() { return dialogs_; }
  const std::string& programFolder() const { return programFolder_; }
  bool apply(std::string& failure) { return writer_(settings(), failure); }

 private:
  void end();

  WizardDialogs& dialogs_;
  std::string programFolder_;
  Writer writer_;
  PageHost* host_ = nullptr;
  std::optional<ScriptSettings> script_;
  PageId current_ = PageId::ServerChoice;
  bool ended_ = false;
  std::function<void()> onEnd_;
};

}  // namespace wizard
