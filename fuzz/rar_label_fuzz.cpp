// The RAR label reader on any file a user uploads under a RAR name.
#include "fuzz/fuzz_support.h"

#include "platform/rar_label.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzzing::scratchFolder() + "upload.rar";
  fuzzing::writeFile(path, fuzzing::textOf(data, size));
  int method = platform::readRarMethod(path);
  fuzzing::expect(method == 0 || (method >= 0x30 && method <= 0x35), "a method is a RAR method's digit or 0");
  return 0;
}
