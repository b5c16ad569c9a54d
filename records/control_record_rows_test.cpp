#include "records/control_record_rows.h"

#include "tests/support/record_passes.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace records::control_record;
using records::ControlRecordChange;

// A record written to a file of the folder and held open for reading, as a rewrite holds it.
class HeldRecord {
 public:
  HeldRecord(const testsite::TemporaryFolder& folder, const std::string& text) : size_(text.size()) {
    folder.write("record", text);
    descriptor_ = ::open(folder.path("record").c_str(), O_RDONLY | O_CLOEXEC);
  }
  ~HeldRecord() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  HeldRecord(const HeldRecord&) = delete;
  HeldRecord& operator=(const HeldRecord&) = delete;
  platform::HeldFile held() const { return {descriptor_, size_, {}}; }

 private:
  int descriptor_ = -1;
  std::uint64_t size_;
};

// What the rows write as the new record, copied stretches taken from `record`.
template <typename Rows>
std::string written(const Rows& rows, const std::string& record) {
  std::string text;
  const platform::fs::PieceWriter write = [&](std::string_view piece) {
    text.append(piece);
    return true;
  };
  rows.writeTo(write, [&](std::uint64_t offset, std::uint64_t length) { return write(std::string_view(record).substr(offset, length)); });
  return text;
}

ControlRecordChange setAccessOf(std::vector<std::string> names) {
  return {ControlRecordChange::Kind::kSetAccess, std::move(names), {}, "766", "carol", "Crew"};
}

// The search finds a row wherever it begins around the edge of the pieces it reads, and a name that
// stands elsewhere in a line is no row; a record is rows ending in CR LF alone only without a line
// that ends otherwise, begins with a TAB or is empty, wherever that line lies (at its very start too).
TEST(ControlRecordSearch, FindsRowsWhereverTheyLieAndTellsARecordOfRowsEndingInCrLfAlone) {
  testsite::TemporaryFolder folder;
  const std::string row = "Target-GRP\talice\tRacers\t777\t0\r\n";
  for (std::size_t offset = testsite::record_passes::kPiece - 40; offset <= testsite::record_passes::kPiece + 4; ++offset) {
    const std::string record = testsite::record_passes::recordWithPlaced(offset, row + "Other\tTarget-GRP\tx\t1\t0\r\n");
    HeldRecord held(folder, record);
    const auto found = searchRows(held.held().descriptor, record.size(), {"Target-GRP"});
    ASSERT_TRUE(found) << offset;
    ASSERT_EQ(found->startsOf.at("Target-GRP"), std::vector<std::size_t>{offset}) << offset;
    EXPECT_EQ(found->lines.at(offset).text, row.substr(0, row.size() - 2));
    EXPECT_TRUE(found->onlyRowsEndingInCrLf) << offset;
    EXPECT_EQ(found->size, record.size());
  }
  struct Case {
    const char* name;
    std::string record;
    bool onlyRowsEndingInCrLf;
  };
  const std::string rows = testsite::record_passes::fillerRows(200);
  const Case cases[] = {
      {"rows ending in CR LF", rows, true},
      {"no record at all", "", true},
      {"an LF alone at the start", "\n" + rows, false},
      {"an LF alone ending the first row", "a\tb\tc\t1\t0\n" + rows, false},
      {"an empty line", rows + "\r\n" + rows, false},
      {"a line that begins with a TAB", rows + "\tb\tc\t1\t0\r\n", false},
      {"a last line without its line end", rows + "a\tb", false},
  };
  for (const Case& c : cases) {
    HeldRecord held(folder, c.record);
    const auto found = searchRows(held.held().descriptor, c.record.size(), {"a"});
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(found->onlyRowsEndingInCrLf, c.onlyRowsEndingInCrLf) << c.name;
  }
  // The line ends are looked at a block of bytes at a time: a wrong one is found at every place in a
  // block and across two, its bytes before it in the block before too.
  for (std::size_t offset = 64; offset < 64 + 130; ++offset) {
    for (const char* wrong : {"x\tb\n", "\r\n", "\tb\r\n"}) {
      const std::string record = testsite::record_passes::fillerRows(offset) + wrong + testsite::record_passes::fillerRows(300);
      HeldRecord held(folder, record);
      const auto found = searchRows(held.held().descriptor, record.size(), {"a"});
      ASSERT_TRUE(found);
      EXPECT_FALSE(found->onlyRowsEndingInCrLf) << offset << " " << ::testing::PrintToString(std::string(wrong));
    }
  }
}

