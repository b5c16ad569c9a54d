/*
 * Checks TcpClient against a LoopbackServer whose handler plays the peer. The cases are a line
 * exchange that ends in a peer close, and connects that must fail quickly for a refused port, bad
 * port texts and unknown hosts. receiveUntilClosed is also checked to stop at its size cap, at its
 * time limit, and on a whole page once the peer closes.
 */
#include "platform/tcp_client.h"

#include "tests/support/loopback_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
using platform::TcpClient;
using testsite::LoopbackConnection;
using testsite::LoopbackServer;

TEST(TcpClient, ExchangesLinesAndSeesThePeerClose) {
  std::string heard;
  {
    LoopbackServer server([&](LoopbackConnection& connection, int) {
      connection.send("hello\r\n");
      heard = connection.readLine();
    });
    TcpClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", std::to_string(server.port())));
    EXPECT_EQ(client.state(), TcpClient::State::Connected);
    EXPECT_EQ(client.receive(2s), "hello\r\n");
    ASSERT_TRUE(client.send("answer\r\n"));
    // The handler has finished by now, so the test expects the next receive to find the close and
    // report PeerClosed.
    EXPECT_EQ(client.receive(2s), "");
    EXPECT_EQ(client.state(), TcpClient::State::PeerClosed);
  }
  EXPECT_EQ(heard, "answer");
}

TEST(TcpClient, RefusedBadOrMissingAddressesFailAtOnce) {
  for (const auto& [host, port] : std::initializer_list<std::pair<const char*, std::string>>{
           {"127.0.0.1", std::to_string(testsite::unusedLoopbackPort())},
           {"127.0.0.1", "0"},
           {"127.0.0.1", "http"},
           {"127.0.0.1", "70000"},
           {"", "80"},
           {"no-such-host.invalid", "80"}}) {
    TcpClient client;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.connect(host, port)) << host << ":" << port;
    EXPECT_EQ(client.state(), TcpClient::State::Error);
    // Staying under the connect limit shows that no case waited out a handshake.
    EXPECT_LT(std::chrono::steady_clock::now() - started, platform::kConnectTimeLimit);
    // In the Error state, send refuses without touching a socket.
    EXPECT_FALSE(client.send("x"));
  }
}

TEST(TcpClient, ReceiveUntilClosedStopsAtTheSizeCapAndAtTheTimeLimit) {
  {
    LoopbackServer server([](LoopbackConnection& connection, int) { connection.send(std::string(100000, 'a')); });
    TcpClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", std::to_string(server.port())));
    const auto response = client.receiveUntilClosed(1000);
    // Exactly the cap is kept out of the 100000 bytes sent.
    EXPECT_EQ(response.bytes, std::string(1000, 'a'));
    EXPECT_TRUE(response.capped);
    EXPECT_FALSE(response.complete);
  }
  {
    // The peer answers but keeps the connection open: the read ends at its time limit.
    LoopbackServer server([](LoopbackConnection& connection, int) {
      connection.send("partial");
      connection.waitForClose(3s);
    });
    TcpClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", std::to_string(server.port())));
    const auto started = std::chrono::steady_clock::now();
    const auto response = client.receiveUntilClosed(1000, 300ms);
    // Ending well before the peer's 3s wait shows that the 300ms limit stopped the read, not a
    // close.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(response.bytes, "partial");
    EXPECT_FALSE(response.complete);
    client.close();
  }
  {
    LoopbackServer server([](LoopbackConnection& connection, int) { connection.send("whole page"); });
    TcpClient client;
    // "localhost" may name ::1 first, where nobody listens: the next address is tried.
    ASSERT_TRUE(client.connect("localhost", std::to_string(server.port())));
    const auto response = client.receiveUntilClosed(1000);
    EXPECT_EQ(response.bytes, "whole page");
    // The peer closes after its short page, so the response is complete and not capped.
    EXPECT_TRUE(response.complete);
  }
}

}  // namespace
