#pragma once

#include "platform/archive_tester.h"
#include "platform/message_sink.h"
#include "site_frame/site_run.h"
#include "tests/support/temporary_folder.h"

#include <string>
#include <vector>

namespace testsite {

// One Tolmar handler called directly: the caller alice (level 0, event 4711) in the folder here/ of a
// temporary folder, reply files in Output/, message boxes collected, the program folder bin/.
class HandlerRun : public TemporaryFolder {
 public:
  HandlerRun();

  // A run of the command text; `config` as the handler reads it.
  tolmar::SiteRun run(const std::string& commandText, const tolmar::SiteConfig& config);
  // The reply file of the event ("site-ZIPCHK"), empty when there is none.
  std::string reply(const std::string& replyName) const { return read("Output/" + replyName + ".4711"); }
  bool hasReply(const std::string& replyName) const { return exists("Output/" + replyName + ".4711"); }

  platform::CollectingMessageSink messages;
  tolmar::Services services;  // messages and programFolder set; tests add fakes
};

// An archive tester that gives every archive the same result and keeps the paths it was asked about.
class FixedArchiveTester : public platform::ArchiveTester {
 public:
  explicit FixedArchiveTester(int result) : result(result) {}
  int test(const std::string& path) override {
    tested.push_back(path);
    return result;
  }
  int result;
  std::vector<std::string> tested;
};

}  // namespace testsite
