// UdpSocket and the Socket base on loopback: binding, connecting, sending,
// receiving whole datagrams, closing; host texts and error texts.
#include "support/net_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

// Copies the four bytes of the address as they lie in memory, so each expectation is written as
// the stored bytes, whatever the host's integer byte order.
std::array<unsigned char, 4> bytesOf(Ipv4Address address) {
  std::array<unsigned char, 4> bytes;
  std::memcpy(bytes.data(), &address, bytes.size());
  return bytes;
}

// One dotted text and the four bytes ResolveHost is expected to store for it.
struct DottedCase {
  const char* host;
  std::array<unsigned char, 4> bytes;
};

// The expected bytes trace the reading rules: each part keeps its low byte (300 gives 300 − 256 =
// 44; 4294967553 wraps to 257 and then to 1), missing parts are zero ("10.1" ends 0, 0), empty
// parts between dots are skipped, parts past the fourth are dropped, and "" gives all zeros.
TEST(ResolveHost, DottedTextIsReadWithoutTheResolver) {
  // Texts a resolver would refuse (300.1.1.1) prove no look-up took place.
  const DottedCase cases[] = {
      {"127.0.0.1", {127, 0, 0, 1}},
      {"300.1.1.1", {44, 1, 1, 1}},
      {"10.1", {10, 1, 0, 0}},
      {"", {0, 0, 0, 0}},
      {"..192...168.1", {192, 168, 1, 0}},
      {"1.2.3.4.5", {1, 2, 3, 4}},
      {"1.2.3.", {1, 2, 3, 0}},
      {"4294967553.2.3.4", {1, 2, 3, 4}},
  };
  for (const DottedCase& c : cases) {
    SCOPED_TRACE(c.host);
    // A non-zero pattern, so a call that left the address untouched cannot pass, not even the ""
    // case that expects all zeros.
    Ipv4Address address = 0xA5A5A5A5u;
    EXPECT_TRUE(Socket::ResolveHost(c.host, address));
    EXPECT_EQ(bytesOf(address), c.bytes);
  }
}

// "localhost" is not dotted text, so only a resolver look-up can turn it into 127.0.0.1.
TEST(ResolveHost, NamesGoThroughTheResolver) {
  Ipv4Address address = 0;
  ASSERT_TRUE(Socket::ResolveHost("localhost", address));
  EXPECT_EQ(bytesOf(address), (std::array<unsigned char, 4>{127, 0, 0, 1}));
}

