/*
 * Checks that answer fields survive encoding with any bytes and that malformed answers are
 * refused. Also checks that askMediaReader and the archive tester both fail for a missing path, a
 * text file, or a script that kills itself. The last test needs the built reader.
 */
#include "platform/media_reader.h"

#include "platform/archive_tester.h"
#include "platform/mp3_info.h"
#include "tests/support/site_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

TEST(MediaReader, AnswerFieldsMayHoldAnyByte) {
  const std::vector<std::vector<std::string>> answers = {
      {},
      {""},
      {"file_id.diz", "INFO.NFO"},
      {"line\r\nbreak", "12:colon", std::string("nul\0byte", 8), "\n", "3:abc\n"},
  };
  for (const auto& fields : answers) EXPECT_EQ(platform::decodeFields(platform::encodeFields(fields)), fields);
}

TEST(MediaReader, AnAnswerOfAnotherFormIsRefused) {
  // Each text breaks one rule: a missing final newline, a length too short or too long for the
  // bytes before "\n", a non-digit or absent length, a sign, or more than nine digits.
  for (const char* text : {"3:abc", "4:abc\n", "2:abc\n", "x:a\n", ":\n", "-1:a\n", "1:a", "1:ab", "99999999999:a\n"}) {
    EXPECT_EQ(platform::decodeFields(text), std::nullopt) << text;
  }
}

// Without a working reader no archive passes as good and no file gives MP3 values.
TEST(MediaReader, AMissingOrBrokenReaderFailsTheCheck) {
  testsite::TemporarySite site;
  site.write("upload.zip", "PK\x03\x04 whatever follows");
  site.write("notes.txt", "x");
  site.write("reader.sh", "#!/bin/sh\nkill -9 $$\n");  // ends by a signal
  ASSERT_EQ(::chmod(site.path("reader.sh").c_str(), 0755), 0);
  for (const std::string& reader : {site.path("no-such-reader"), site.path("notes.txt"), site.path("reader.sh")}) {
    SCOPED_TRACE(reader);
    EXPECT_EQ(platform::askMediaReader({"test-zip", site.path("upload.zip")}, reader), std::nullopt);
    EXPECT_EQ(platform::ZipArchiveTester(reader).test(site.path("upload.zip")), platform::kArchiveTestFailed);
  }
}

TEST(MediaReader, TheInstalledReaderAnswersAndRefusesWhatItDoesNotKnow) {
  ASSERT_TRUE(platform::mediaReaderPath().has_value());
  for (const std::vector<std::string>& question :
       std::vector<std::vector<std::string>>{{}, {"no-such-question"}, {"test-zip"}, {"unpack-zip", "a", "b", "lots"}}) {
    EXPECT_EQ(platform::askMediaReader(question), std::nullopt);
  }
  testsite::TemporarySite site;
  // With no MPEG frame and no tag, readMp3 yields nothing. The reader then exits with 1, which is
  // below kMediaReaderUsage, so askMediaReader still returns an answer.
  site.write("notes.mp3", "no frame\r\n");
  auto answer = platform::askMediaReader({"read-mp3", site.path("notes.mp3")});
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->exitCode, 1);
}

}  // namespace
