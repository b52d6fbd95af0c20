// SO_REUSEADDR only: SO_REUSEPORT would let a second listener bind the same
// port silently.
#include "live/listen_options.h"

#include <sys/socket.h>

void setListenSocketOptions(socket_t socket) {
  int yes = 1;
  setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}
