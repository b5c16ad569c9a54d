/*
 * Drives the server paths page. load fills a SectionTree with the three type nodes and, below
 * them, one section node and its single folder node for each item of the settings' section lists,
 * and it sets the switch and count boxes from the settings. Add and Delete change only the tree,
 * and each ends in treeChanged, which redraws the tree and refreshes the Add and Next buttons;
 * refusalOf keeps every key in the tree unique before an Add. store converts all three counts
 * first and only then writes the switches, the counts and, through savePaths, the three lists
 * rebuilt from the tree.
 */
#include "wizard/server_paths_page.h"


namespace wizard {
namespace {

// Any text other than "ISO" or "MP3" maps to Rip, so callers pass only kSectionTypes entries or
// node texts already checked with isSectionType.
SectionKind kindOfType(std::string_view type) {
  if (type == "ISO") return SectionKind::Iso;
  if (type == "MP3") return SectionKind::Mp3;
  return SectionKind::Rip;
}

// Exact, case-sensitive match against the three type strings: "iso" is not a type, which is why a
// section can be named "iso".
bool isSectionType(std::string_view text) {
  for (const auto type : kSectionTypes)
    if (type == text) return true;
  return false;
}

// The item format joins folder and name with ";" and the INI entries made from it split on "|":
// neither may be inside a folder or a section name.
bool fitsSectionItem(std::string_view text) {
  return text.find(';') == std::string_view::npos && text.find('|') == std::string_view::npos;
}

}  // namespace

// Count boxes paired with their setting names; store's numbers array relies on this order, index
// for index.
std::array<ServerPathsPage::CountField, 3> ServerPathsPage::counts() const {
  return {{{&controls_.listNewIsos, "ListNewISOs"},
           {&controls_.listNewMp3s, "ListNewMP3s"},
           {&controls_.listNewRips, "ListNewRIPs"}}};
}

std::array<ServerPathsPage::SwitchField, 4> ServerPathsPage::switches() const {
  return {{{&controls_.isoList, "DupelistISOEnabled"},
           {&controls_.mp3List, "DupelistMP3Enabled"},
           {&controls_.ripList, "DupelistRIPEnabled"},
           {&controls_.autoM3u, "AutoM3UEnabled"}}};
}

// The text of the selected type entry, or "" while nothing is chosen (position -1, as load leaves
// it); every caller treats "" as no type.
std::string ServerPathsPage::chosenType() const {
  const int position = controls_.type.selectedPosition();
  return position < 0 ? std::string() : controls_.type.entry(position);
}

// The buttons and the refusal label are reset and the type nodes are added before fillTreeView,
// because the section nodes it adds need their type nodes as parents.
void ServerPathsPage::load() {
  auto& c = controls_;
  next_.setEnabled(false);
  c.add.setEnabled(false);
  c.remove.setEnabled(false);
  c.refusal.setText("");
  c.type.clear();
  for (const auto type : kSectionTypes) c.type.addEntry(std::string(type));
  c.type.select(-1);
  // An empty parent key makes each type a root node, with key and text both the type string.
  for (const auto type : kSectionTypes) tree_.add("", std::string(type), std::string(type));
  tree_.expandAll();
  for (const auto& field : switches()) field.box->setChecked(switchOn(settings(), field.setting));
  for (const auto& field : counts()) {
    field.box->setText(settings().text(field.setting));
    checkPathsPage();
  }
  fillTreeView();
  checkPathsPage();
  writeVersionLine();
}

void ServerPathsPage::action(int index) {
  switch (index) {
    case kAdd: addSection(); break;
    case kDelete: deleteSection(); break;
    default: WizardPage::action(index); break;
  }
}

void ServerPathsPage::browse() {
  // The picker's result replaces the path outright, so a Cancel empties it and checkAddButton then
  // turns Add off; with no type chosen the title is just " Directory".
  controls_.path.setText(session_.dialogs().pickFolder(chosenType() + " Directory"));
  checkAddButton();
}

// Only a node with both a parent and a first child is a section node: a type node has no parent
// and a folder node has no child, so both are merely selected and leave the boxes and Delete as
// they were.
void ServerPathsPage::nodeClicked(const std::string& key) {
  const auto* node = tree_.find(key);
  if (node == nullptr) return;
  tree_.select(key);
  const auto* parent = tree_.parent(*node);
  const auto* folder = tree_.firstChild(*node);
  if (parent == nullptr || folder == nullptr) return;
  // Selects the type entry whose text equals the parent's, which is the section's type.
  for (int position = 0; position < controls_.type.count(); ++position)
    if (controls_.type.entry(position) == parent->text) controls_.type.select(position);
  const std::string sectionName = node->text, folderText = folder->text;
  controls_.section.setText(sectionName);
  controls_.path.setText(folderText);
  checkAddButton();
  controls_.remove.setEnabled(true);
}

void ServerPathsPage::checkAddButton() {
  // Not called on a change of type, so choosing a type alone leaves Add as it was until the next
  // path or name change.
  controls_.add.setEnabled(!chosenType().empty() && !controls_.path.text().empty() &&
                           !controls_.section.text().empty());
}

void ServerPathsPage::checkPathsPage() {
  bool countsGiven = true;
  for (const auto& field : counts()) countsGiven = countsGiven && !field.box->text().empty();
  // Three nodes are the type nodes load always adds, and each Add brings two more, so more than
  // three means at least one section exists.
  next_.setEnabled(tree_.count() > 3 && countsGiven);
}

std::optional<std::string> ServerPathsPage::refusalOf(const std::string& folder, const std::string& section) const {
  // A name or folder already in the tree is refused (every key is unique in it), as is one the
  // section item cannot carry, or a name equal to its own folder (the two nodes would share a key).
  if (isSectionType(section))
    return "\"" + section + "\" names a content type (ISO, MP3, RIP): give the section another name.";
  // One pass checks both strings against every node; every node this page adds has key equal to
  // text, so comparing section with keys and folder with texts covers type, section and folder
  // nodes alike.
  for (const auto& node : tree_.nodes()) {
    const auto* parent = tree_.parent(node);
    // A folder node is a child without children of its own; a section node always has its folder
    // child and a type node has no parent.
    const bool folderNode = parent != nullptr && tree_.firstChild(node) == nullptr;
    if (node.key == section)
      return folderNode ? "\"" + section + "\" is the folder of a section: give the section another name."
                        : "A section named \"" + section + "\" is listed already.";
    if (node.text == folder) {
      return folderNode ? "The folder " + folder + " belongs to the section \"" + parent->text + "\" already."
                        : "The folder " + folder + " is named like a section: pick another folder.";
    }
  }
  // Checked after the tree loop, so a duplicate is reported before a forbidden character.
  if (!fitsSectionItem(folder) || !fitsSectionItem(section))
    return "A section name or folder cannot hold \";\" or \"|\".";
  // Example: folder and section both "/ftp/apps" pass the loop and the character check and are
  // refused here, since the folder node would take the section node's key.
  if (section == folder) return "A section cannot be named like its own folder.";
  return std::nullopt;
}

void ServerPathsPage::addSection() {
  const auto type = chosenType();
  const auto folder = controls_.path.text();
  const auto section = controls_.section.text();
  // Returns silently for a missing field, as Add is disabled then; only refusals are reported.
  if (type.empty() || folder.empty() || section.empty()) return;
  // The administrator is told at once: a section left out here would be missing from every file
  // Finish writes, with Next and Finish going on as if all were well.
  if (const auto refusal = refusalOf(folder, section)) {
    controls_.refusal.setText(*refusal);
    session_.dialogs().beep();
    return;
  }
  // The section node goes under its type node and the folder node under the section; refusalOf has
  // already made sure neither key is taken.
  tree_.add(type, section, section);
  tree_.add(section, folder, folder);
  treeChanged();
}

// After an Add or a Delete: the tree is shown again, both boxes are emptied and the buttons follow.
void ServerPathsPage::treeChanged() {
  controls_.display.showTree(tree_);
  controls_.refusal.setText("");
  controls_.path.setText("");
  controls_.section.setText("");
  checkAddButton();
  checkPathsPage();
}

void ServerPathsPage::deleteSection() {
  const auto* node = tree_.find(tree_.selectedKey());
  if (node == nullptr) return;
  const auto* parent = tree_.parent(*node);
  // Only a node whose parent is a type node, that is a section node, is removed, and remove takes
  // its folder child with it; type and folder nodes leave the tree unchanged.
  if (parent == nullptr || !isSectionType(parent->text)) return;
  tree_.remove(node->key);
  controls_.remove.setEnabled(false);
  treeChanged();
}

void ServerPathsPage::fillTreeView() {
  for (const auto type : kSectionTypes) {
    const auto& list = settings().sectionList(kindOfType(type));
    // Section lists are indexed from 1 to count, inclusive.
    for (int position = 1; position <= list.count(); ++position) {
      const auto parts = splitSectionItem(list.item(position));
      tree_.add(std::string(type), parts.section, parts.section);
      tree_.add(parts.section, parts.folder, parts.folder);
    }
  }
  controls_.display.showTree(tree_);
}

void ServerPathsPage::savePaths() {
  // All three lists are emptied first so that sections deleted in the tree drop out of them.
  for (const auto type : kSectionTypes) settings().sectionList(kindOfType(type)).clear();
  for (const auto& node : tree_.nodes()) {
    const auto* section = tree_.parent(node);
    // Skips every node but folder nodes, which have a parent and no child of their own.
    if (section == nullptr || tree_.firstChild(node) != nullptr) continue;
    const auto* type = tree_.parent(*section);
    if (type == nullptr || !isSectionType(type->text)) continue;
    // sectionItem and sectionKey take the folder first, then the section name; the tests show the
    // item "folder;NAME" and the key "folder:NAME".
    settings().sectionList(kindOfType(type->text)).add(sectionItem(node.text, section->text),
                                                        sectionKey(node.text, section->text));
  }
}

bool ServerPathsPage::store() {
  // Every count must convert before anything is stored, so a refused Next leaves the settings whole.
  const auto fields = counts();
  std::array<std::optional<std::int64_t>, 3> numbers;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // wholeNumber yields nothing for text that is not a whole number fitting Signed16, and the
    // first such box ends store with false.
    numbers[i] = wholeNumber(fields[i].box->text(), SettingType::Signed16);
    if (!numbers[i]) return false;
  }
  for (const auto& field : switches()) settings().setNumber(field.setting, switchValue(field.box->isChecked()));
  for (std::size_t i = 0; i < fields.size(); ++i) settings().setNumber(fields[i].setting, *numbers[i]);
  // savePaths runs last, only after every count is known to convert.
  savePaths();
  return true;
}

}  // namespace wizard