// The search finds each name's rows, their lines, and whether the record is rows ending in CR LF alone,
// exactly as the whole text tells them, wherever the lines lie: around the edge of the pieces it reads,
// at the record's start and end, across the blocks its line ends are looked at by. Among the lines:
// rows of each name, a row ending in LF alone, one that begins with a TAB, an empty line, a row whose
// name only begins with a name looked for or holds one further in, a name in another field, a last line
// without its line end. A look-up that does not look at line ends finds the same rows.
TEST(ControlRecordSearch, FindsTheRowsAndTellsTheLineEndsAsTheWholeTextDoes) {
  using testsite::record_passes::searchedInWholeText;
  using testsite::record_passes::searchedOf;
  testsite::TemporaryFolder folder;
  const std::vector<std::string> names{"Rel-GRP", "[NUKED]-Rel-GRP-[NUKED]", "F", "Rel-GRP.--INCOMPLETE"};
  const std::string rows = "Rel-GRP\talice\tRacers\t777\t0\r\n[NUKED]-Rel-GRP-[NUKED]\tbob\tCrew\t444\t0\r\n"
                           "F\tx\ty\t1\t0\r\nRel-GRP.--INCOMPLETE\tbob\tCrew\t544\t0\r\n";
  const std::string placedTexts[] = {
      rows,
      rows + "Rel-GRP\tcarol\tCrew\t777\t0\n",
      rows + "\tRel-GRP\tx\t1\t0\r\n",
      rows + "\r\n" + rows,
      "Rel-GRPx\ta\tb\t1\t0\r\nxRel-GRP\ta\tb\t1\t0\r\nOther\tRel-GRP\tb\t1\t0\r\nRel-GRP\r\r\n" + rows,
      rows + "Rel-GRP",
      rows + "Rel-GRP\r",
      "\n" + rows,
  };
  int compared = 0;
  const auto compare = [&](const std::string& record, const std::string& where) {
    HeldRecord held(folder, record);
    const auto expected = searchedInWholeText(record, names);
    const auto found = searchRows(held.held().descriptor, record.size(), names);
    ASSERT_TRUE(found) << where;
    ASSERT_EQ(searchedOf(*found), expected) << where;
    EXPECT_EQ(found->size, record.size()) << where;
    auto looked = searchedOf(*searchRows(held.held().descriptor, record.size(), names, LineEnds::kNotLookedAt));
    EXPECT_FALSE(looked.onlyRowsEndingInCrLf) << where;
    looked.onlyRowsEndingInCrLf = expected.onlyRowsEndingInCrLf;
    ASSERT_EQ(looked, expected) << where;
    ++compared;
  };
  for (const std::string& placed : placedTexts) {
    // Every offset around the first edge, every few around the second.
    for (const std::size_t edge : {testsite::record_passes::kPiece, 2 * testsite::record_passes::kPiece}) {
      for (std::size_t offset = edge - 72; offset <= edge + 8; offset += edge == testsite::record_passes::kPiece ? 1 : 9) {
        compare(testsite::record_passes::recordWithPlaced(offset, placed, 100), "at " + std::to_string(offset));
        if (offset % 4 == 0) compare(testsite::record_passes::fillerRows(offset) + placed, "ending the record, at " + std::to_string(offset));
      }
    }
    for (std::size_t offset = 0; offset < 100; offset += offset < 28 ? 27 : 1) {
      compare(testsite::record_passes::recordWithPlaced(offset, placed, 300), "near the start, at " + std::to_string(offset));
    }
    compare(placed, "alone");
  }
  EXPECT_GT(compared, 0);
}

