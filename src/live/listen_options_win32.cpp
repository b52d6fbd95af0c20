// Windows: addresses as numbers by inet_pton; SO_EXCLUSIVEADDRUSE, as
// SO_REUSEADDR would let another program bind the same port and take some
// of the page's connections; exclusive use makes a second listener fail
// instead, as on Linux.
#include "live/listen_options.h"

#include <winsock2.h>
#include <ws2tcpip.h>

bool isNumericAddress(const std::string& address) {
  unsigned char bytes[16];
  return inet_pton(AF_INET, address.c_str(), bytes) == 1 || inet_pton(AF_INET6, address.c_str(), bytes) == 1;
}

void setListenSocketOptions(socket_t socket) {
  BOOL yes = TRUE;
  setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
}
