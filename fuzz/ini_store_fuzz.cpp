// The INI store: any file by that name loads, and a key written reads back as written. A view of the
// file reads the keys of the sections it was loaded with as the store does.
#include "fuzz/fuzz_support.h"

#include "platform/ini_store.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

  // The names of the file's own first lines as they stand (blanks and all), and the ones of the change.
  platform::IniView view;
  std::vector<std::pair<std::string, std::string>> asked{{section, key}};
  std::string lastSection;
  for (std::size_t start = 0, lines = 0; start < file.size() && lines < 16; ++lines) {
    std::size_t end = std::min(file.find('\n', start), file.size());
    const std::string line = file.substr(start, end - start);
    if (line.find('[') != std::string::npos) lastSection = line.substr(line.find('[') + 1, line.find(']') - line.find('[') - 1);
    asked.emplace_back(lastSection, line.substr(0, line.find('=')));
    start = end + 1;
  }
  std::vector<std::string_view> sections;
  for (const auto& named : asked) sections.push_back(named.first);
  if (!view.load(path, sections)) fuzzing::broken("an existing file loads as a view");
  for (const auto& [askedSection, askedKey] : asked) {
    fuzzing::expect(view.read(askedSection, askedKey, "\x01none") == store.read(askedSection, askedKey, "\x01none"),
                    "a view reads a key as the store does");
  }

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
