#include "platform/display_server.h"

#include "tests/support/loopback_server.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>

namespace {

using platform::XDisplay;

// Read as the X client library reads a display name: numbers as strtoul reads them, cut to an int.
TEST(DisplayServer, DisplayNamesItsHostAndNumber) {
  const struct {
    const char* display;
    bool valid;
    const char* host;
    int number;
    int screen = 0;
    const char* protocol = "";
  } cases[] = {
      {":0", true, "", 0},
      {":99", true, "", 99},
      {":1.0", true, "", 1},
      {":1.5", true, "", 1, 5},
      {"unix:2", true, "unix", 2},
      {"localhost:10.0", true, "localhost", 10},
      {"[::1]:3", true, "[::1]", 3},
      {"tcp/localhost:1", true, "localhost", 1, 0, "tcp"},  // a protocol before the host
      {"unix/:0", true, "", 0, 0, "unix"},
      {"host::0", true, "host:", 0},
      {":-1", true, "", -1},       // a sign, as strtoul takes it
      {":+97", true, "", 97},
      {": 97", true, "", 97},      // a leading blank, as strtoul skips it
      {":99999", true, "", 99999},  // a local socket's number, no TCP port
      {":4294967297", true, "", 1},  // cut to an int
      {":73.-1", true, "", 73, -1},
      {":0. 1", true, "", 0, 1},
      {"", false, "", 0},
      {"0", false, "", 0},
      {":", false, "", 0},
      {":x", false, "", 0},
      {":0x10", false, "", 0},
      {":1 ", false, "", 0},
      {":0.", false, "", 0},
      {":0.1.2", false, "", 0},
  };
  const bool library = platform::xLibraryTakes(":0").has_value();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    const auto parsed = platform::parseXDisplay(c.display);
    // The library Qt's X platform reads the name with agrees.
    if (library) {
      EXPECT_EQ(platform::xLibraryTakes(c.display), c.valid);
    }
    ASSERT_EQ(parsed.has_value(), c.valid);
    if (!parsed) continue;
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->number, c.number);
    EXPECT_EQ(parsed->screen, c.screen);
    EXPECT_EQ(parsed->protocol, c.protocol);
  }
}

// A display nobody serves is told apart from one a server accepts on, each within the time limit.
TEST(DisplayServer, DisplayAnswersOnlyWhereAServerListens) {
  testsite::LoopbackServer server([](testsite::LoopbackConnection&, int) {});
  ASSERT_GT(server.port(), 6000);
  EXPECT_TRUE(platform::xDisplayAnswers(XDisplay{.host = "127.0.0.1", .number = server.port() - 6000}));
  EXPECT_FALSE(platform::xDisplayAnswers(XDisplay{.host = "127.0.0.1", .number = testsite::unusedLoopbackPort() - 6000}));
  EXPECT_FALSE(platform::xDisplayAnswers(XDisplay{.host = "", .number = 59123}));  // no local socket of that number
  EXPECT_FALSE(platform::xDisplayAnswers(XDisplay{.host = "127.0.0.1", .number = server.port() - 6000, .protocol = "decnet"}));  // no protocol of X's
}

// A Wayland display is a socket in the runtime folder (or at its own absolute path).
TEST(DisplayServer, WaylandDisplayAnswersOnlyWhereACompositorListens) {
  testsite::TemporaryFolder folder("wayland");
  const std::string socketPath = folder.path("wayland-7");
  testsite::LocalListener compositor(socketPath);
  ASSERT_TRUE(compositor.listening());
  EXPECT_TRUE(platform::waylandDisplayAnswers("wayland-7", folder.root()));
  EXPECT_TRUE(platform::waylandDisplayAnswers(socketPath, ""));
  EXPECT_FALSE(platform::waylandDisplayAnswers("wayland-8", folder.root()));
  EXPECT_FALSE(platform::waylandDisplayAnswers("wayland-7", ""));  // no runtime folder to look in
}

TEST(DisplayServer, ListenPortIsTakenWhileAnotherProgramListens) {
  testsite::LoopbackServer server([](testsite::LoopbackConnection&, int) {});
  EXPECT_FALSE(platform::listenPortFree(server.port()));
  const int unused = testsite::unusedLoopbackPort();
  EXPECT_TRUE(platform::listenPortFree(unused));
  EXPECT_TRUE(platform::listenPortFree(unused));  // the check let it go again
  EXPECT_FALSE(platform::listenPortFree(0));
  EXPECT_FALSE(platform::listenPortFree(65536));
}

// The display names Qt's X platform takes are those its X client library takes.
TEST(DisplayServer, XLibraryTakesTheDisplayNamesQtTakes) {
  if (!platform::xLibraryTakes(":0")) GTEST_SKIP() << "the X client library libxcb.so.1 is not installed";
  const std::pair<const char*, bool> cases[] = {
      {":0", true}, {":71.5", true}, {"tcp/localhost:1", true}, {":abc", false}, {"host:", false}, {":0.x", false}, {"", false},
  };
  for (const auto& [display, taken] : cases) EXPECT_EQ(platform::xLibraryTakes(display), taken) << display;
}

// Connected as Qt connects: the screen a name asks for, and whether the server has it.
TEST(DisplayServer, XLibraryConnectsToTheScreenTheNameAsksFor) {
  testsite::TemporaryFolder folder("x_screens");
  testsite::TestXServer server(folder.root());
  if (!server.running()) GTEST_SKIP() << server.whyNot();
  if (!platform::xLibraryTakes(":0")) GTEST_SKIP() << "the X client library libxcb.so.1 is not installed";
  const auto first = platform::xLibraryConnect(server.display());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->result, platform::XConnectAnswer::Accepted);
  EXPECT_EQ(first->screen, 0);
  EXPECT_TRUE(first->connection);  // held open for the one who asked
  const auto fifth = platform::xLibraryConnect(server.display() + ".5");
  ASSERT_TRUE(fifth);
  EXPECT_EQ(fifth->result, platform::XConnectAnswer::NoSuchScreen);
  EXPECT_EQ(fifth->screen, 5);
  EXPECT_FALSE(fifth->connection);
  // The library lets a negative screen pass; it is none the server has.
  const auto negative = platform::xLibraryConnect(server.display() + ".-1");
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->result, platform::XConnectAnswer::NoSuchScreen);
  EXPECT_EQ(negative->screen, -1);
  EXPECT_FALSE(negative->connection);
}

// A server that takes the connection and never answers (a stopped one): the library's wait ends.
TEST(DisplayServer, XLibraryGivesUpOnAServerThatDoesNotAnswer) {
  if (!platform::xLibraryTakes(":0")) GTEST_SKIP() << "the X client library libxcb.so.1 is not installed";
  const testsite::SilentXServer server;
  ASSERT_FALSE(server.display().empty());
  const auto answer = platform::xLibraryConnect(server.display(), std::chrono::milliseconds(300));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->result, platform::XConnectAnswer::Silent);
  EXPECT_FALSE(answer->connection);
}

// Only a device of its kind is drawn on: /dev/null opens for writing, and is neither.
TEST(DisplayServer, OnlyADeviceOfItsKindIsDrawnOn) {
  for (const auto kind : {platform::DrawingDevice::Framebuffer, platform::DrawingDevice::GraphicsCard}) {
    EXPECT_FALSE(platform::deviceOpensForDrawing("/dev/null", kind));
    EXPECT_FALSE(platform::deviceOpensForDrawing("/nonexistent/fb0", kind));
  }
}

}  // namespace
