#include "records/whole_upload.h"

#include "tests/support/site_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using records::UploadState;
using records::WholeUpload;

constexpr std::size_t kLimit = 1024;

// The mark names what its check read: the same bytes under any name and time, nothing else.
TEST(WholeUpload, TheMarkOfItsCheckNamesTheContentItRead) {
  testsite::TemporarySite site;
  const std::string sfv = site.path("v.sfv");
  site.write("v.sfv", "; comment\r\nv.r00 0123ABCD\r\n");
  WholeUpload read = records::readWholeUpload(sfv, kLimit);
  EXPECT_EQ(read.state, UploadState::kWhole);
  EXPECT_EQ(read.text, "; comment\r\nv.r00 0123ABCD\r\n");
  EXPECT_FALSE(read.checked);
  EXPECT_FALSE(records::readWholeUpload(sfv, kLimit).checked) << "a read alone marks nothing";

  read = records::readAndMarkChecked(sfv, kLimit);
  EXPECT_EQ(read.state, UploadState::kWhole);
  EXPECT_TRUE(read.checked);
  EXPECT_EQ(read.markError, 0);
  EXPECT_TRUE(records::readWholeUpload(sfv, kLimit).checked);

  // Its times set by a user (the FTP command MFMT), or a rename (a NUKE's): the same content.
  const struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimes(sfv.c_str(), times), 0);
  EXPECT_TRUE(records::readWholeUpload(sfv, kLimit).checked);
  const struct timeval future[2] = {{253402300800, 0}, {253402300800, 0}};  // after the year 9999
  ASSERT_EQ(::utimes(sfv.c_str(), future), 0);
  EXPECT_TRUE(records::readWholeUpload(sfv, kLimit).checked);
  std::filesystem::rename(sfv, site.path("w.sfv"));
  EXPECT_TRUE(records::readWholeUpload(site.path("w.sfv"), kLimit).checked);
  std::filesystem::rename(site.path("w.sfv"), sfv);

  // Written on (an upload resumed), or changed in place to bytes of the same length: other content.
  { std::ofstream(sfv, std::ios::app) << "v.r01 0123ABCD\r\n"; }
  EXPECT_FALSE(records::readWholeUpload(sfv, kLimit).checked);
  ASSERT_TRUE(records::readAndMarkChecked(sfv, kLimit).checked);
  {
    std::fstream file(sfv, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(13);
    file << "0";
  }
  EXPECT_FALSE(records::readWholeUpload(sfv, kLimit).checked);

  // Another file put in its place bears no mark, even with the same bytes.
  ASSERT_TRUE(records::readAndMarkChecked(sfv, kLimit).checked);
  site.write("new.sfv", site.read("v.sfv"));
  std::filesystem::rename(site.path("new.sfv"), sfv);
  EXPECT_FALSE(records::readWholeUpload(sfv, kLimit).checked);
}

// An upload someone still writes is no whole upload, and is read as nothing.
TEST(WholeUpload, AFileOpenForWritingIsStillArriving) {
  testsite::TemporarySite site;
  const std::string sfv = site.path("v.sfv");
  site.write("v.sfv", "; comment\r\nv.r00 0123");
  {
    const int writer = ::open(sfv.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    const WholeUpload arriving = records::readWholeUpload(sfv, kLimit);
    EXPECT_EQ(arriving.state, UploadState::kArriving);
    EXPECT_EQ(arriving.text, "");
    const WholeUpload own = records::readAndMarkChecked(sfv, kLimit);
    EXPECT_EQ(own.state, UploadState::kArriving);
    EXPECT_FALSE(own.checked);
    ASSERT_EQ(::write(writer, "ABCD\r\n", 6), 6);
    ::close(writer);
  }
  const WholeUpload whole = records::readWholeUpload(sfv, kLimit);
  EXPECT_EQ(whole.state, UploadState::kWhole);
  EXPECT_EQ(whole.text, "; comment\r\nv.r00 0123ABCD\r\n");
  EXPECT_FALSE(whole.checked) << "an arriving upload's check marks nothing";
}

// A writer that opens the file while it is read waits until the read is done, and the read then
// counts as arriving: the file is about to change. The process that reads is not ended by the signal
// the kernel sends it.
TEST(WholeUpload, AWriterComingDuringTheReadWaitsAndTheReadCountsAsArriving) {
  testsite::TemporarySite site;
  const std::string sfv = site.path("v.sfv");
  // Large enough that the writer's open comes while it is read.
  site.write("v.sfv", std::string(64 * 1024 * 1024, 'x'));
  bool sawArriving = false;
  for (int attempt = 0; attempt < 20 && !sawArriving; ++attempt) {
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      ::usleep(2000);
      const int descriptor = ::open(sfv.c_str(), O_WRONLY);
      ::_exit(descriptor >= 0 ? 0 : 1);
    }
    const WholeUpload read = records::readWholeUpload(sfv, 64 * 1024 * 1024);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_NE(read.state, UploadState::kUnreadable);
    if (read.state == UploadState::kArriving) sawArriving = true;
  }
  EXPECT_TRUE(sawArriving);
  struct sigaction now{};
  ::sigaction(SIGIO, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL) << "the signal's action is given back";
}

