// The server's per-folder control record: any record reads, and an entry stored reads back as
// stored while every other entry stays as it was.
#include "fuzz/fuzz_support.h"

#include "platform/text_helpers.h"
#include "records/server_control.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

using Entry = records::AclFileServerControl::Entry;

bool operator==(const Entry& a, const Entry& b) {
  return a.name == b.name && a.owner == b.owner && a.group == b.group && a.mode == b.mode && a.status == b.status;
}

// The entries of the record as the record's own reader sees them, by name.
std::vector<Entry> entriesOf(const std::string& folder, const std::vector<std::string>& names) {
  std::vector<Entry> entries;
  for (const auto& name : names) {
    auto entry = records::AclFileServerControl::entryOf(folder + name);
    if (!entry) fuzzing::broken("a record that exists reads");
    entries.push_back(*entry);
  }
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [record, change] = fuzzing::twoParts(fuzzing::textOf(data, size));
  const std::string folder = fuzzing::scratchFolder();
  fuzzing::writeFile(folder + records::AclFileServerControl::kRecordName, record);
  // The names the record holds that can name a path in the folder (the first few: each is one read).
  std::vector<std::string> names;
  for (std::string line : platform::splitText(record, "\n")) {
    if (names.size() == 32) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string name = line.substr(0, line.find('\t'));
    if (!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..") {
      names.push_back(name);
    }
  }
  std::vector<Entry> before = entriesOf(folder, names);

  // The stored entry: a plain name, its other fields from the input (TAB, CR and LF become blanks).
  std::vector<std::string> fields = platform::splitText(change, "\t");
  fields.resize(std::max<std::size_t>(fields.size(), 5));
  std::string name;
  for (char c : fields[0].substr(0, 16)) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  if (name.empty()) name = "entry";
  Entry stored{name, fields[1], fields[2], fields[3], fields[4].empty() ? "0" : fields[4]};
  if (!records::AclFileServerControl::storeEntry(folder + name, stored)) fuzzing::broken("an entry is stored");
  Entry expected{name, platform::blankedChars(stored.owner, "\t\r\n"), platform::blankedChars(stored.group, "\t\r\n"),
                 platform::blankedChars(stored.mode, "\t\r\n"), platform::blankedChars(stored.status, "\t\r\n")};
  auto read = records::AclFileServerControl::entryOf(folder + name);
  fuzzing::expect(read && *read == expected, "a stored entry reads back");

  std::vector<Entry> after = entriesOf(folder, names);
  for (std::size_t index = 0; index < names.size(); ++index) {
    if (names[index] != name) fuzzing::expect(after[index] == before[index], "other entries stay as they were");
  }
  return 0;
}
