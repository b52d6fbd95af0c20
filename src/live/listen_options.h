// The options of the live page's listening socket: the address may be taken
// again at once after a restart, but never shared with another program that
// listens on the same port (which would take some of its connections).
// HTTP listener thread.
#pragma once

#include <httplib.h>

void setListenSocketOptions(socket_t socket);
