#pragma once

#include "site_frame/site_run.h"

#include <span>

namespace tolmar {

// Every command word and its handler, in the order Main compares the words. The login, logout and
// pre-change-directory events arrive as the words "LASTON LOGIN", "LASTON LOGOUT" and "MSG INCOMING"
// and pass through the same table.
std::span<const CommandEntry> commandTable();

}  // namespace tolmar
