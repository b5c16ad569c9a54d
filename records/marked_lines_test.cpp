#include "records/marked_lines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// A line of the mark of unrecorded lines reads back as it was written: the owner may hold "/" and the
// record line TABs; a line an older version wrote gives the upload without its file, or no upload; a
// line of no form gives nothing.
TEST(MarkedLines, MarkedLinesReadBackAsWritten) {
  using records::MarkedLine;
  using records::UploadIdentity;
  const platform::fs::FileStamp file{2049, 131077, 1048576, 1765000000123456789};
  const std::vector<MarkedLine> lines = {
      {"a.r00", UploadIdentity{"bob", 1048576, file}, "bob|a.r00|1048576|Crew|100|1:3"},
      {"a.r00", UploadIdentity{"bob", 1048576, file}, "bob|a.r00|1048576|Crew|100|1:3", true},
      {"a.r00", UploadIdentity{"bob", 1048576}, "bob|a.r00|1048576|Crew|100|1:3"},
      {"a.r00", UploadIdentity{"odd/owner", 0}, "line|with\ttab|and/slash"},
      {"a.r00", UploadIdentity{"", 7}, "g6|a.r00|7|NoGroup"},
      {"a.r00", std::nullopt, "bob|a.r00|1048576|Crew|100|1:3"},
  };
  for (const MarkedLine& line : lines) {
    std::optional<std::string> text = records::markedLineText(line);
    ASSERT_TRUE(text.has_value());
    std::optional<MarkedLine> back = records::parseMarkedLine(*text);
    ASSERT_TRUE(back.has_value()) << *text;
    EXPECT_EQ(back->name, line.name);
    EXPECT_EQ(back->upload, line.upload) << *text;
    EXPECT_EQ(back->line, line.line);
    EXPECT_EQ(back->bad, line.bad);
  }
  EXPECT_EQ(records::markedLineText({"a.r00", UploadIdentity{"bob", 1048576, file}, "x"}),
            "/1048576:2049:131077:1765000000123456789/a.r00/bob\tx");
  EXPECT_EQ(records::markedLineText({"a.r00", UploadIdentity{"bob", 1048576, file}, "x", true}),
            "/bad:1048576:2049:131077:1765000000123456789/a.r00/bob\tx");
  // A bad line always tells its file.
  EXPECT_EQ(records::markedLineText({"a.r00", UploadIdentity{"bob", 1}, "x", true}), std::nullopt);
  EXPECT_EQ(records::markedLineText({"a.r00", UploadIdentity{"b\tob\r\n", 1}, "x\r\ny"}), "/1/a.r00/bob\txy");
  EXPECT_EQ(records::parseMarkedLine("a.r00/bob|a.r00|1|Crew")->line, "bob|a.r00|1|Crew");
  for (const char* name : {"", "a/b", "a\rb"}) EXPECT_EQ(records::markedLineText({name, UploadIdentity{}, "x"}), std::nullopt);
  for (const char* text : {"", "no name end", "/a.r00/1", "/1/a.r00/bob no owner end", "//a.r00/bob\tx", "/1x/a.r00/bob\tx",
                           "/1//bob\tx", "/1:2:3/a.r00/bob\tx", "/1:2:3:x/a.r00/bob\tx", "/bad:1/a.r00/bob\tx",
                           "/bad:/a.r00/bob\tx"}) {
    EXPECT_EQ(records::parseMarkedLine(text).has_value(), false) << text;
  }
}

}  // namespace