// The streamed pass makes a change only where it gives the whole-text pass's record: a few names in a
// record of rows ending in CR LF, or no change at all; many names, or a change of a record with a row
// ending otherwise, go to the whole text.
TEST(ControlRecordSearch, TheStreamedPassTakesAChangeOnlyWhereItGivesTheWholeTextPassesRecord) {
  testsite::TemporaryFolder folder;
  const std::string rows = "a\talice\tRacers\t777\t0\r\nb\tbob\tCrew\t777\t0\r\n";
  std::vector<std::string> many;
  for (int n = 0; n < 17; ++n) many.push_back("n" + std::to_string(n));
  struct Case {
    const char* name;
    std::string record;
    std::vector<ControlRecordChange> changes;
    bool streamed;
  };
  const Case cases[] = {
      {"a row given access", rows, {setAccessOf({"b"})}, true},
      {"a row added", rows, {setAccessOf({"c"})}, true},
      {"a row forgotten and one moved", rows,
       {{ControlRecordChange::Kind::kForget, {"a"}, {}, "", "", ""}, {ControlRecordChange::Kind::kMove, {}, {{"b", "c"}}, "", "", ""}},
       true},
      {"a row already right in a record with a row ending in LF", "z\tcarol\tCrew\t766\t0\n" + rows, {setAccessOf({"z"})}, true},
      {"a row changed in a record with a row ending in LF", "x\tcarol\tCrew\t766\t0\n" + rows, {setAccessOf({"a"})}, false},
      {"more names than are searched for", rows, {setAccessOf(many)}, false},
  };
  for (const Case& c : cases) {
    HeldRecord held(folder, c.record);
    const auto streamed = streamedPassChange(held.held(), c.changes);
    ASSERT_EQ(streamed.has_value(), c.streamed) << c.name;
    WholeRecordRows whole(c.record);
    applyTo(whole, c.changes);
    if (streamed) {
      EXPECT_EQ(streamed->anyChanged(), whole.anyChanged()) << c.name;
      if (streamed->anyChanged()) {
        EXPECT_EQ(written(*streamed, c.record), whole.text()) << c.name;
      }
    }
  }
}

// A command's move of one entry and a look-up of one name's row, by the streamed pass, give what the
// whole text gives wherever the rows lie around a piece's edge: the first row of the old name takes the
// new name, the row of the new name gives way, a second row of the old name stays; the first row of a
// name is the one looked up. A move of a name without a row changes nothing, a move to the same name
// writes the record as it was, and a name no row can have is looked up in the whole text.
TEST(ControlRecordSearch, AMoveOfOneEntryAndALookUpByTheStreamedPassGiveWhatTheWholeTextGives) {
  testsite::TemporaryFolder folder;
  const std::string placed = "Rel-GRP\talice\tRacers\t777\t0\r\n[NUKED]-Rel-GRP-[NUKED]\tbob\tCrew\t444\t0\r\n"
                             "Rel-GRP\tcarol\tCrew\t777\t0\r\n";
  const auto moveOf = [](std::string from, std::string to) {
    return ControlRecordChange{ControlRecordChange::Kind::kMovePath, {}, {{std::move(from), std::move(to)}}, "", "", ""};
  };
  const std::vector<ControlRecordChange> nuked{moveOf("Rel-GRP", "[NUKED]-Rel-GRP-[NUKED]")};
  for (std::size_t offset = testsite::record_passes::kPiece - 120; offset <= testsite::record_passes::kPiece + 8; ++offset) {
    const std::string record = testsite::record_passes::recordWithPlaced(offset, placed);
    HeldRecord held(folder, record);
    const auto streamed = streamedPassChange(held.held(), nuked);
    ASSERT_TRUE(streamed) << offset;
    WholeRecordRows whole(record);
    applyTo(whole, nuked);
    ASSERT_TRUE(whole.anyChanged());
    EXPECT_TRUE(streamed->changesText());
    ASSERT_EQ(written(*streamed, record), whole.text()) << offset;
    const auto looked = streamedPassLookUp(held.held().descriptor, record.size(), "Rel-GRP");
    ASSERT_TRUE(looked && *looked) << offset;
    EXPECT_EQ((*looked)->owner, "alice");
  }
  const std::string record = testsite::record_passes::recordWithPlaced(100, placed);
  HeldRecord held(folder, record);
  {
    WholeRecordRows whole(record);
    applyTo(whole, nuked);
    EXPECT_EQ(whole.text(), testsite::record_passes::fillerRows(100) +
                                "[NUKED]-Rel-GRP-[NUKED]\talice\tRacers\t777\t0\r\nRel-GRP\tcarol\tCrew\t777\t0\r\n" +
                                testsite::record_passes::fillerRows(4096));
  }
  const auto none = streamedPassChange(held.held(), {moveOf("Gone-GRP", "[NUKED]-Gone-GRP-[NUKED]")});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->anyChanged());
  const auto same = streamedPassChange(held.held(), {moveOf("Rel-GRP", "Rel-GRP")});
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->anyChanged());
  EXPECT_FALSE(same->changesText());
  const auto missing = streamedPassLookUp(held.held().descriptor, record.size(), "Gone-GRP");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  EXPECT_FALSE(streamedPassLookUp(held.held().descriptor, record.size(), "Rel-GRP\talice"));
  EXPECT_FALSE(streamedPassLookUp(held.held().descriptor, record.size(), ""));
}

