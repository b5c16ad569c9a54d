// The NFO excerpt of the release's .message, from any NFO a user uploads.
#include "fuzz/fuzz_support.h"

#include "platform/file_system.h"
#include "race/nfo_excerpt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& folder = fuzzing::scratchFolder();
  brenvik::RunContext context;
  context.dirPath = folder;
  context.config.tempCheck = folder;
  context.config.scriptPath = folder;
  context.config.thePattern = "(genre|imdb|url|release|size) *:";
  context.flatReleaseName = "Some.Release-GRP";
  context.fileExt = ".rar";
  context.uploadName = "some.r00";
  race::RaceState state;
  state.nfoText = std::string(fuzzing::textOf(data, size));
  std::string block = race::parseNFO(context, state);
  // Every line of the .message frame is 72 characters and CR LF.
  for (std::size_t at = 0; at < block.size();) {
    std::size_t end = block.find("\r\n", at);
    fuzzing::expect(end != std::string::npos && end - at == 72, "an excerpt line is 72 characters");
    at = end + 2;
  }
  return 0;
}
