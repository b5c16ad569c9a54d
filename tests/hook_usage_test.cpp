// The four hooks started without arguments print their usage text.

#include "tests/support/hook_site.h"

#include <gtest/gtest.h>

namespace {

TEST(HookUsage, EachHookShowsItsRegistrationLine) {
  testsite::HookSite site;
  struct Case {
    std::string hook, scheme, fields;
  } cases[] = {
      {"Corvek", "ask://", "\"%S\"|\"%g\"|\"%m\"|\"%@\""},
      {"Pelvane", "ask://", "\"%S\"|\"%g\"|\"%m\"|\"%=\"|\".%+\"|\"%@\""},
      {"Sundrel", "file://", "\"%S\"|\"%g\"|\"%m\"|\"%@\""},
      {"Mirrat", "ask://", "\"%S\"|\"%g\"|\"%m\"|\"%=\"|\".%+\"|\"%@\"|\"%M\"|\"%E\""},
  };
  for (const auto& c : cases) {
    auto run = site.runHook(c.hook, {});
    EXPECT_EQ(run.exitCode, 0) << c.hook;
    // The usage text exits with 0. Apart from the registration line, the text is the same for all
    // four hooks.
    EXPECT_EQ(run.out, "Tolmar v1.0.315\n"
                       "Tolmar extension for RaidenFTPD 2.2.686+\n"
                       "Update at https://tolmar.invalid/\n"
                       "\n"
                       "- RaidenFTPD:\n"
                       "   " + c.hook + "=" + c.scheme + site.path("bin/" + c.hook) + " " + c.fields + "\n"
                       "\n"
                       "Thanks to all the friends who help me out with this proggy :)\n"
                       "\n"
                       "             [ Quarnel ]\n")
        << c.hook;
    // Tolmar.ini holds every key the hooks read.
    EXPECT_EQ(run.err, "") << c.hook;
  }
}

}  // namespace
