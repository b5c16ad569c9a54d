#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsite {

// One framed line of a golden .message or reply text: it must be exactly 72 columns; CR LF is added.
inline std::string row(const std::string& text) {
  EXPECT_EQ(text.size(), 72u) << "[" << text << "]";
  return text + "\r\n";
}

// A value line of the race information: the 13-column label, the value padded to 57, " |".
inline std::string valueRow(const std::string& label, const std::string& value) {
  return row(label + value + std::string(value.size() < 57 ? 57 - value.size() : 0, ' ') + " |");
}

}  // namespace testsite
