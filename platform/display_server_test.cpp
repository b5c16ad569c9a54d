#include "platform/display_server.h"

#include "tests/support/loopback_server.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>

namespace {

using platform::XDisplay;

TEST(DisplayServer, DisplayNamesItsHostAndNumber) {
  const struct {
    const char* display;
    bool valid;
    const char* host;
    int number;
  } cases[] = {
      {":0", true, "", 0},
      {":99", true, "", 99},
      {":1.0", true, "", 1},
      {"unix:2", true, "unix", 2},
      {"localhost:10.0", true, "localhost", 10},
      {"[::1]:3", true, "::1", 3},
      {"tcp/localhost:1", true, "localhost", 1},  // a protocol before the host
      {"unix/:0", true, "", 0},
      {"host::0", false, "", 0},    // another protocol's form
      {"/tmp/launch:0", false, "", 0},  // a socket path
      {"", false, "", 0},
      {"0", false, "", 0},
      {":", false, "", 0},
      {":x", false, "", 0},
      {":99999", false, "", 0},  // 6000 + n would be no port
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    const auto parsed = platform::parseXDisplay(c.display);
    ASSERT_EQ(parsed.has_value(), c.valid);
    if (!parsed) continue;
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->number, c.number);
  }
}

// A display nobody serves is told apart from one a server accepts on, each within the time limit.
TEST(DisplayServer, DisplayAnswersOnlyWhereAServerListens) {
  testsite::LoopbackServer server([](testsite::LoopbackConnection&, int) {});
  ASSERT_GT(server.port(), 6000);
  EXPECT_TRUE(platform::xDisplayAnswers(XDisplay{"127.0.0.1", server.port() - 6000}));
  EXPECT_FALSE(platform::xDisplayAnswers(XDisplay{"127.0.0.1", testsite::unusedLoopbackPort() - 6000}));
  EXPECT_FALSE(platform::xDisplayAnswers(XDisplay{"", 59123}));  // no local socket of that number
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
  const auto fifth = platform::xLibraryConnect(server.display() + ".5");
  ASSERT_TRUE(fifth);
  EXPECT_EQ(fifth->result, platform::XConnectAnswer::NoSuchScreen);
  EXPECT_EQ(fifth->screen, 5);
}

}  // namespace