TEST(WholeUpload, OnlyARegularFileWithinTheLimitIsRead) {
  testsite::TemporarySite site;
  site.write("v.sfv", "v.r00 0123ABCD\r\n");
  std::filesystem::create_symlink(site.path("v.sfv"), site.path("link.sfv"));
  site.makeFolder("folder.sfv");
  site.write("large.sfv", std::string(kLimit + 1, 'x'));
  const struct Case {
    const char* name;
    UploadState state;
  } cases[] = {{"link.sfv", UploadState::kUnreadable},
               {"folder.sfv", UploadState::kUnreadable},
               {"large.sfv", UploadState::kUnreadable},
               {"missing.sfv", UploadState::kGone}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(records::readWholeUpload(site.path(c.name), kLimit).state, c.state);
    const WholeUpload own = records::readAndMarkChecked(site.path(c.name), kLimit);
    EXPECT_EQ(own.state, c.state);
    EXPECT_FALSE(own.checked);
  }
  EXPECT_FALSE(records::readWholeUpload(site.path("v.sfv"), kLimit).checked) << "nothing is marked through a link";
  EXPECT_EQ(records::readWholeUpload(site.path("v.sfv"), 16).state, UploadState::kWhole) << "a file of the limit's size";
}

}  // namespace

namespace {

// The untested mark stays with the file through renames and is taken off only by a clear; a link to a
// file, a folder and a missing name bear it and take it never.
TEST(WholeUpload, TheUntestedMarkGoesWithTheFileUntilItIsCleared) {
  testsite::TemporarySite site;
  site.write("v.r00", "volume");
  EXPECT_FALSE(records::bearsUntestedMark(site.path("v.r00")));
  EXPECT_TRUE(records::markUntested(site.path("v.r00")));
  EXPECT_TRUE(records::bearsUntestedMark(site.path("v.r00")));
  std::filesystem::rename(site.path("v.r00"), site.path("v.r00-not_tested"));
  std::filesystem::rename(site.path("v.r00-not_tested"), site.path("v.r00"));
  EXPECT_TRUE(records::bearsUntestedMark(site.path("v.r00"))) << "a rename keeps it";
  site.write("v.r00", "sent again");
  EXPECT_TRUE(records::bearsUntestedMark(site.path("v.r00"))) << "nothing tested the new content either";
  EXPECT_TRUE(records::clearUntestedMark(site.path("v.r00")));
  EXPECT_FALSE(records::bearsUntestedMark(site.path("v.r00")));
  EXPECT_TRUE(records::clearUntestedMark(site.path("v.r00"))) << "a file without it bears it no more";

  site.write("w.r00", "other");
  ASSERT_TRUE(records::markUntested(site.path("w.r00")));
  std::filesystem::create_symlink(site.path("w.r00"), site.path("link.r00"));
  site.makeFolder("v.r01-not_tested");
  for (const char* name : {"link.r00", "v.r01-not_tested", "gone.r00"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(records::bearsUntestedMark(site.path(name)));
    EXPECT_FALSE(records::markUntested(site.path(name)));
    EXPECT_FALSE(records::clearUntestedMark(site.path(name)));
  }
  EXPECT_TRUE(records::bearsUntestedMark(site.path("w.r00"))) << "not cleared through the link";
}

}  // namespace