// What the rows a search found tell of the record written from them is what a search of that record
// finds: rows moved by the changes before them, changed, removed, moved to another name or added, at
// the record's start, around the edge of a piece and at its end, for every name the search looked for
// (those the changes make no use of too).
TEST(ControlRecordSearch, WhatASearchFindsAfterAWriteIsWhatASearchOfTheWrittenRecordFinds) {
  using testsite::record_passes::searchedInWholeText;
  using testsite::record_passes::searchedOf;
  testsite::TemporaryFolder folder;
  const std::string placed = "Rel-GRP\talice\tRacers\t777\t0\r\nGone-GRP\tbob\tCrew\t777\t0\r\n"
                             "Other-GRP\tx\ty\t1\t0\r\nRel-GRP\tcarol\tCrew\t777\t0\r\n";
  const std::vector<std::string> searched{"Rel-GRP", "[NUKED]-Rel-GRP-[NUKED]", "Gone-GRP", "Other-GRP", "New-GRP", "Never"};
  const auto moveOf = [](std::string from, std::string to) {
    return ControlRecordChange{ControlRecordChange::Kind::kMovePath, {}, {{std::move(from), std::move(to)}}, "", "", ""};
  };
  const std::vector<std::vector<ControlRecordChange>> changeSets = {
      {moveOf("Rel-GRP", "[NUKED]-Rel-GRP-[NUKED]")},
      {setAccessOf({"[NUKED]-Rel-GRP-[NUKED]"})},
      {setAccessOf({"Rel-GRP", "New-GRP"}), {ControlRecordChange::Kind::kForget, {"Gone-GRP"}, {}, "", "", ""}},
      {{ControlRecordChange::Kind::kMove, {}, {{"Other-GRP", "Rel-GRP"}}, "", "", ""}},
      {{ControlRecordChange::Kind::kForget, {"Rel-GRP", "Gone-GRP", "Other-GRP"}, {}, "", "", ""}},
  };
  int compared = 0;
  for (const std::size_t offset : {std::size_t{0}, std::size_t{27}, testsite::record_passes::kPiece - 40,
                                   testsite::record_passes::kPiece - 1, testsite::record_passes::kPiece + 3}) {
    for (const std::size_t after : {std::size_t{0}, std::size_t{4096}}) {
      const std::string record = testsite::record_passes::recordWithPlaced(offset, placed, after);
      HeldRecord held(folder, record);
      for (const auto& changes : changeSets) {
        auto found = searchRows(held.held().descriptor, record.size(), searched);
        ASSERT_TRUE(found);
        auto streamed = streamedPassChange(std::move(*found), changes);
        ASSERT_TRUE(streamed && streamed->changesText()) << offset;
        const std::string written = ::written(*streamed, record);
        EXPECT_EQ(searchedOf(streamed->searchedAfterWrite()), searchedInWholeText(written, searched))
            << offset << " " << after << " " << compared;
        EXPECT_EQ(streamed->searchedAfterWrite().size, written.size());
        ++compared;
      }
    }
  }
  EXPECT_EQ(compared, 5 * 2 * 5);
}

// The whole-text pass writes a changed record's rows ending in CR LF, and keeps a line that is no row
// out of it.
TEST(ControlRecordRows, TheWholeTextPassWritesEveryRowEndingInCrLf) {
  const std::string record = "a\talice\tRacers\t777\t0\n\tnot a row\r\nb\tbob\tCrew\t777\t0\r\n";
  WholeRecordRows rows(record);
  setAccess(rows, {"b", "c"}, "766", "carol", "Crew");
  ASSERT_TRUE(rows.anyChanged());
  EXPECT_EQ(rows.text(), "a\talice\tRacers\t777\t0\r\nb\tcarol\tCrew\t766\t0\r\nc\tcarol\tCrew\t766\t0\r\n");
  WholeRecordRows same(record);
  EXPECT_FALSE(forgetRows(same, {"x"}));
  EXPECT_FALSE(same.anyChanged());
}

}  // namespace
