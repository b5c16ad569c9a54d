// The answer form of the ZIP and MP3 reader: any bytes decode or are refused, and fields round-trip.
#include "fuzz/fuzz_support.h"

#include "platform/media_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(fuzzing::textOf(data, size));
  if (auto fields = platform::decodeFields(text)) {
    auto again = platform::decodeFields(platform::encodeFields(*fields));
    fuzzing::expect(again && *again == *fields, "decoded fields encode to the same fields");
  }
  // The input's parts as fields, as the reader would send entry names holding any byte.
  std::vector<std::string> fields;
  for (std::size_t at = 0; at < text.size(); at += 7) fields.push_back(text.substr(at, data[at] % 13));
  auto decoded = platform::decodeFields(platform::encodeFields(fields));
  fuzzing::expect(decoded && *decoded == fields, "encoded fields decode to the same fields");
  return 0;
}
