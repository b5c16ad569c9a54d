/*
 * Tests SectionTree on its own and then ServerPathsPage through fake controls, with PathsTest
 * helpers that act as the administrator: choosing a type, picking a folder through the fake folder
 * dialog, typing a name and pressing Add. The cases cover load, when Add and Next are enabled,
 * every refusal message, node clicks and Delete, and what Next and Back store. keys() reads the
 * tree's node keys in order, which is how the order of additions and removals is checked.
 */
#include "wizard/server_paths_page.h"

#include "wizard/page_test_support.h"

namespace wizard {
namespace {

// Removing GAMES takes its folder child and clears the selection, and the remaining nodes close
// up: MUSIC moves from index 4 to 2 and its folder from 5 to 3.
TEST(SectionTree, KeysAreUniqueOrderIsKeptAndRemovalTakesTheBranch) {
  SectionTree tree;
  EXPECT_TRUE(tree.add("", "ISO", "ISO"));
  EXPECT_TRUE(tree.add("", "MP3", "MP3"));
  EXPECT_TRUE(tree.add("ISO", "GAMES", "GAMES"));
  EXPECT_TRUE(tree.add("GAMES", "/ftp/games", "/ftp/games"));
  EXPECT_TRUE(tree.add("MP3", "MUSIC", "MUSIC"));
  EXPECT_TRUE(tree.add("MUSIC", "/ftp/music", "/ftp/music"));
  EXPECT_FALSE(tree.add("MP3", "GAMES", "GAMES"));  // a taken key
  EXPECT_FALSE(tree.add("NONE", "X", "X"));         // a missing parent
  EXPECT_EQ(tree.count(), 6);
  EXPECT_EQ(tree.firstChild(*tree.find("GAMES"))->key, "/ftp/games");
  EXPECT_EQ(tree.parent(*tree.find("GAMES"))->key, "ISO");
  EXPECT_EQ(tree.parent(*tree.find("ISO")), nullptr);
  tree.select("GAMES");
  tree.remove("GAMES");
  EXPECT_EQ(tree.count(), 4);
  EXPECT_EQ(tree.find("/ftp/games"), nullptr);
  EXPECT_EQ(tree.selectedKey(), "");
  EXPECT_EQ(tree.node(2).key, "MUSIC");
  EXPECT_EQ(tree.node(3).key, "/ftp/music");
}

struct PathsTest : fake::PageTest {
  fake::Check iso, mp3, rip, m3u;
  fake::Text newIsos, newMp3s, newRips, path, section;
  fake::Choice type;
  fake::Button add, remove;
  fake::Tree display;
  fake::Label refusal;
  // Controls are given in ServerPathsControls order: four switches, three counts, type, path,
  // section, add, remove, display, refusal.
  ServerPathsPage page{session,
                       {iso, mp3, rip, m3u, newIsos, newMp3s, newRips, type, path, section, add, remove, display, refusal},
                       next, status};

