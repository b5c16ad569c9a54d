/*
 * Tests drive ScriptOptionsPage through fake controls and the session of PageTest: each test loads
 * the page, chooses options by name as a list click would, edits the fakes, then reads back the
 * settings, the beeps or the session's current page. Since choosing an option stores the one shown
 * before, choosing the same name a second time is how a test commits its edits. The catalogue test
 * checks optionCatalogue against settingTable with no page at all. The fake dialogs count beeps
 * and hand out queued folder answers, which the digit filter and browse tests read.
 */
#include "wizard/script_options_page.h"

#include "wizard/page_test_support.h"

#include <set>

namespace wizard {
namespace {

// Every fake is declared before `page`, and members are built in declaration order, so controls()
// hands the page fakes that already exist; moving `page` above them would give it references to
// fakes not yet built.
struct OptionsTest : fake::PageTest {
  fake::Choice list;
  std::array<fake::Label, kOptionLabelCount> labels;
  std::array<fake::Check, 3> checks;
  std::array<fake::Choice, 2> choices;
  std::array<fake::Text, 3> texts;
  fake::Button browse;
  ScriptOptionsPage page{session, controls(), next, status};

  OptionControls controls() {
    return {list,
            {&labels[0], &labels[1], &labels[2], &labels[3], &labels[4], &labels[5], &labels[6], &labels[7]},
            {&checks[0], &checks[1], &checks[2]},
            {&choices[0], &choices[1]},
            {&texts[0], &texts[1], &texts[2]},
            &browse};
  }
  // The fake of a slot, to read what the page showed.
  Control& slot(OptionSlot which) {
    // Maps a slot number onto the fakes in slot order: 0 to 2 are checks, 3 and 4 choices, 5 to 7
    // texts, anything higher the browse button; for example, slot 7 gives texts[7 - 5], which is
    // texts[2].
    const int i = static_cast<int>(which);
    if (i <= 2) return checks[i];
    if (i <= 4) return choices[i - 3];
    if (i <= 7) return texts[i - 5];
    return browse;
  }
};

// After load only the prompt label is visible, the list holds every catalogue name with nothing
// selected, and txt3 starts locked; Next with no option shown still moves on.
TEST_F(OptionsTest, LoadShowsThePromptAndTheListAlone) {
  page.load();
  EXPECT_EQ(list.entries(), optionNames());
  EXPECT_EQ(list.count(), 28);
  EXPECT_EQ(list.selectedPosition(), -1);
  EXPECT_TRUE(labels[0].isVisible());
  EXPECT_EQ(labels[0].text(), "Select an option in the list");
  for (int i = 1; i < kOptionLabelCount; ++i) EXPECT_FALSE(labels[i].isVisible());
  for (auto& check : checks) EXPECT_FALSE(check.isVisible());
  EXPECT_FALSE(browse.isVisible());
  EXPECT_TRUE(texts[2].isLocked());
  EXPECT_TRUE(next.isEnabled());
  page.action(kNext);  // nothing shown: nothing stored, on to the paths page
  EXPECT_EQ(session.currentPage(), PageId::ServerPaths);
}

// Every row except a browse row must name an existing setting, name it only once, and have a kind
// that fits the setting's type: Text or Path only for text settings, LongNumber for Signed32,
// Number for Signed16.
TEST(OptionsCatalogue, CoversEveryOptionSettingOnceWithAFittingKind) {
  std::set<std::string> fromCatalogue;
  for (const auto& row : optionCatalogue()) {
    if (row.kind == OptionValueKind::BrowseButton) continue;
    const auto* setting = findSetting(row.setting);
    ASSERT_NE(setting, nullptr) << row.setting;
    // insert reports false in `.second` when the name is already in the set, which is how a
    // duplicate row fails here.
    EXPECT_TRUE(fromCatalogue.insert(std::string(row.setting)).second) << row.setting;
    const bool textKind = row.kind == OptionValueKind::Text || row.kind == OptionValueKind::Path;
    EXPECT_EQ(setting->type == SettingType::Text, textKind) << row.setting;
    if (row.kind == OptionValueKind::LongNumber) { EXPECT_EQ(setting->type, SettingType::Signed32); }
    if (row.kind == OptionValueKind::Number) { EXPECT_EQ(setting->type, SettingType::Signed16); }
    // A caption that names a default names the setting's own.
    const auto at = row.caption.find("(default = ");
    if (at != std::string_view::npos) {
      // 11 is the length of "(default = ", so the substring starts just after it; for a caption
      // ending "(default = 10)" and a default of "10", it compares "10" with "10".
      EXPECT_EQ(row.caption.substr(at + 11, setting->defaultValue.size()), setting->defaultValue) << row.caption;
    }
  }
  // The options page sets every setting from AlertEnabled to ZIPListUserLevel but the IMDb host.
  std::set<std::string> expected;
  // `inside` turns on at AlertEnabled, and the loop breaks only after ZIPListUserLevel is
  // inserted, so both ends are included; the expected set depends on the order of settingTable.
  bool inside = false;
  for (const auto& setting : settingTable()) {
    if (setting.name == "AlertEnabled") inside = true;
    if (inside && setting.name != "IMDBHost") expected.insert(std::string(setting.name));
    if (setting.name == "ZIPListUserLevel") break;
  }
  EXPECT_EQ(fromCatalogue, expected);
  EXPECT_EQ(optionNames().size(), 28u);
}

// One pass over the whole catalogue: each option is shown with the defaults exactly as its rows say,
// then every control is changed and stored, and the settings hold the new values.
TEST_F(OptionsTest, EveryOptionShowsAndStoresItsSettings) {
  // Each option is chosen twice: the first choice shows it from the stored values, the test flips
  // every control, and the second choice of the same name stores those edits and shows the option
  // again.
  page.load();
  for (const auto& option : optionNames()) {
    SCOPED_TRACE(option);
    ASSERT_TRUE(page.chooseOption(option));
    const auto rows = optionRows(option);
    std::set<OptionSlot> used;
    // Because this is a constant true, the enabled check below expects every shown control to be
    // enabled, whatever its enabling rule.
    const bool mainOn = true;  // every switch but RecheckAfterComplete defaults on
    for (const auto& row : rows) {
      used.insert(row.slot);
      SCOPED_TRACE(std::string(row.setting));
      Control& shown = slot(row.slot);
      EXPECT_TRUE(shown.isVisible());
      if (row.slot != OptionSlot::Browse) {
        EXPECT_TRUE(labels[static_cast<int>(row.slot)].isVisible());
        EXPECT_EQ(labels[static_cast<int>(row.slot)].text(), row.caption);
      }
      EXPECT_EQ(shown.isEnabled(), row.enabling == OptionEnabling::Always || mainOn);
      const auto stored = row.setting.empty() ? std::string() : settings().text(row.setting);
      switch (row.kind) {
        case OptionValueKind::Switch:
          EXPECT_EQ(static_cast<fake::Check&>(shown).isChecked(), stored == "1");
          // The check is set to the opposite of its stored value, so a store can be told apart
          // from no store.
          static_cast<fake::Check&>(shown).setChecked(stored != "1");
          break;
        case OptionValueKind::LevelList:
        case OptionValueKind::FactorList:
        case OptionValueKind::TagTypeList: {
          auto& list = static_cast<fake::Choice&>(shown);
          EXPECT_EQ(list.entries(), listEntries(row.kind));
          EXPECT_EQ(list.selectedPosition(), settings().number(row.setting));
          // Moves the selection to 1 when it was at 0 and to 0 otherwise, so the stored number
          // differs from before.
          list.select(list.selectedPosition() == 0 ? 1 : 0);
          break;
        }
        case OptionValueKind::Number:
        case OptionValueKind::LongNumber:
        case OptionValueKind::Text:
        case OptionValueKind::Path: {
          auto& box = static_cast<fake::Text&>(shown);
          EXPECT_EQ(box.text(), stored);
          if (row.slot == OptionSlot::Text3) { EXPECT_EQ(box.isLocked(), row.kind == OptionValueKind::Path); }
          // A number box gets "0077", and the store must turn it into 77; a text box gets its old
          // text behind " new ", which also shows that leading blanks survive the store.
          box.setText(row.kind == OptionValueKind::Number || row.kind == OptionValueKind::LongNumber ? "0077"
                                                                                                      : " new " + stored);
          break;
        }
        case OptionValueKind::BrowseButton: break;
      }
    }
    // Slots the option does not use must stay hidden, and so must their labels; the browse slot
    // has no label to check.
    for (int i = 0; i <= static_cast<int>(OptionSlot::Browse); ++i) {
      const auto which = static_cast<OptionSlot>(i);
      if (!used.count(which)) { EXPECT_FALSE(slot(which).isVisible()) << "slot " << i; }
      if (!used.count(which) && which != OptionSlot::Browse) { EXPECT_FALSE(labels[i].isVisible()) << "label " << i; }
    }
    // Remember the defaults, store through the next choice, and compare.
    ScriptSettings before = settings();
    // Choosing the option that is already shown stores its controls before it is shown again.
    ASSERT_TRUE(page.chooseOption(option));
    for (const auto& row : rows) {
      if (row.kind == OptionValueKind::BrowseButton) continue;
      SCOPED_TRACE(std::string(row.setting));
      const auto old = before.text(row.setting);
      switch (row.kind) {
        case OptionValueKind::Switch: EXPECT_EQ(settings().text(row.setting), old == "1" ? "0" : "1"); break;
        case OptionValueKind::LevelList:
        case OptionValueKind::FactorList:
        // This mirrors the flip above: an old "0" became position 1, and any other position became
        // 0.
        case OptionValueKind::TagTypeList: EXPECT_EQ(settings().text(row.setting), old == "0" ? "1" : "0"); break;
        case OptionValueKind::Number:
        case OptionValueKind::LongNumber: EXPECT_EQ(settings().number(row.setting), 77); break;
        // Text and Path rows land here; each must hold the old text behind " new ".
        default: EXPECT_EQ(settings().text(row.setting), " new " + old); break;
      }
    }
  }
}

// With NukeEnabled at 0, only chk1 is enabled, yet the dependent controls still show their stored
// values. Ticking chk1 enables them again and unticking disables them, and a store with them
// disabled leaves their settings as they were.
TEST_F(OptionsTest, MainSwitchOffShowsDependentsDisabledButFilledAndStoresThemUnchanged) {
  settings().setNumber("NukeEnabled", 0);
  page.load();
  page.chooseOption("Nuke");
  for (const auto which : {OptionSlot::Check2, OptionSlot::Choice1, OptionSlot::Choice2, OptionSlot::Text1,
                           OptionSlot::Text2, OptionSlot::Text3})
    EXPECT_FALSE(slot(which).isEnabled()) << static_cast<int>(which);
  EXPECT_TRUE(checks[0].isEnabled());
  EXPECT_EQ(choices[1].selectedPosition(), 10);
  EXPECT_EQ(choices[1].count(), 11);
  EXPECT_EQ(texts[2].text(), "25000000");
  EXPECT_FALSE(texts[2].isLocked());
  checks[0].setChecked(true);
  page.check1Clicked();
  EXPECT_TRUE(texts[2].isEnabled());
  EXPECT_TRUE(choices[1].isEnabled());
  checks[0].setChecked(false);
  page.check1Clicked();
  EXPECT_FALSE(checks[1].isEnabled());
  ScriptSettings before = settings();
  page.chooseOption("Nuke");
  EXPECT_EQ(settings().number("NukeMaxFactor"), before.number("NukeMaxFactor"));
  EXPECT_EQ(settings().number("NukeEmptyDirBytes"), 25000000);
}

// New Day's txt1 stays disabled while both daily switches are off, and it is enabled when either
// chk1 or chk2 is ticked.
TEST_F(OptionsTest, NewDayFormatFollowsEitherDailyBox) {
  settings().setNumber("DailyRIPEnabled", 0);
  settings().setNumber("DailyMP3Enabled", 0);
  page.load();
  page.chooseOption("New Day");
  EXPECT_FALSE(texts[0].isEnabled());
  checks[1].setChecked(true);
  page.check2Clicked();
  EXPECT_TRUE(texts[0].isEnabled());
  checks[1].setChecked(false);
  page.check2Clicked();
  checks[0].setChecked(true);
  page.check1Clicked();
  EXPECT_TRUE(texts[0].isEnabled());
}

// Wipe's disabled chk2 and txt3 come back enabled under New Day and Cleanup, so the enabling is
// worked out again for each option shown; under Cleanup, chk1 governs nothing.
TEST_F(OptionsTest, EnabledStatesDoNotCarryOverFromTheOptionBefore) {
  settings().setNumber("WipeEnabled", 0);
  page.load();
  page.chooseOption("Wipe");
  EXPECT_FALSE(checks[1].isEnabled());
  EXPECT_FALSE(texts[2].isEnabled());
  page.chooseOption("New Day");
  EXPECT_TRUE(checks[1].isEnabled());
  page.chooseOption("Cleanup");
  EXPECT_TRUE(texts[2].isEnabled());
  EXPECT_FALSE(texts[2].isLocked());
  checks[0].setChecked(false);
  page.check1Clicked();  // an ordinary switch of Cleanup
  EXPECT_TRUE(texts[0].isEnabled());
}

TEST_F(OptionsTest, DigitFiltersActOnlyWhereTheCatalogueSays) {
  page.load();
  struct Case {
    std::string option;
    OptionSlot slot;
    bool digitsOnly;
  };
  const Case cases[] = {
      {"Dupe", OptionSlot::Text1, true},     {"Dupe", OptionSlot::Text2, true},
      {"New Day", OptionSlot::Text1, true},  {"Cleanup", OptionSlot::Text1, true},
      {"Cleanup", OptionSlot::Text3, true},  {"Nuke", OptionSlot::Text3, true},
      {"Nuke", OptionSlot::Text2, false},    {"UnDupe", OptionSlot::Text2, false},
      {"Request", OptionSlot::Text1, false}, {"Miscellaneous", OptionSlot::Text1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option + " slot " + std::to_string(static_cast<int>(c.slot)));
    page.chooseOption(c.option);
    const int beeps = dialogs.beeps;
    // Digits and Backspace pass in every box. A letter and the Ctrl+V code are refused only in
    // digit boxes, and each refusal adds one beep, hence the two beeps.
    EXPECT_TRUE(page.keyTyped(c.slot, '7'));
    EXPECT_TRUE(page.keyTyped(c.slot, kBackspaceKey));
    EXPECT_EQ(page.keyTyped(c.slot, 'x'), !c.digitsOnly);
    EXPECT_EQ(page.keyTyped(c.slot, 22), !c.digitsOnly);  // Ctrl+V
    EXPECT_EQ(dialogs.beeps - beeps, c.digitsOnly ? 2 : 0);
    // takesText judges the whole text, so one letter in "12ab" is enough to refuse it in a digit
    // box.
    EXPECT_EQ(page.takesText(c.slot, "12ab"), !c.digitsOnly);
    EXPECT_TRUE(page.takesText(c.slot, "120"));
  }
}

// Choosing Nuke stores Dupe's 250, but Back stores none of Nuke's edits, so NukeEmptyDirBytes
// keeps its 25000000.
TEST_F(OptionsTest, ChoosingStoresTheOptionShownAndBackDropsTheEditsOfTheShownOne) {
  page.load();
  page.chooseOption("Dupe");
  texts[0].setText("250");
  page.chooseOption("Nuke");
  texts[2].setText("1");
  page.action(kBack);
  EXPECT_EQ(session.currentPage(), PageId::Sitebot);
  EXPECT_EQ(settings().number("DupeMax"), 250);
  EXPECT_EQ(settings().number("NukeEmptyDirBytes"), 25000000);
}

TEST_F(OptionsTest, NextStoresTheOptionShown) {
  page.load();
  page.chooseOption("Miscellaneous");
  choices[0].select(0);
  texts[0].setText(" _");
  page.action(kNext);
  EXPECT_EQ(settings().number("IncompleteTagType"), 0);
  EXPECT_EQ(settings().text("IncompleteTagPrefix"), " _");
  EXPECT_EQ(session.currentPage(), PageId::ServerPaths);
}

// "many" is no number, so choosing Dupe fails, Request stays shown and one beep sounds. "40000" is
// beyond the 16-bit range, so Next opens nothing and RequestMax keeps 10. "12.5" is then stored as
// 12.
TEST_F(OptionsTest, ANumberThatDoesNotFitKeepsTheOptionShown) {
  page.load();
  page.chooseOption("Request");
  texts[0].setText("many");
  EXPECT_FALSE(page.chooseOption("Dupe"));
  EXPECT_EQ(page.shownOption(), "Request");
  EXPECT_EQ(dialogs.beeps, 1);
  texts[0].setText("40000");  // beyond 16 bits
  page.action(kNext);
  EXPECT_TRUE(host.opened.empty());
  EXPECT_EQ(settings().number("RequestMax"), 10);
  texts[0].setText("12.5");
  page.action(kNext);
  EXPECT_EQ(settings().number("RequestMax"), 12);
}

// Request's path box stays locked, so the folder picker is its only source. The fake answers the
// first browse with a folder and the second with a cancel.
TEST_F(OptionsTest, RequestPathIsPickedOnly) {
  page.load();
  page.chooseOption("Request");
  EXPECT_TRUE(texts[2].isLocked());
  EXPECT_TRUE(browse.isVisible());
  dialogs.folders = {"/srv/ftp/requests", ""};
  page.browse();
  EXPECT_EQ(texts[2].text(), "/srv/ftp/requests");
  EXPECT_EQ(dialogs.folderTitles.back(), "Request Directory");
  page.browse();  // cancelled: the box is emptied
  EXPECT_EQ(texts[2].text(), "");
  // Unticking chk1 disables both the browse button and the path box.
  checks[0].setChecked(false);
  page.check1Clicked();
  EXPECT_FALSE(browse.isEnabled());
  EXPECT_FALSE(texts[2].isEnabled());
}

// Showing UnDupe twice must leave four entries in each list, not eight, and must keep the stored
// selection.
TEST_F(OptionsTest, ShowingAnOptionTwiceFillsItsListsOnce) {
  page.load();
  page.chooseOption("UnDupe");
  page.chooseOption("UnDupe");
  EXPECT_EQ(choices[0].count(), 4);
  EXPECT_EQ(choices[1].count(), 4);
  EXPECT_EQ(choices[1].selectedPosition(), 3);
}

// An unknown name hides every control and shows nothing. saveOptionPage("") still reports success,
// and the later choice of Alert stores nothing, because nothing was shown.
TEST_F(OptionsTest, ANameOutsideTheCatalogueShowsAndStoresNothing) {
  page.load();
  ScriptSettings before = settings();
  page.chooseOption("Nothing");
  EXPECT_FALSE(checks[0].isVisible());
  EXPECT_TRUE(page.saveOptionPage(""));
  EXPECT_TRUE(page.chooseOption("Alert"));
  EXPECT_EQ(settings().text("AlertEnabled"), before.text("AlertEnabled"));
}

}  // namespace
}  // namespace wizard
