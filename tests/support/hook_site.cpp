/*
 * Builds the hook sites on top of a Tolmar site by installing the hooks and adding sections and
 * Tolmar.ini keys, and offers ways to run a hook and to read or change its databases directly.
 * CheckingHookSite also installs Brenvik and adds a level-1 caller standing in ftp/iso.
 */
#include "tests/support/hook_site.h"

#include "tests/support/brenvik_site.h"

#include <filesystem>
#include <stdexcept>

namespace testsite {

HookSite::HookSite() {
  for (const char* hook : {"Corvek", "Pelvane", "Sundrel", "Mirrat"}) installProgram(hook);
  for (const char* folder : {"tools/pre", "ftp/pre", "ftp/nodupe"}) makeFolder(folder);
  // Raised to 4 so that the two sections added here as Path3 and Path4 are counted.
  setting("PATHS", "nbPaths", "4");
  setting("PATHS", "Path3", path("ftp/pre") + "|/pre|PRE|3|1|1");
  setting("PATHS", "Path4", path("ftp/nodupe") + "|/nodupe|NODUPE|3|0|0");
  setting("TOLMARNEWDIR", "bannedGroups", "BADGRP,XYZ");
  setting("TOLMARNEWDIR", "bannedLanguages", "GERMAN,DUTCH");
  setting("TOLMARNEWDIR", "dupecheckDir", "1");
}

ProgramRun HookSite::runHook(const std::string& hook, const std::vector<std::string>& arguments) const {
  return run(hook, arguments, "tolmar");
}

std::string HookSite::ask(const std::string& hook, const std::vector<std::string>& fields,
                          const std::string& eventId) const {
  std::string replyName = "ask-" + hook;
  // Removing any old reply first means an empty result shows that this run wrote none, not that a
  // leftover was read.
  std::filesystem::remove(path("raiden/Output/" + replyName + "." + eventId));
  lastHookRun_ = runHook(hook, {serverLine(fields)});
  return reply(replyName, eventId);
}

std::vector<std::string> HookSite::rows(const std::string& sql, const std::string& database) const {
  platform::Database db = this->database(database);
  auto result = db.query(sql);
  // A failed query throws with the database's error, so a test never mistakes it for an empty
  // result.
  if (!result) throw std::runtime_error(db.lastError());
  std::vector<std::string> lines;
  for (const auto& row : *result) {
    std::string line;
    // Values are joined with "|" and nulls read NULL: a row of "a", null and "3" gives a|NULL|3.
    for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + row[i].value_or("NULL");
    lines.push_back(line);
  }
  return lines;
}

void HookSite::execute(const std::string& sql, const std::vector<platform::DbValue>& params,
                       const std::string& database) const {
  if (!this->database(database).execute(sql, params)) throw std::runtime_error("cannot run " + sql);
}

CheckingHookSite::CheckingHookSite() {
  installBrenvikBeside(*this);
  // Five paths now, since Path5 adds ftp/iso.
  setting("PATHS", "nbPaths", "5");
  setting("PATHS", "Path5", path("ftp/iso") + "|/iso|ISO|3|1|0");
  nuker.user = "nuker";
  nuker.group = "Nukers";
  nuker.level = "1";
  nuker.currentDir = path("ftp/iso");
}

}  // namespace testsite