// A number with a text of its own maps to that text. Any other number falls back to "Winsock error
// code: " and the number, including negatives and unlisted values in the same range such as 10059.
TEST(StrError, KnownNumbersHaveTheirTextOthersTheirNumber) {
  const std::pair<int, const char*> cases[] = {
      {10035, "Resource temporarily unavailable."},
      {10048, "Address already in use."},
      {10061, "Connection refused."},
      {10004, "Interrupted function call."},
      {11004, "Valid name, no data record of requested type."},
      {5, "Winsock error code: 5"},
      {10059, "Winsock error code: 10059"},
      {-1, "Winsock error code: -1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Socket::StrError(c.first), c.second);
}

// Both results are kept before either is checked. If the fallback texts came out of one shared
// buffer, the first would read 6 here.
TEST(StrError, EachFallbackTextIsItsOwn) {
  std::string first = Socket::StrError(5);
  std::string second = Socket::StrError(6);
  EXPECT_EQ(first, "Winsock error code: 5");
  EXPECT_EQ(second, "Winsock error code: 6");
}

// Fixture for sockets that share one SocketHandler whose reports land in log, so tests can check
// errors by context, code, text and level.
class UdpSocketTest : public ::testing::Test {
 protected:
  // Declared first, so it outlives the handler and every socket.
  ReportRecorder log;
  SocketHandler handler;

  // Routed before any socket exists, so every report from the test's sockets is recorded,
  // including reports from the fixture's own binds.
  void SetUp() override { handler.SetLogSink(&log); }

  // A socket in the loop receiving on a free port of its own.
  std::unique_ptr<RecordingSocket> listening(std::uint16_t& port) {
    // bindOnFreePort stores the chosen port in port. The socket joins the handler's loop only when
    // the bind succeeded, and a null result is passed back for the test to assert on.
    auto socket = bindOnFreePort<RecordingSocket>(handler, port);
    if (socket) handler.Add(socket.get());
    return socket;
  }
};

TEST_F(UdpSocketTest, BindOnABusyPortFailsAndLeavesThePortUnset) {
  std::uint16_t port = 0;
  auto first = bindOnFreePort<UdpSocket>(handler, port);
  ASSERT_TRUE(first);
  // Clears the first bind's reports, so the one "bind" report counted below belongs to the failing
  // second bind.
  log.reports.clear();

  UdpSocket second(handler);
  // Bind returns -1, and the socket stays unbound with port 0. Its single "bind" report carries
  // 10048, that code's text and level 2.
  EXPECT_EQ(second.Bind(port), -1);
  EXPECT_EQ(second.GetPort(), 0);
  EXPECT_FALSE(second.IsBound());
  EXPECT_TRUE(second.CloseAndDelete());
  auto binds = log.withContext("bind");
  ASSERT_EQ(binds.size(), 1u);
  EXPECT_EQ(binds[0].error, 10048);
  EXPECT_EQ(binds[0].text, "Address already in use.");
  EXPECT_EQ(binds[0].level, 2);

  // The failure on the busy port leaves the first socket bound to its port and not marked for
  // deletion.
  EXPECT_EQ(first->GetPort(), port);
  EXPECT_TRUE(first->IsBound());
  EXPECT_FALSE(first->CloseAndDelete());
}

TEST_F(UdpSocketTest, CloseReleasesThePort) {
  std::uint16_t port = 0;
  auto first = bindOnFreePort<UdpSocket>(handler, port);
  ASSERT_TRUE(first);
  // Close returns 0 and resets the descriptor to kInvalidSocketDescriptor. The second socket's
  // Bind of the same port below succeeds only if the port was released.
  EXPECT_EQ(first->Close(), 0);
  EXPECT_EQ(first->GetSocket(), kInvalidSocketDescriptor);

  UdpSocket again(handler);
  EXPECT_EQ(again.Bind(port), 0);
}

TEST_F(UdpSocketTest, CloseWithoutADescriptorChangesNothing) {
  // The socket was never bound or opened, so Close finds no descriptor. It still returns 0 and
  // changes no state, but records one "Socket::Close" report.
  UdpSocket socket(handler);
  EXPECT_EQ(socket.Close(), 0);
  EXPECT_EQ(socket.GetSocket(), kInvalidSocketDescriptor);
  EXPECT_FALSE(socket.CloseAndDelete());
  EXPECT_FALSE(socket.IsConnected());
  // The socket was never added, so the handler holds none.
  EXPECT_EQ(handler.SocketCount(), 0u);
  auto closes = log.withContext("Socket::Close");
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].text, "file descriptor invalid");
}

