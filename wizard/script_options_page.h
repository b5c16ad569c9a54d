#pragma once

#include "wizard/script_options_catalogue.h"
#include "wizard/wizard_page.h"

#include <array>

// frmStep2_3: one option at a time in one shared set of controls. Choosing an option stores the one
// shown until then, hides every shared control and shows the chosen one from the catalogue.
namespace wizard {

inline constexpr std::string_view kOptionPrompt = "Select an option in the list";
inline constexpr std::string_view kRequestPickerTitle = "Request Directory";

struct OptionControls {
  ChoiceControl& options;                             // lstOptions
  std::array<LabelControl*, kOptionLabelCount> labels;  // Label1 .. Label8
  std::array<CheckControl*, 3> checks;                // chk1 .. chk3
  std::array<ChoiceControl*, 2> choices;              // cbo1, cbo2
  std::array<TextControl*, 3> texts;                  // txt1 .. txt3
  ButtonControl* browse;                              // cmdBrowse
};

class ScriptOptionsPage : public WizardPage {
 public:
  ScriptOptionsPage(WizardSession& session, OptionControls controls, ButtonControl& next, StatusLine& status);
  void load() override;

  // Click of an entry of the list. False when the option shown could not be stored (a number box
  // that holds no number of its setting's range): it stays shown and the beep sounds.
  bool chooseOption(const std::string& option);
  const std::string& shownOption() const { return shownOption_; }

  // Clicks of chk1 and chk2: the enabling rules of the option shown.
  void check1Clicked();
  void check2Clicked();
  // A key typed into txt1..txt3 (slot Text1..Text3): false when refused, and the beep sounds.
  bool keyTyped(OptionSlot slot, char key);
  // Whether a box may hold `text` (what pasting or dropping would leave in it).
  bool takesText(OptionSlot slot, std::string_view text) const;
  // Click of cmdBrowse: the folder picker fills txt3 ("" after Cancel).
  void browse();

  // Fills the controls of `option` from the settings; a name outside the catalogue shows nothing.
  void showOptionPage(const std::string& option);
  // Stores the controls of `option` into the settings; nothing for a name outside the catalogue.
  bool saveOptionPage(const std::string& option);

 protected:
  bool store() override { return saveOptionPage(shownOption_); }

 private:
  void hideOptionControls();
  Control* control(OptionSlot slot) const;
  LabelControl* label(OptionSlot slot) const;
  bool digitsOnly(OptionSlot slot) const;
  void applyEnabling();

  OptionControls controls_;
  std::string shownOption_;
};

}  // namespace wizard
