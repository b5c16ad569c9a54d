// The disk total of a file_id.diz as a release's uploader wrote it.
#include "fuzz/fuzz_support.h"

#include "race/archive_labels.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string count = race::diskCount(std::string(fuzzing::textOf(data, size)));
  // The taggers read it back as a whole number.
  fuzzing::expect(!count.empty() && count.find_first_not_of("0123456789") == std::string::npos, "a count is digits");
  fuzzing::expect(count == "0" || count.front() != '0', "a count has no leading zero");
  return 0;
}
