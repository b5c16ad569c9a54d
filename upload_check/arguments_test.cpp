/*
 * Table-driven tests for parseArguments and chooseMode. Each argument case parses its line into a
 * fresh RunContext. A read line is checked by comparing all filled members as one Fields value. A
 * refused line is checked for the event id it reports and for a context left untouched. Each mode
 * case seeds requestId, runs chooseMode against a temporary site, and checks the mode, the trimmed
 * id, the reply base and text, and the reply file written under Output.
 */
#include "upload_check/arguments.h"

#include "tests/support/site_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Mirrors the RunContext members parseArguments fills, so the defaulted equality compares them all
// and a default Fields stands for an untouched context.
struct Fields {
  std::string filePath, dirPath, fileExt, uploadName, userName, groupName;
  std::string uploadSpeed, requestId, ratioText, serverCrc;
  bool hasServerCrc = false;
  bool operator==(const Fields&) const = default;
};

// Prints every field between bars, so gtest failure messages show the whole value.
std::ostream& operator<<(std::ostream& out, const Fields& f) {
  return out << "{" << f.filePath << " | " << f.dirPath << " | " << f.fileExt << " | " << f.uploadName << " | " << f.userName
             << " | " << f.groupName << " | " << f.uploadSpeed << " | " << f.requestId << " | " << f.ratioText << " | "
             << f.serverCrc << " | " << f.hasServerCrc << "}";
}

// The order must follow the member order of Fields, since the braces initialise it by position.
Fields fieldsOf(const brenvik::RunContext& c) {
  return {c.filePath,    c.dirPath,   c.fileExt,   c.uploadName, c.userName,    c.groupName,
          c.uploadSpeed, c.requestId, c.ratioText, c.serverCrc,  c.hasServerCrc};
}

// The line as the server writes it: every field quoted, joined by "|".
std::string quoted(const std::vector<std::string>& fields) {
  std::string line;
  // For {"a", "b"} this yields "a"|"b" with the quotes: the first field opens with a quote, each
  // later one with bar and quote.
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "|\"" : "\"") + fields[i] + "\"";
  return line;
}

// A struct, so a case can write {"42"} or {} for the event id it expects.
struct Refusal {
  std::optional<std::string> eventId;  // where the refusal can be answered
};

struct ArgumentCase {
  const char* name;
  // With raidenFTPd off no line is a server line, so fields past the sixth are ignored, as the G6
  // case shows.
  bool raidenFTPd;
  std::string line;
  std::optional<Fields> fields;  // nothing: the line is refused
  // By default a refusal has no event id to answer under.
  Refusal refusal = {};
};

const std::string kUpload = "/ftp/apps/Some.Release-GRP/disk1.zip";
const std::string kFolder = "/ftp/apps/Some.Release-GRP/";

