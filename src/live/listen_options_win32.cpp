// SO_EXCLUSIVEADDRUSE: on Windows SO_REUSEADDR would let another program
// bind the same port and take some of the page's connections; exclusive use
// makes a second listener fail instead, as on Linux.
#include "live/listen_options.h"

#include <winsock2.h>

void setListenSocketOptions(socket_t socket) {
  BOOL yes = TRUE;
  setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
}