// A clean end reports nothing, however the socket's life ends: a socket that
// was closed before it was deleted has nothing left to close.
TEST(UdpSocketEnd, ACleanEndReportsNothing) {
  // Each case ends the socket's life a different way. end takes the handler by reference so it can
  // destroy it.
  const struct {
    const char* name;
    void (*end)(std::unique_ptr<SocketHandler>& handler, UdpSocket* socket);
  } cases[] = {
      {"the handler deletes it when the handler ends",
       [](std::unique_ptr<SocketHandler>& handler, UdpSocket*) { handler.reset(); }},
      {"closed and deleted in the loop",
       [](std::unique_ptr<SocketHandler>& handler, UdpSocket* socket) {
         // Marks the socket, then runs the loop until the handler has dropped it, all before the
         // handler itself is destroyed.
         socket->SetCloseAndDelete();
         selectUntil(*handler, [&] { return handler->SocketCount() == 0; });
         handler.reset();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own recorder and handler, so one case's reports cannot show up in
    // another.
    ReportRecorder log;
    auto handler = std::make_unique<SocketHandler>();
    handler->SetLogSink(&log);
    std::uint16_t port = 0;
    auto socket = bindOnFreePort<UdpSocket>(*handler, port);
    ASSERT_TRUE(socket);
    ASSERT_TRUE(socket->Open(loopbackAddress(), port));
    // With delete-by-handler set, the handler owns the socket. The unique_ptr gives the pointer up
    // on the next lines, or the socket would be deleted twice.
    socket->SetDeleteByHandler(true);
    handler->Add(socket.get());
    c.end(handler, socket.release());
    // Any report at all, from any context, fails the case.
    for (const Report& report : log.reports) ADD_FAILURE() << report.context << ": " << report.text;
  }
}

TEST_F(UdpSocketTest, SendBufNeedsAnOpenConnection) {
  std::uint16_t port = 0;
  auto receiver = listening(port);
  ASSERT_TRUE(receiver);
  UdpSocket sender(handler);

  // Before Open the socket is not connected, so SendBuf only reports "not connected".
  sender.SendBuf("early", 5, 0);
  ASSERT_EQ(log.withContext("SendBuf").size(), 1u);
  EXPECT_EQ(log.withContext("SendBuf")[0].text, "not connected");

  ASSERT_TRUE(sender.Open(loopbackAddress(), port));
  EXPECT_TRUE(sender.IsConnected());
  // Built with an explicit length of 7 so the zero byte inside is sent; a C-string constructor
  // would stop at it.
  sender.Send(std::string("in\0time", 7), 0);
  ASSERT_TRUE(selectUntil(handler, [&] { return !receiver->received.empty(); }));

  sender.Close();
  // After Close, SendBuf reports "not connected" a second time, and nothing is reported under
  // "send".
  sender.SendBuf("late", 4, 0);
  EXPECT_EQ(log.withContext("SendBuf").size(), 2u);
  EXPECT_TRUE(log.withContext("send").empty());

  // Whatever was sent has arrived by the end of a quiet pass.
  selectOnce(handler, 0, 300000);
  // Exactly one datagram arrived: the sends before Open and after Close put nothing on the wire.
  ASSERT_EQ(receiver->received.size(), 1u);
  EXPECT_EQ(receiver->received[0].bytes, std::string("in\0time", 7));
}

TEST_F(UdpSocketTest, SocketCanBeOpenedAgainAfterClose) {
  std::uint16_t port = 0;
  auto receiver = listening(port);
  ASSERT_TRUE(receiver);
  UdpSocket sender(handler);
  // Open, Close, then Open again on the same object must give a working connection.
  ASSERT_TRUE(sender.Open(loopbackAddress(), port));
  sender.Close();
  ASSERT_TRUE(sender.Open(loopbackAddress(), port));
  sender.Send("second life", 0);
  ASSERT_TRUE(selectUntil(handler, [&] { return !receiver->received.empty(); }));
  EXPECT_EQ(receiver->received[0].bytes, "second life");
}

TEST_F(UdpSocketTest, DatagramsUpToTheBufferSizeArriveWhole) {
  std::uint16_t port = 0;
  auto receiver = listening(port);
  ASSERT_TRUE(receiver);
  PlainPeer peer;
  ASSERT_TRUE(peer.connect(loopbackAddress(), port));

  // The largest datagram the receiver is expected to take whole: exactly kReceiveBufferSize bytes.
  std::string largest(UdpSocket::kReceiveBufferSize, '\0');
  // Bytes vary with position and with each 256-byte block, so a dropped, moved or cut byte shows.
  // Byte 0 is 0, byte 1 is 7, and byte 256 is 1 (1792 + 1, whose low byte is 1).
  for (std::size_t i = 0; i < largest.size(); ++i) largest[i] = static_cast<char>(i * 7 + i / 256);
  const std::string sizes[] = {std::string(1, 'x'), std::string(548, 'm'), largest};
  for (const std::string& datagram : sizes) ASSERT_TRUE(peer.send(datagram));

  // All three datagrams are awaited, then compared in the order they were sent.
  ASSERT_TRUE(selectUntil(handler, [&] { return receiver->received.size() == 3; }));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(receiver->received[i].bytes.size(), sizes[i].size());
    // Compared inside EXPECT_TRUE so a mismatch prints the index instead of both large strings.
    EXPECT_TRUE(receiver->received[i].bytes == sizes[i]) << "datagram " << i << " changed";
  }
}

TEST_F(UdpSocketTest, OversizedDatagramIsReportedAndReceivingGoesOn) {
  std::uint16_t port = 0;
  auto receiver = listening(port);
  ASSERT_TRUE(receiver);
  PlainPeer peer;
  ASSERT_TRUE(peer.connect(loopbackAddress(), port));

  // One byte more than the receive buffer holds.
  ASSERT_TRUE(peer.send(std::string(UdpSocket::kReceiveBufferSize + 1, 'o')));
  // The oversized datagram is not delivered; it is reported under "recvfrom" with error 10040.
  ASSERT_TRUE(selectUntil(handler, [&] { return !log.withContext("recvfrom").empty(); }));
  EXPECT_TRUE(receiver->received.empty());
  EXPECT_EQ(log.withContext("recvfrom")[0].error, 10040);

  // The socket keeps receiving after the error, and the next datagram arrives as usual.
  ASSERT_TRUE(peer.send("after"));
  ASSERT_TRUE(selectUntil(handler, [&] { return !receiver->received.empty(); }));
  EXPECT_EQ(receiver->received[0].bytes, "after");
}

TEST_F(UdpSocketTest, OnDatagramGetsTheSendersAddressAndPort) {
  std::uint16_t port = 0;
  auto receiver = listening(port);
  ASSERT_TRUE(receiver);
  PlainPeer peer;
  // Binding the peer first fixes its source port, so the port OnDatagram reports can be checked; 0
  // means no port was bound.
  std::uint16_t peerPort = peer.bindFree(loopbackAddress());
  ASSERT_NE(peerPort, 0);
  ASSERT_TRUE(peer.connect(loopbackAddress(), port));
  ASSERT_TRUE(peer.send("who"));

  ASSERT_TRUE(selectUntil(handler, [&] { return !receiver->received.empty(); }));
  const Received& got = receiver->received[0];
  EXPECT_EQ(bytesOf(got.sender.address), (std::array<unsigned char, 4>{127, 0, 0, 1}));
  EXPECT_EQ(got.sender.port, peerPort);
  // 16 is the size of an IPv4 socket address (sockaddr_in).
  EXPECT_EQ(got.senderAddressLength, 16);
  EXPECT_TRUE(log.withContext("recvfrom").empty());
}

TEST_F(UdpSocketTest, BoundSocketAnswersThroughItsOwnOpenedPeer) {
  // The program's pattern: one socket bound to receive, another opened to send.
  std::uint16_t port = 0;
  auto receiver = listening(port);
  ASSERT_TRUE(receiver);
  PlainPeer simulator;
  // simulator plays the other side: it is bound to a free port and read directly, outside the
  // handler.
  std::uint16_t simulatorPort = simulator.bindFree(loopbackAddress());
  ASSERT_NE(simulatorPort, 0);
  UdpSocket writer(handler);
  // The writer is opened, not bound, to the simulator's port. Its sends go there, while receiver
  // stays bound for incoming traffic.
  ASSERT_TRUE(writer.Open(loopbackAddress(), simulatorPort));
  writer.SendBuf("ISI", 3, 0);
  std::string got;
  // simulator.receive is polled between handler passes until it yields a datagram into got.
  ASSERT_TRUE(selectUntil(handler, [&] { return simulator.receive(got); }));
  EXPECT_EQ(got, "ISI");
}

}  // namespace
