#pragma once

#include <cstdint>
#include <string>

namespace race {

// The fixed-width fields of the 72-column boxes in the reply and the .message file. Both blank out
// every character an FTP client would not draw in one column (codes 0-31, 127-191, 254, 255), so a
// field never breaks its box. `side` is compared exactly: only "R" puts the padding on the right.

// Keeps the last width - 1 characters, so a value never touches the label next to it; a long value
// loses its beginning. Throws std::invalid_argument for a width below 1.
std::string padField(const std::string& value, std::int16_t width, const std::string& side);

// Side "R": a longer value keeps its beginning and ends in "..."; a value of exactly the width stays
// as it is. Other sides right-align without cutting. Throws std::invalid_argument for a width below 1,
// and for a longer value with side "R" and a width below 3, or with any other side.
std::string padFieldEllipsis(const std::string& value, std::int16_t width, const std::string& side);

}  // namespace race
