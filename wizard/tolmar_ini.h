#pragma once

#include "wizard/value_forms.h"

#include <string>
#include <string_view>

namespace wizard {

// The keys the wizard sets in Tolmar.ini (RaidenFTPD sites only), in the order written: TOLMAR,
// PATHS, EGGDROP (sitebot on), the command sections, TOLMARNEWDIR, TOLMARTOOL. A disabled command gets
// only its switch key; the other keys keep what the file holds.
IniEntries tolmarIniEntries(const ScriptSettings& settings);

// The path table entry of a section path item: physical folder as stored, "/" and the folder's last
// part, section name, search level 2, dupe-check 1, pre-section 0, and an empty last field.
std::string pathTableEntry(std::string_view item);

}  // namespace wizard
