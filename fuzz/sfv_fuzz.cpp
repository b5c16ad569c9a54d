// SFV lines and whole SFV files as users upload them.
#include "fuzz/fuzz_support.h"

#include "platform/text_helpers.h"
#include "upload_check/sfv_line.h"

#include <cctype>

namespace {

// An entry's name is used as a file name in the release folder, its CRC is compared as hex text.
void expectSafeEntry(const brenvik::RunContext& context) {
  const std::string& name = context.sfvEntryName;
  fuzzing::expect(!name.empty() && name != "." && name != "..", "an entry names a file");
  fuzzing::expect(name.find_first_of("/\\") == std::string::npos, "an entry stays in its folder");
  fuzzing::expect(name.find('\0') == std::string::npos, "an entry names one file");
  fuzzing::expect(context.sfvEntryCrc.size() == 8, "an entry's CRC has eight digits");
  for (char c : context.sfvEntryCrc) fuzzing::expect(std::isxdigit(static_cast<unsigned char>(c)), "a CRC is hex");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(fuzzing::textOf(data, size));
  brenvik::RunContext context;
  for (const std::string& line : platform::splitText(text, "\n")) {
    if (brenvik::parseSfvLine(context, line)) expectSafeEntry(context);
  }
  const std::string sfv = fuzzing::scratchFolder() + "release.sfv";
  fuzzing::writeFile(sfv, text);
  brenvik::RunContext fileContext;
  brenvik::forEachSfvEntry(fileContext, sfv, [&](bool) { expectSafeEntry(fileContext); });
  return 0;
}
