#pragma once

// A wizard session for page tests: scripted dialogs, a recording page host and a settings object
// for the chosen server, with the wizard installed in /opt/site/bin.
#include "wizard/fake_controls.h"
#include "wizard/wizard_navigation.h"

#include <gtest/gtest.h>

namespace wizard::fake {

struct PageTest : ::testing::Test {
  Dialogs dialogs;
  Host host;
  WizardSession session{dialogs, "/opt/site/bin", [](const ScriptSettings&, std::string&) { return true; }};
  Button next;
  Status status;

  explicit PageTest(int server = kRaidenFtpd) {
    session.setHost(&host);
    newScriptSettings(session.script());
    session.settings().setNumber("SelectedFTPD", server);
  }
  ScriptSettings& settings() { return session.settings(); }
  // The page the last move opened; the page itself when nothing moved.
  PageId shown(PageId stayed) const { return host.opened.empty() ? stayed : host.opened.back(); }
};

}  // namespace wizard::fake
