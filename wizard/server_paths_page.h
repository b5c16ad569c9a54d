#pragma once

#include "wizard/page_input.h"
#include "wizard/section_tree.h"
#include "wizard/wizard_page.h"

#include <array>
#include <optional>
#include <string>

// frmStep2_4: the site's sections (type, name, one folder) in a tree, kept in the three section
// lists of the settings; the dupelist switches, the counts of new releases to list and Auto M3U.
namespace wizard {

inline constexpr DigitRange kCountDigits{'0', '9'};
inline constexpr int kCountLength = 2;
inline constexpr std::string_view kSectionTypes[] = {"ISO", "MP3", "RIP"};

// Shows the page's tree; the page calls it after every change of the tree.
class TreeDisplay {
 public:
  virtual ~TreeDisplay() = default;
  virtual void showTree(const SectionTree& tree) = 0;
};

struct ServerPathsControls {
  CheckControl& isoList;
  CheckControl& mp3List;
  CheckControl& ripList;
  CheckControl& autoM3u;
  TextControl& listNewIsos;
  TextControl& listNewMp3s;
  TextControl& listNewRips;
  ChoiceControl& type;  // cboType
  TextControl& path;    // txtPath, filled by the picker only
  TextControl& section; // txtSection
  ButtonControl& add;
  ButtonControl& remove;
  TreeDisplay& display;
  LabelControl& refusal;  // why the last Add was refused; empty after one that added
};

class ServerPathsPage : public WizardPage {
 public:
  ServerPathsPage(WizardSession& session, ServerPathsControls controls, ButtonControl& next, StatusLine& status)
      : WizardPage(session, PageId::ServerPaths, next, status), controls_(controls) {}
  void load() override;
  void action(int index) override;

  // Click of the browse button: the folder picker, titled after the chosen type, fills the path
  // ("" after Cancel).
  void browse();
  // A click on a tree node: a section node fills the type, name and folder and enables Delete.
  void nodeClicked(const std::string& key);
  // Change of the path or the section name: Add while type, path and name are all given.
  void checkAddButton();
  // Change of a count box, and after the tree changed: Next while a section exists and every count is given.
  void checkPathsPage();
  void addSection();
  void deleteSection();
  // Why an Add of `section` in `folder` is refused, in the administrator's words; nothing when the
  // section can be added.
  std::optional<std::string> refusalOf(const std::string& folder, const std::string& section) const;

  // The sections of the three lists added below their type nodes, in list order.
  void fillTreeView();
  // The three lists rebuilt from the tree, sections in the tree's order.
  void savePaths();

  const SectionTree& tree() const { return tree_; }

 protected:
  bool store() override;

 private:
  struct CountField {
    TextControl* box;
    std::string_view setting;
  };
  struct SwitchField {
    CheckControl* box;
    std::string_view setting;
  };
  std::array<CountField, 3> counts() const;
  std::array<SwitchField, 4> switches() const;
  std::string chosenType() const;
  void treeChanged();

  ServerPathsControls controls_;
  SectionTree tree_;
};

}  // namespace wizard
