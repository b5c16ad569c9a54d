#include "records/moving_file_marks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// A line of the mark of moving files reads back as it was written; names no line can hold, and lines
// of another form, give nothing.
TEST(MovingFileMarks, MovingFilesReadBackAsWritten) {
  using records::MovingFile;
  const platform::fs::FileStamp file{2049, 131077, 1048576, 1765000000123456789};
  const MovingFile moving{"a.r00-not_tested", file, {"a.r00", "a.r00-bad"}};
  const std::optional<std::string> text = records::movingFileText(moving);
  ASSERT_EQ(text, "/1048576:2049:131077:1765000000123456789/a.r00-not_tested/a.r00/a.r00-bad");
  const std::optional<MovingFile> back = records::parseMovingFile(*text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->name, moving.name);
  EXPECT_EQ(back->file, moving.file);
  EXPECT_EQ(back->targets, moving.targets);
  for (const MovingFile& unheld : {MovingFile{"", file, {}}, MovingFile{"a/b", file, {}}, MovingFile{"a", file, {"b\r"}}}) {
    EXPECT_EQ(records::movingFileText(unheld), std::nullopt) << unheld.name;
  }
  for (const char* other : {"", "a.r00/b", "/1/a.r00/b", "/1:2:3:4//b", "/1:2:3:4/a.r00//b", "/1:2:3:x/a.r00/b"}) {
    EXPECT_EQ(records::parseMovingFile(other).has_value(), false) << other;
  }
}

}  // namespace
