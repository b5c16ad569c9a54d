// The INI store: any file by that name loads, and a key written reads back as written.
#include "fuzz/fuzz_support.h"

#include "platform/ini_store.h"

#include <algorithm>
#include <cctype>

namespace {

// Section and key names from the input's letters and digits, so that they mean the same to the
// reader as to the writer; "K" when there are none.
std::string nameFrom(const std::string& text) {
  std::string name;
  for (char c : text.substr(0, 12)) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  return name.empty() ? "K" : name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [file, change] = fuzzing::twoParts(fuzzing::textOf(data, size));
  const std::string path = fuzzing::scratchFolder() + "store.ini";
  fuzzing::writeFile(path, file);
  platform::IniStore store;
  if (!store.load(path)) fuzzing::broken("an existing file loads");
  std::string section = nameFrom(change), key = nameFrom(change.size() > 12 ? change.substr(12) : "");

  // The value keeps every byte but CR and LF; a reader drops its leading blanks and tabs.
  std::string value = change.size() > 24 ? change.substr(24) : "";
  if (!store.write(section, key, value)) fuzzing::broken("the store writes its file");
  std::string expected;
  for (char c : value) {
    if (c != '\r' && c != '\n') expected += c;
  }
  expected.erase(0, std::min(expected.size(), expected.find_first_not_of(" \t")));
  platform::IniStore reread;
  if (!reread.load(path)) fuzzing::broken("the written file loads");
  fuzzing::expect(reread.read(section, key, "\x01none") == expected, "a written key reads back");
  return 0;
}
