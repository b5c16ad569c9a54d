// The server's per-folder control record: the same changes made by the pass that searches the record
// piece by piece (a control that gathers its changes), by a control that makes each at once (through
// that pass where its rule lets) and by the pass over its whole text leave the same record, wherever
// the rows changed lie around the pieces' edges.
//
// The input: a byte choosing the edge (the first or the second piece's end) and whether rows follow
// the placed text or it ends the record, a byte choosing where
// the placed text begins (from 80 bytes before that edge to 15 after it), a byte of changes (two bits
// for each of the first four names: access given, row forgotten, entry moved, nothing), then the
// placed text, among rows of other entries before and after it. The names are the first fields of
// its lines. The search those passes make is compared with the whole text first.
#include "fuzz/fuzz_support.h"

#include "tests/support/record_passes.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using testsite::record_passes::Change;

// How many names of the placed text are changed at most: the streamed pass looks for a few.
constexpr std::size_t kNamesChanged = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t edge = testsite::record_passes::kPiece * (1 + data[0] % 2);
  const std::size_t offset = edge - 80 + data[1] % 96;
  const unsigned kinds = data[2];
  const std::string placed(fuzzing::textOf(data + 3, size - 3));

  std::vector<std::string> names;
  for (std::size_t start = 0; start < placed.size() && names.size() < kNamesChanged;) {
    std::size_t end = placed.find('\n', start);
    if (end == std::string::npos) end = placed.size();
    std::string name = placed.substr(start, end - start);
    name = name.substr(0, name.find('\t'));
    if (!name.empty() && name.back() == '\r') name.pop_back();
    if (testsite::record_passes::usableName(name) && testsite::record_passes::usableName(name + "-m") &&
        std::find(names.begin(), names.end(), name) == names.end() &&
        std::find(names.begin(), names.end(), name + "-m") == names.end() && !name.ends_with("-m")) {
      names.push_back(name);
    }
    start = end + 1;
  }
  std::vector<Change> changes;
  for (std::size_t index = 0; index < names.size(); ++index) {
    switch ((kinds >> (2 * index)) & 3) {
      case 0:
        changes.push_back({Change::Kind::kSetAccess, names[index], ""});
        break;
      case 1:
        changes.push_back({Change::Kind::kForget, names[index], ""});
        break;
      case 2:
        changes.push_back({Change::Kind::kMove, names[index], names[index] + "-m"});
        break;
      default:
        break;
    }
  }
  const std::string record = testsite::record_passes::recordWithPlaced(offset, placed, (data[0] & 2) != 0 ? 0 : 4096);
  // The search itself finds what the whole text holds: the rows of the names and of their moved names,
  // and whether the record is rows ending in CR LF alone.
  {
    std::vector<std::string> searched;
    for (const std::string& name : names) {
      searched.push_back(name);
      searched.push_back(name + "-m");
    }
    const std::string path = fuzzing::scratchFolder() + "searched";
    fuzzing::writeFile(path, record);
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) std::abort();
    const auto found = records::control_record::searchRows(descriptor, record.size(), searched);
    ::close(descriptor);
    fuzzing::expect(found && testsite::record_passes::searchedOf(*found) ==
                                 testsite::record_passes::searchedInWholeText(record, searched),
                    "the search finds the rows and tells the line ends as the whole text does");
  }
  if (changes.empty()) return 0;
  const auto [streamed, atOnce, atOnceExpected, whole] =
      testsite::record_passes::allPasses(fuzzing::scratchFolder(), record, changes);
  fuzzing::expect(streamed == whole, "the gathered changes' streamed pass and the whole-text pass leave the same record");
  fuzzing::expect(atOnce == whole, "the changes made at once and the whole-text pass leave the same record");
  fuzzing::expect(atOnceExpected == whole,
                  "the changes made at once, each from the search the step before kept, and the whole-text pass leave the same record");
  return 0;
}
