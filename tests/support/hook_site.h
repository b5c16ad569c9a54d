#pragma once

#include "platform/database.h"
#include "tests/support/tolmar_site.h"

#include <string>
#include <vector>

namespace testsite {

// A Tolmar site (tolmar_site.h) with the four event hooks installed beside Tolmar, reading the same
// bin/Tolmar.ini (with the [TOLMARNEWDIR] keys only the hooks read: banned groups BADGRP and XYZ,
// banned languages GERMAN and DUTCH), the folder of pre info files tools/pre/, and two more sections:
// ftp/pre (PRE, a pre section, Path3) and ftp/nodupe (NODUPE, dupe check off, Path4). The hooks run with tolmar/ as current folder, where they find the
// databases and msg.dat.
class HookSite : public TolmarSite {
 public:
  HookSite();

  // Runs a hook with the argument vector, in tolmar/.
  ProgramRun runHook(const std::string& hook, const std::vector<std::string>& arguments) const;
  // Runs a hook on the server's line (fields quoted and joined by "|") and returns the text of its
  // reply file raiden/Output/<replyName>.<eventId> (removed first; empty when none was written).
  std::string ask(const std::string& hook, const std::vector<std::string>& fields, const std::string& eventId) const;
  const ProgramRun& lastHookRun() const { return lastHookRun_; }

  // The rows of a query on a database of tolmar/ ("Tolmar.mdb", "dupeDB.mdb"), values joined by "|".
  std::vector<std::string> rows(const std::string& sql, const std::string& database = "Tolmar.mdb") const;
  // Runs a statement on a database of tolmar/.
  void execute(const std::string& sql, const std::vector<platform::DbValue>& params = {},
               const std::string& database = "Tolmar.mdb") const;

 private:
  mutable ProgramRun lastHookRun_;
};

// A hook site with Brenvik installed beside the hooks (brenvik_site.h): ftp/iso is a section of all of
// them (Tolmar's Path5), and `nuker` (level 1) stands in it.
class CheckingHookSite : public HookSite {
 public:
  CheckingHookSite();

  SiteCaller nuker;
};

}  // namespace testsite
