// The binary InSim link's TCP and UDP connections. Network thread only.
#include "link/insim9_sockets.h"

#include <string>

InSim9TcpSocket::InSim9TcpSocket(SocketHandler& handler, std::string adminPassword, InSim9ConnectionEnd* end,
                                 std::uint8_t version)
    : TcpSocket(handler), adminPassword_(std::move(adminPassword)), end_(end), link_(*this, version) {}

void InSim9TcpSocket::ended(std::string reason) {
  // The handshake's answer and the end may come in one pass of the loop,
  // before the thread has seen the link made.
  end_->linked = link_.linked();
  end_->reason = std::move(reason);
}

void InSim9TcpSocket::OnConnect() {
  lastPacket_ = std::chrono::steady_clock::now();
  link_.start(adminPassword_);
}

void InSim9TcpSocket::OnConnectFailed(int) { connectFailed_ = true; }

void InSim9TcpSocket::OnStream(const char* buffer, int length) {
  lastPacket_ = std::chrono::steady_clock::now();
  const bool whole =
      stream_.feed(buffer, static_cast<std::size_t>(length > 0 ? length : 0),
                   [this](const std::uint8_t* packet, std::size_t size) { link_.onPacket(packet, size); });
  if (!whole) {
    // Nothing after a broken packet can be trusted: the next tick connects afresh.
    ended(std::string("the InSim host sent a broken packet (") + stream_.faultText() +
          "): the link is ended");
    SetCloseAndDelete();
  }
}

void InSim9TcpSocket::OnDisconnect(int error) {
  if (error == 0) {
    ended("the InSim host closed the connection");
  } else {
    ended("the connection to the InSim host failed: " + StrError(error) + " (" + std::to_string(error) + ")");
  }
}

void InSim9TcpSocket::sendPacket(const std::uint8_t* data, std::size_t size) {
  SendBuf(reinterpret_cast<const char*>(data), static_cast<int>(size), 0);
}

void InSim9TcpSocket::report(std::string_view text) { Report("InSim", 0, std::string(text).c_str(), 1); }

InSim9UdpSocket::InSim9UdpSocket(SocketHandler& handler, std::uint8_t version)
    : UdpSocket(handler), link_(*this, version) {}

bool InSim9UdpSocket::OpenLink(std::uint16_t clientPort, Ipv4Address host, std::uint16_t hostPort) {
  host_ = host;
  hostPort_ = hostPort;
  return Bind(clientPort) == 0 && Open(host, hostPort);
}

void InSim9UdpSocket::OnDatagram(const char* buffer, int length, const SocketAddress& sender,
                                 int senderAddressLength) {
  // Only the host's datagrams: the client port listens on every interface.
  if (senderAddressLength != kSocketAddressLength || sender.address != host_) return;
  lastPacket_ = std::chrono::steady_clock::now();
  // A datagram holds whole packets; one cut short ends what is read of it.
  PacketStream stream;
  stream.feed(buffer, static_cast<std::size_t>(length > 0 ? length : 0),
              [this](const std::uint8_t* packet, std::size_t size) { link_.onPacket(packet, size); });
}

void InSim9UdpSocket::sendPacket(const std::uint8_t* data, std::size_t size) {
  SendBuf(reinterpret_cast<const char*>(data), static_cast<int>(size), 0);
}

void InSim9UdpSocket::report(std::string_view text) { Report("InSim", 0, std::string(text).c_str(), 1); }