TEST(ParseArguments, LinesToFields) {
  // The eight-field case is no server line, having fewer than nine fields. There %20 is decoded
  // only in field 0, and fields 1 and 3 keep it. With nine fields, folder and name are taken from
  // the decoded field 0 instead. hasServerCrc checks only the length, so "zz3456zz" counts and
  // "1234567" does not. Empty, "+" and "-" ids pass, because a server line is refused only where
  // isEventIdToken fails.
  const std::vector<ArgumentCase> cases = {
      {"nine-field RaidenFTPD line", true,
       quoted({kUpload, kFolder, ".zip", "disk1.zip", "alice", "Racers", "512", "4711", "1:3"}),
       Fields{kUpload, kFolder, ".zip", "disk1.zip", "alice", "Racers", "512", "4711", "1:3", "", false}},
      {"tenth field of eight characters is the server CRC", true,
       quoted({kUpload, kFolder, ".zip", "disk1.zip", "alice", "Racers", "512", "4711", "1:3", "zz3456zz"}),
       Fields{kUpload, kFolder, ".zip", "disk1.zip", "alice", "Racers", "512", "4711", "1:3", "zz3456zz", true}},
      {"tenth field of seven characters is kept but not used", true,
       quoted({kUpload, kFolder, ".zip", "disk1.zip", "alice", "Racers", "512", "4711", "1:3", "1234567"}),
       Fields{kUpload, kFolder, ".zip", "disk1.zip", "alice", "Racers", "512", "4711", "1:3", "1234567", false}},
      {"recheck line: field 1 is the full path, the folder comes from field 0", true,
       quoted({kUpload, kUpload, ".zip", "disk1.zip", "alice", "Racers", "0", "4711+sc", "1:3"}),
       Fields{kUpload, kFolder, ".zip", "disk1.zip", "alice", "Racers", "0", "4711+sc", "1:3", "", false}},
      {"eight fields as the old usage text: fields 1 and 3 as passed", true,
       quoted({"/ftp/a%20b/x%20y.zip", "/ftp/a%20b/", ".zip", "x%20y.zip", "alice", "Racers", "512", "4711"}),
       Fields{"/ftp/a b/x y.zip", "/ftp/a%20b/", ".zip", "x%20y.zip", "alice", "Racers", "", "", "", "", false}},
      {"nine fields: folder and name inherit the blanks of field 0", true,
       quoted({"/ftp/a%20b/x%20y.zip", "/ftp/a%20b/", ".zip", "x%20y.zip", "alice", "Racers", "512", "4711", "1:3"}),
       Fields{"/ftp/a b/x y.zip", "/ftp/a b/", ".zip", "x y.zip", "alice", "Racers", "512", "4711", "1:3", "", false}},
      {"G6 mode treats a ten-field line as six fields", false,
       quoted({kUpload, "/as/passed/", ".zip", "passed.zip", "alice", "Racers", "512", "4711", "1:3", "12345678"}),
       Fields{kUpload, "/as/passed/", ".zip", "passed.zip", "alice", "Racers", "", "", "", "", false}},
      {"backslashes in path fields read as slashes", true,
       quoted({"C:\\ftp\\apps\\Rel\\disk1.zip", "C:\\ftp\\apps\\Rel\\", ".zip", "disk1.zip", "alice", "Racers", "9", "7",
               "unlimited"}),
       Fields{"C:/ftp/apps/Rel/disk1.zip", "C:/ftp/apps/Rel/", ".zip", "disk1.zip", "alice", "Racers", "9", "7",
              "unlimited", "", false}},
      {"a bar inside a quoted name stays in the field", true,
       quoted({"/r/a|b.zip", "/r/", ".zip", "a|b.zip", "alice", "Racers", "1", "42", "1:1"}),
       Fields{"/r/a|b.zip", "/r/", ".zip", "a|b.zip", "alice", "Racers", "1", "42", "1:1", "", false}},
      {"quotes stay in paths and names, other fields lose them", true,
       quoted({"/r/a\"b.zip", "/r/", ".zip", "a\"b.zip", "al\"ice", "Rac\"ers", "1", "42", "1:1"}),
       Fields{"/r/a\"b.zip", "/r/", ".zip", "a\"b.zip", "alice", "Racers", "1", "42", "1:1", "", false}},
      {"unquoted line is split on bars", true, "/r/a.zip|/r/|.zip|a.zip|alice|Racers|1|42|1:1",
       Fields{"/r/a.zip", "/r/", ".zip", "a.zip", "alice", "Racers", "1", "42", "1:1", "", false}},
      {"unquoted line with some fields quoted as a whole", false, "/r/a.zip|\"/r/\"|.zip|a.zip|alice|\"\"",
       Fields{"/r/a.zip", "/r/", ".zip", "a.zip", "alice", "NoGroup", "", "", "", "", false}},
      {"empty group", true, quoted({kUpload, kFolder, ".zip", "disk1.zip", "alice", "", "512", "4711", "1:3"}),
       Fields{kUpload, kFolder, ".zip", "disk1.zip", "alice", "NoGroup", "512", "4711", "1:3", "", false}},
      {"five fields", true, quoted({kUpload, kFolder, ".zip", "disk1.zip", "alice"}),
       Fields{kUpload, kFolder, ".zip", "disk1.zip", "alice", "NoGroup", "", "", "", "", false}},
      {"one field", true, quoted({kUpload}), Fields{kUpload, "", "", "", "", "NoGroup", "", "", "", "", false}},
      {"request id of a recheck that begins with +", true,
       quoted({kUpload, kFolder, ".zip", "disk1.zip", "alice", "Racers", "0", "+sc", "1:3"}),
       Fields{kUpload, kFolder, ".zip", "disk1.zip", "alice", "Racers", "0", "+sc", "1:3", "", false}},
      // An id without letter or digit still names a file of the reply folder: the upload is checked.
      {"empty event id of a server line", true,
       quoted({kUpload, kFolder, ".zip", "disk1.zip", "alice", "Racers", "512", "", "1:3"}),
       Fields{kUpload, kFolder, ".zip", "disk1.zip", "alice", "Racers", "512", "", "1:3", "", false}},
      {"event id of a bare plus sign", true,
       quoted({kUpload, kFolder, ".zip", "disk1.zip", "alice", "Racers", "512", "+", "1:3"}),
       Fields{kUpload, kFolder, ".zip", "disk1.zip", "alice", "Racers", "512", "+", "1:3", "", false}},
      {"event id of a bare minus sign", true,
       quoted({kUpload, kFolder, ".zip", "disk1.zip", "alice", "Racers", "512", "-", "1:3"}),
       Fields{kUpload, kFolder, ".zip", "disk1.zip", "alice", "Racers", "512", "-", "1:3", "", false}},

      // Refusals.
      {"stray quote in an unquoted line", true, "/r/a.zip|/r/|.zip|a\"b.zip|alice|Racers|1|42|1:1", std::nullopt,
       {"42"}},
      {"stray quote in an unquoted G6 line", false, "/r/a.zip|/r/|.zip|\"a.zip|alice|Racers", std::nullopt, {}},
      {"more than ten fields: field 7 cannot be trusted as the event id", true,
       quoted({kUpload, kFolder, ".zip", "disk1.zip", "alice", "Racers", "1", "42", "1:1", "12345678", "x"}),
       std::nullopt, {}},
      // The fixed fields at the end still name the event: the refusal is answered there.
      {"bar in a name of an unquoted line shifts the fields", true, "/r/a|b.zip|/r/|.zip|a|b.zip|alice|Racers|1|42|1:1",
       std::nullopt, {"42"}},
      {"shifted line ending in the server CRC", true, "/r/a|b.zip|/r/|.zip|a|b.zip|alice|Racers|1|43|unlimited|0a1b2c3d",
       std::nullopt, {"43"}},
      {"shifted G6 line: no event id at all", false, "/r/a|b.zip|/r/|.zip|a|b.zip|alice|Racers|1|42|1:1", std::nullopt, {}},
      {"name field differs from the last part of field 0", true,
       quoted({kUpload, kFolder, ".zip", "disk2.zip", "alice", "Racers", "512", "4711", "1:3"}), std::nullopt,
       {"4711"}},
      {"event id that is not a plain token", true,
       quoted({kUpload, kFolder, ".zip", "disk1.zip", "alice", "Racers", "512", "../../x", "1:3"}), std::nullopt, {}},
      {"event id with two plus signs", true,
       quoted({kUpload, kFolder, ".zip", "disk1.zip", "alice", "Racers", "512", "1+sc+x", "1:3"}), std::nullopt, {}},
      {"quoted line with a field whose quotes went missing", true,
       "\"/r/a.zip\"|/r/|\".zip\"|\"a.zip\"|\"alice\"|\"Racers\"|\"1\"|\"42\"|\"1:1\"", std::nullopt, {"42"}},
      {"ambiguous line whose event id cannot be used", true,
       quoted({kUpload, kFolder, ".zip", "other.zip", "alice", "Racers", "512", "a b", "1:3"}), std::nullopt, {}},
  };
  for (const auto& c : cases) {
    // The trace names the case and its raw line, so a failing row can be found.
    SCOPED_TRACE(std::string(c.name) + ": " + c.line);
    // Each case gets a fresh context, so fields left by an earlier case cannot enter the
    // comparison.
    brenvik::RunContext context;
    context.config.raidenFTPd = c.raidenFTPd;
    auto problem = brenvik::parseArguments(context, c.line);
    if (c.fields) {
      // The message is streamed only when the expectation fails, that is when problem holds a
      // value.
      EXPECT_FALSE(problem.has_value()) << problem->message;
      EXPECT_EQ(fieldsOf(context), *c.fields);
    } else {
      // ASSERT returns from the whole test on failure, so problem is never dereferenced empty
      // below.
      ASSERT_TRUE(problem.has_value());
      // A refused line takes its id from the end of its fields. In "...|1|42|1:1" the last field
      // reads as a ratio, so 42 before it is taken. In "...|43|unlimited|0a1b2c3d" the ratio is
      // second to last, so 43 is taken. G6 mode seeks no id, and "../../x" and "a b" give none.
      EXPECT_EQ(problem->eventId, c.refusal.eventId);
      EXPECT_EQ(fieldsOf(context), Fields{}) << "a refused line fills nothing";
    }
  }
}

