// Linux: addresses as numbers by inet_pton; SO_REUSEADDR only, as
// SO_REUSEPORT would let a second listener bind the same port silently.
#include "live/listen_options.h"

#include <arpa/inet.h>
#include <sys/socket.h>

bool isNumericAddress(const std::string& address) {
  unsigned char bytes[16];
  return inet_pton(AF_INET, address.c_str(), bytes) == 1 || inet_pton(AF_INET6, address.c_str(), bytes) == 1;
}

void setListenSocketOptions(socket_t socket) {
  int yes = 1;
  setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}
