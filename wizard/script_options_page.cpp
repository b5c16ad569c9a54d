/*
 * Drives the script options page, where one fixed set of shared controls is relabelled and
 * refilled from the catalogue rows of whichever option is chosen. load resets the page and fills
 * the option list. chooseOption first saves the option on screen, then hides everything and calls
 * showOptionPage, which loads each row's control from the settings and ends with applyEnabling.
 * shownOption_ is the shared state: empty means nothing is on screen, and the key filters, the
 * enabling rules and the save all look up rows through it.
 */
#include "wizard/script_options_page.h"

#include "wizard/page_input.h"

#include <optional>

namespace wizard {
namespace {

// Relies on the OptionSlot order Check1 through Browse, with values 0 to 8. Checks index directly
// because Check1 is 0. Choices subtract Choice1 (3) and texts subtract Text1 (5), so Text3 (7)
// maps to texts[2].
int slotIndex(OptionSlot slot) { return static_cast<int>(slot); }
bool isCheck(OptionSlot slot) { return slot <= OptionSlot::Check3; }
bool isChoice(OptionSlot slot) { return slot == OptionSlot::Choice1 || slot == OptionSlot::Choice2; }
bool isText(OptionSlot slot) { return slot >= OptionSlot::Text1 && slot <= OptionSlot::Text3; }

constexpr DigitRange kDigits{'0', '9'};

}  // namespace

ScriptOptionsPage::ScriptOptionsPage(WizardSession& session, OptionControls controls, ButtonControl& next,
                                     StatusLine& status)
    : WizardPage(session, PageId::ScriptOptions, next, status), controls_(controls) {}

// Any slot that is not a check, choice or text is Browse, so that is the fallback.
Control* ScriptOptionsPage::control(OptionSlot slot) const {
  if (isCheck(slot)) return controls_.checks[slotIndex(slot)];
  if (isChoice(slot)) return controls_.choices[slotIndex(slot) - slotIndex(OptionSlot::Choice1)];
  if (isText(slot)) return controls_.texts[slotIndex(slot) - slotIndex(OptionSlot::Text1)];
  return controls_.browse;
}

// Label N pairs with slot value N-1, so the slot value indexes labels directly; for example, Text3
// (7) uses labels[7]. Browse has no label, so callers must handle a null result.
LabelControl* ScriptOptionsPage::label(OptionSlot slot) const {
  if (slot == OptionSlot::Browse) return nullptr;
  return controls_.labels[slotIndex(slot)];
}

// Clears shownOption_ without saving, so edits still on screen are dropped and the next
// chooseOption has nothing to save. Label1 is reused as the prompt, and select(-1) leaves no
// option selected.
void ScriptOptionsPage::load() {
  shownOption_.clear();
  hideOptionControls();
  controls_.labels[0]->setText(std::string(kOptionPrompt));
  controls_.labels[0]->setVisible(true);
  controls_.options.clear();
  for (const auto& name : optionNames()) controls_.options.addEntry(name);
  controls_.options.select(-1);
  next_.setEnabled(true);
  writeVersionLine();
}

void ScriptOptionsPage::hideOptionControls() {
  for (auto* each : controls_.labels) each->setVisible(false);
  for (auto* each : controls_.checks) each->setVisible(false);
  for (auto* each : controls_.choices) each->setVisible(false);
  for (auto* each : controls_.texts) each->setVisible(false);
  // Text3 is locked again on every hide. That way only showOptionPage, for a non-Path row, unlocks
  // it, and a Path value such as RequestPath can change only through browse.
  controls_.texts[2]->setLocked(true);
  controls_.browse->setVisible(false);
}

// If the shown option's numbers fail to convert, nothing is written, the beep sounds and the old
// option stays shown with shownOption_ unchanged. Choosing the option already shown saves it and
// shows it again.
bool ScriptOptionsPage::chooseOption(const std::string& option) {
  if (!shownOption_.empty() && !saveOptionPage(shownOption_)) {
    session_.dialogs().beep();
    return false;
  }
  hideOptionControls();
  shownOption_ = option;
  showOptionPage(option);
  return true;
}

void ScriptOptionsPage::showOptionPage(const std::string& option) {
  auto& script = settings();
  for (const auto& row : optionRows(option)) {
    if (auto* caption = label(row.slot)) {
      caption->setText(std::string(row.caption));
      caption->setVisible(true);
    }
    Control* shown = control(row.slot);
    switch (row.kind) {
      case OptionValueKind::Switch:
        static_cast<CheckControl*>(shown)->setChecked(switchOn(script, row.setting));
        break;
      case OptionValueKind::LevelList:
      case OptionValueKind::FactorList:
      case OptionValueKind::TagTypeList: {
        auto* list = static_cast<ChoiceControl*>(shown);
        list->clear();
        const auto entries = listEntries(row.kind);
        for (const auto& entry : entries) list->addEntry(entry);
        const auto position = script.number(row.setting);
        // A stored value outside the entries, such as a level of 7, leaves no entry selected.
        // saveOptionPage then keeps that stored value.
        list->select(position >= 0 && position < static_cast<int>(entries.size()) ? static_cast<int>(position) : -1);
        break;
      }
      case OptionValueKind::Number:
      case OptionValueKind::LongNumber:
      case OptionValueKind::Text:
      case OptionValueKind::Path: {
        auto* box = static_cast<TextControl*>(shown);
        box->setText(script.text(row.setting));
        // Only a picked path stays locked; typed values of txt3 are unlocked.
        if (row.slot == OptionSlot::Text3) box->setLocked(row.kind == OptionValueKind::Path);
        break;
      }
      case OptionValueKind::BrowseButton: break;
    }
    // Every row's control becomes visible, the browse button included, but only after its value is
    // set.
    shown->setVisible(true);
  }
  applyEnabling();
}

// Sets every control of the option shown to its enabled state: the master switch's dependents follow
// it, New Day's day format follows either daily box, every other control is enabled.
void ScriptOptionsPage::applyEnabling() {
  // Check1 is read whatever the option is. For New Day, Check1 and Check2 are the two daily boxes,
  // so dailyOn turns on when either is ticked. FollowsMainSwitch appears only on options whose
  // Check1 is "Enabled".
  const auto rows = optionRows(shownOption_);
  const bool mainOn = controls_.checks[0]->isChecked();
  const bool dailyOn = controls_.checks[0]->isChecked() || controls_.checks[1]->isChecked();
  for (const auto& row : rows) {
    bool enabled = true;
    if (row.enabling == OptionEnabling::FollowsMainSwitch) enabled = mainOn;
    if (row.enabling == OptionEnabling::DailyStructure) enabled = dailyOn;
    control(row.slot)->setEnabled(enabled);
  }
}

// applyEnabling reads only Check1 and Check2, so clicks on those two boxes re-run it.
void ScriptOptionsPage::check1Clicked() { applyEnabling(); }
void ScriptOptionsPage::check2Clicked() { applyEnabling(); }

// With no option shown, or a slot the option does not use, the result is false, so any text is let
// through.
bool ScriptOptionsPage::digitsOnly(OptionSlot slot) const {
  for (const auto& row : optionRows(shownOption_))
    if (row.slot == slot) return row.digitsOnly;
  return false;
}

// A key passes when the box is not digits-only or when kDigits accepts it. Otherwise the page
// beeps and returns false.
bool ScriptOptionsPage::keyTyped(OptionSlot slot, char key) {
  if (!digitsOnly(slot) || acceptsKey(kDigits, key)) return true;
  session_.dialogs().beep();
  return false;
}

// Applies the same digits rule to pasted text, but without a beep.
bool ScriptOptionsPage::takesText(OptionSlot slot, std::string_view text) const {
  return !digitsOnly(slot) || acceptsText(kDigits, text);
}

void ScriptOptionsPage::browse() {
  // The picked folder replaces Text3's text. Text3 stays locked, and setText is the way a Path
  // value gets filled.
  controls_.texts[2]->setText(session_.dialogs().pickFolder(std::string(kRequestPickerTitle)));
}

// Example: Cleanup with Text1 "30" and Text3 "abc" returns false at Text3, so CleanupCompactDB and
// the Text1 value are not written either. numbers lines up with rows by index; rows that are not
// numbers hold an empty entry.
bool ScriptOptionsPage::saveOptionPage(const std::string& option) {
  const auto rows = optionRows(option);
  // Every number is converted first: an option is stored whole or not at all.
  std::vector<std::optional<std::int64_t>> numbers;
  for (const auto& row : rows) {
    std::optional<std::int64_t> value;
    if (row.kind == OptionValueKind::Number || row.kind == OptionValueKind::LongNumber) {
      // Number settings convert as 16-bit and LongNumber settings as 32-bit. A row is rejected
      // when wholeNumber gives no value for its text under that type.
      const auto type = row.kind == OptionValueKind::Number ? SettingType::Signed16 : SettingType::Signed32;
      value = wholeNumber(static_cast<TextControl*>(control(row.slot))->text(), type);
      if (!value) return false;
    }
    numbers.push_back(value);
  }
  auto& script = settings();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    Control* shown = control(row.slot);
    switch (row.kind) {
      case OptionValueKind::Switch:
        script.setNumber(row.setting, switchValue(static_cast<CheckControl*>(shown)->isChecked()));
        break;
      case OptionValueKind::LevelList:
      case OptionValueKind::FactorList:
      case OptionValueKind::TagTypeList: {
        // A list always has an entry selected once shown; with none the setting keeps its value.
        const int position = static_cast<ChoiceControl*>(shown)->selectedPosition();
        if (position >= 0) script.setNumber(row.setting, position);
        break;
      }
      case OptionValueKind::Number:
      // The first pass returned early for any number row without a value, so numbers[i] is filled
      // here.
      case OptionValueKind::LongNumber: script.setNumber(row.setting, *numbers[i]); break;
      case OptionValueKind::Text:
      // A picked path is stored as its text, just like typed text.
      case OptionValueKind::Path: script.setText(row.setting, static_cast<TextControl*>(shown)->text()); break;
      case OptionValueKind::BrowseButton: break;
    }
  }
  return true;
}

}  // namespace wizard
