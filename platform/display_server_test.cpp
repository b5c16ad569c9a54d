#include "platform/display_server.h"

#include "tests/support/loopback_server.h"
#include "tests/support/temporary_folder.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  EXPECT_TRUE(platform::waylandDisplayAnswers("wayland-7", folder.root()));
  EXPECT_TRUE(platform::waylandDisplayAnswers(socketPath, ""));
  EXPECT_FALSE(platform::waylandDisplayAnswers("wayland-8", folder.root()));
  EXPECT_FALSE(platform::waylandDisplayAnswers("wayland-7", ""));  // no runtime folder to look in
  ::close(listener);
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

}  // namespace