TEST(ChooseMode, AskOrRecheckAndTheFirstReply) {
  struct Case {
    const char* name;
    bool raidenFTPd;
    std::string requestId;
    bool askMode;
    std::string requestIdAfter, replyName, replyText, fileText;  // fileText empty: no reply file
  };
  // "4711+sc" is cut at the plus to "4711" and answered in site-RECHECK.4711 with the
  // re-processing text. Ask mode writes "1\r\n", and the file holds it followed by another CR LF.
  // G6 mode sets the same names and text but writes no file.
  const std::vector<Case> cases = {
      {"ask mode", true, "4711", true, "4711", "ask-onFileUploaded.", "1\r\n", "1\r\n\r\n"},
      {"recheck mode", true, "4711+sc", false, "4711", "site-RECHECK.", "", " > re-processing file...\r\n"},
      {"recheck with empty id", true, "+sc", false, "", "site-RECHECK.", "", " > re-processing file...\r\n"},
      {"ask mode, eight-field line: empty id", true, "", true, "", "ask-onFileUploaded.", "1\r\n", "1\r\n\r\n"},
      {"G6: ask mode, nothing written", false, "", true, "", "ask-onFileUploaded.", "1\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own site, so a reply file of one case cannot satisfy the exists check of
    // another.
    testsite::TemporarySite site;
    brenvik::RunContext context;
    context.config.raidenFTPd = c.raidenFTPd;
    // raidenPath is the site root, so replyBase must equal the root plus Output/ and the reply
    // name.
    context.config.raidenPath = site.root();
    context.requestId = c.requestId;
    brenvik::chooseMode(context);
    EXPECT_EQ(context.askMode, c.askMode);
    // chooseMode erases requestId from the plus onward, so "+sc" alone becomes empty.
    EXPECT_EQ(context.requestId, c.requestIdAfter);
    EXPECT_EQ(context.replyBase, site.path("Output/" + c.replyName));
    EXPECT_EQ(context.replyText, c.replyText);
    // The file is looked up under the trimmed id, which shows the "+sc" part was removed before
    // the reply was written.
    EXPECT_EQ(site.exists("Output/" + c.replyName + c.requestIdAfter), !c.fileText.empty());
    EXPECT_EQ(site.read("Output/" + c.replyName + c.requestIdAfter), c.fileText);
  }
}

}  // namespace