  void choose(const std::string& kind) {
    for (int i = 0; i < type.count(); ++i)
      if (type.entry(i) == kind) type.select(i);
  }
  // Queues the folder the fake dialog will return, then clicks browse, which takes it and rechecks
  // Add.
  void pick(const std::string& folder) {
    dialogs.folders.push_back(folder);
    page.browse();
  }
  // Sets the name box and then calls checkAddButton, the page's handler for a change of the name.
  void name(const std::string& text) {
    section.setText(text);
    page.checkAddButton();
  }
  // Type, then folder, then name, so the last checkAddButton sees all three before Add is pressed.
  void addSection(const std::string& kind, const std::string& folder, const std::string& sectionName) {
    choose(kind);
    pick(folder);
    name(sectionName);
    page.action(kAdd);
  }
  std::vector<std::string> keys() const {
    std::vector<std::string> all;
    for (const auto& node : page.tree().nodes()) all.push_back(node.key);
    return all;
  }
};

TEST_F(PathsTest, FreshSettingsShowTheTypesAndTheDefaults) {
  page.load();
  EXPECT_EQ(keys(), (std::vector<std::string>{"ISO", "MP3", "RIP"}));
  for (const auto& node : page.tree().nodes()) EXPECT_TRUE(node.expanded);
  EXPECT_EQ(newIsos.text(), "10");
  EXPECT_EQ(newRips.text(), "20");
  EXPECT_TRUE(iso.isChecked());
  EXPECT_EQ(type.selectedPosition(), -1);
  EXPECT_FALSE(next.isEnabled());
  EXPECT_FALSE(add.isEnabled());
  EXPECT_FALSE(remove.isEnabled());
  EXPECT_TRUE(settings().sectionListExists(SectionKind::Rip));
}

TEST_F(PathsTest, AddNeedsTypePathAndNameAndEmptiesTheBoxes) {
  page.load();
  pick("/ftp/games");
  name("GAMES");
  EXPECT_FALSE(add.isEnabled());  // no type yet
  choose("ISO");
  EXPECT_FALSE(add.isEnabled());  // choosing the type alone does not look again
  // Retyping the name is what rechecks Add; the trailing blank is kept as is in the section's key.
  name("GAMES ");
  EXPECT_TRUE(add.isEnabled());
  // The picker ran before a type was chosen, so its title held an empty type.
  EXPECT_EQ(dialogs.folderTitles.back(), " Directory");
  page.action(kAdd);
  EXPECT_EQ(keys(), (std::vector<std::string>{"ISO", "MP3", "RIP", "GAMES ", "/ftp/games"}));
  EXPECT_EQ(path.text(), "");
  EXPECT_EQ(section.text(), "");
  EXPECT_FALSE(add.isEnabled());
  EXPECT_TRUE(next.isEnabled());
  // The type choice keeps its selection after an Add; only path and name are emptied.
  EXPECT_EQ(type.selectedPosition(), 0);
}

// A refused Add says why on the page at once: the section would be missing from every file Finish
// writes while Next and Finish go on.
TEST_F(PathsTest, DuplicatesAndUnfitNamesAreRefusedWithTheReasonOnThePage) {
  page.load();
  addSection("ISO", "/ftp/games", "GAMES");
  struct Case {
    std::string kind, folder, name, reason;
  };
  const Case refused[] = {
      {"MP3", "/ftp/other", "GAMES", "A section named \"GAMES\" is listed already."},  // another type's
      {"ISO", "/ftp/iso", "ISO", "\"ISO\" names a content type (ISO, MP3, RIP): give the section another name."},
      {"MP3", "/ftp/mp3", "MP3", "\"MP3\" names a content type (ISO, MP3, RIP): give the section another name."},
      {"RIP", "/ftp/rip", "RIP", "\"RIP\" names a content type (ISO, MP3, RIP): give the section another name."},
      {"RIP", "/ftp/games", "APPS", "The folder /ftp/games belongs to the section \"GAMES\" already."},
      {"RIP", "/ftp/other", "/ftp/games", "\"/ftp/games\" is the folder of a section: give the section another name."},
      {"RIP", "GAMES", "APPS", "The folder GAMES is named like a section: pick another folder."},
      {"RIP", "/ftp/a;b", "APPS", "A section name or folder cannot hold \";\" or \"|\"."},
      {"RIP", "/ftp/apps", "AP|PS", "A section name or folder cannot hold \";\" or \"|\"."},
      {"RIP", "/ftp/apps", "/ftp/apps", "A section cannot be named like its own folder."},
  };
  // Counts from the fixture's current value, so each refusal must add exactly one beep.
  int beeps = dialogs.beeps;
  for (const auto& c : refused) {
    SCOPED_TRACE(c.folder + " " + c.name);
    addSection(c.kind, c.folder, c.name);
    // Five nodes: the three types plus GAMES and its folder, unchanged by every refusal.
    EXPECT_EQ(page.tree().count(), 5);
    EXPECT_EQ(path.text(), c.folder);  // the boxes keep their text
    EXPECT_EQ(section.text(), c.name);
    EXPECT_EQ(refusal.text(), c.reason);
    EXPECT_EQ(dialogs.beeps, ++beeps);
  }
  // Comparisons are case-sensitive, so "games" and "iso" differ from GAMES and the type ISO; each
  // Add brings two nodes, taking the count from 5 to 7 to 9.
  addSection("RIP", "/ftp/apps", "games");  // letter case counts
  EXPECT_EQ(page.tree().count(), 7);
  EXPECT_EQ(refusal.text(), "");  // an Add that added clears the reason
  addSection("RIP", "/ftp/iso", "iso");
  EXPECT_EQ(page.tree().count(), 9);
}

TEST_F(PathsTest, NodeClickFillsTheBoxesAndDeleteRemovesTheSection) {
  page.load();
  addSection("ISO", "/ftp/games", "GAMES");
  addSection("MP3", "/ftp/music", "MUSIC");
  choose("RIP");
  // With RIP chosen, clicking MUSIC switches the choice to its parent's type, MP3.
  page.nodeClicked("MUSIC");
  EXPECT_EQ(type.entry(type.selectedPosition()), "MP3");
  EXPECT_EQ(section.text(), "MUSIC");
  EXPECT_EQ(path.text(), "/ftp/music");
  EXPECT_TRUE(remove.isEnabled());
  // Add is enabled because type, name and folder are all filled, but refusalOf rejects the
  // duplicate, so the tree stays at seven nodes.
  EXPECT_TRUE(add.isEnabled());
  page.action(kAdd);  // the same section again: nothing changes
  EXPECT_EQ(page.tree().count(), 7);

  page.nodeClicked("/ftp/music");  // a folder node changes nothing, and Delete on it does nothing
  page.action(kDelete);
  EXPECT_EQ(page.tree().count(), 7);
  page.nodeClicked("MUSIC");
  page.action(kDelete);
  EXPECT_EQ(keys(), (std::vector<std::string>{"ISO", "MP3", "RIP", "GAMES", "/ftp/games"}));
  EXPECT_FALSE(remove.isEnabled());
  EXPECT_EQ(section.text(), "");
  // A type node has no parent, so it is only selected and deleteSection ignores it.
  page.nodeClicked("ISO");
  page.action(kDelete);  // a type node stays
  EXPECT_EQ(page.tree().count(), 5);
  page.nodeClicked("GAMES");
  page.action(kDelete);
  // Back to the three type nodes, so checkPathsPage turns Next off.
  EXPECT_FALSE(next.isEnabled());  // the last section is gone
}

TEST_F(PathsTest, EmptyCountTakesNextAway) {
  page.load();
  addSection("ISO", "/ftp/games", "GAMES");
  ASSERT_TRUE(next.isEnabled());
  newMp3s.setText("");
  page.checkPathsPage();
  EXPECT_FALSE(next.isEnabled());
  // "07" counts as given: only emptiness is checked here, and conversion waits for store.
  newMp3s.setText("07");
  page.checkPathsPage();
  EXPECT_TRUE(next.isEnabled());
}

TEST_F(PathsTest, NextStoresSwitchesCountsAndSectionItemsInTreeOrder) {
  // An item already in the settings appears in the tree after load, ahead of the sections added
  // later.
  settings().isoPaths().add(sectionItem("/ftp/old", "OLD"), sectionKey("/ftp/old", "OLD"));
  page.load();
  EXPECT_EQ(keys(), (std::vector<std::string>{"ISO", "MP3", "RIP", "OLD", "/ftp/old"}));
  addSection("ISO", "D:\\Sites\\Games", "GAMES");
  addSection("RIP", "/ftp/apps", "APPS");
  addSection("MP3", "/ftp/mp3", "MP3S");
  mp3.setChecked(false);
  newRips.setText("07");
  page.action(kNext);
  EXPECT_EQ(session.currentPage(), PageId::Apply);
  EXPECT_EQ(settings().number("DupelistMP3Enabled"), 0);
  EXPECT_EQ(settings().number("ListNewRIPs"), 7);
  const auto& isos = settings().isoPaths();
  ASSERT_EQ(isos.count(), 2);
  EXPECT_EQ(isos.item(1), "/ftp/old;OLD");
  // The item joins folder and name with ";" and the key with ":"; positions are 1-based, so item 2
  // is GAMES, added after OLD.
  EXPECT_EQ(isos.item(2), "D:\\Sites\\Games;GAMES");
  EXPECT_EQ(isos.key(2), "D:\\Sites\\Games:GAMES");
  EXPECT_EQ(settings().ripPaths().item(1), "/ftp/apps;APPS");
  EXPECT_EQ(settings().mp3Paths().item(1), "/ftp/mp3;MP3S");
}

// Back moves to ScriptOptions without storing, so the added section never reaches the ISO list.
TEST_F(PathsTest, BackStoresNothing) {
  page.load();
  addSection("ISO", "/ftp/games", "GAMES");
  page.action(kBack);
  EXPECT_EQ(session.currentPage(), PageId::ScriptOptions);
  EXPECT_EQ(settings().isoPaths().count(), 0);
}

// savePaths clears each list before refilling it from the tree, so the deleted OLD is gone and NEW
// becomes item 1.
TEST_F(PathsTest, DeletedSectionLeavesItsListAfterNext) {
  settings().isoPaths().add(sectionItem("/ftp/old", "OLD"), sectionKey("/ftp/old", "OLD"));
  settings().isoPaths().add(sectionItem("/ftp/new", "NEW"), sectionKey("/ftp/new", "NEW"));
  page.load();
  page.nodeClicked("OLD");
  page.action(kDelete);
  page.action(kNext);
  ASSERT_EQ(settings().isoPaths().count(), 1);
  EXPECT_EQ(settings().isoPaths().item(1), "/ftp/new;NEW");
}

TEST_F(PathsTest, PickerCancelEmptiesThePath) {
  page.load();
  choose("RIP");
  pick("/ftp/apps");
  name("APPS");
  EXPECT_TRUE(add.isEnabled());
  // An empty pick stands for Cancel: it empties the path and disables Add, and the title now
  // carries the chosen type.
  pick("");
  EXPECT_EQ(path.text(), "");
  EXPECT_FALSE(add.isEnabled());
  EXPECT_EQ(dialogs.folderTitles.back(), "RIP Directory");
}

}  // namespace
}  // namespace wizard
