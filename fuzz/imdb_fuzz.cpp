// SITE IMDB's reading of what a web server answers: the search answer, the title page and its box.
#include "fuzz/fuzz_support.h"

#include "platform/text_helpers.h"
#include "release_commands/imdb_lookup.h"

namespace {

const tolmar::StepRunner kStep = [](const std::function<void()>& work) {
  work();
  return true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string page(fuzzing::textOf(data, size));
  tolmar::TitlePageChoice choice = tolmar::chooseTitlePage(page, "www.imdb.com");
  fuzzing::expect(choice.path.empty() != choice.reply.empty(), "the first answer leads to a page or a reply");
  // The markers are matched in any letter case, the title path too.
  if (!choice.path.empty()) {
    fuzzing::expect(platform::lowerCase(choice.path.substr(0, 7)) == "/title?", "the page is a title page");
  }

  // The page's own text may hold line ends and over-long words; the box's size is what is promised.
  auto box = tolmar::imdbBox(page, "http://www.imdb.com", "/Title?1", {true, true, true, true, true}, kStep);
  if (box) fuzzing::expect(box->size() < 16 * 1024 && box->ends_with("---'"), "the box is bounded and closed");
  int width = size > 0 ? data[0] % 64 : 50;
  tolmar::wrapText(page, width, size > 2 ? data[2] % 20 - 2 : 14, 0, size > 1 && data[1] % 2);
  return 0;
}
