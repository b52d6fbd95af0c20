// The live page's listening socket: its address, and its options. The
// address may be taken again at once after a restart, but never shared with
// another program that listens on the same port (which would take some of
// its connections). Main thread and HTTP listener thread.
#pragma once

#include <httplib.h>

#include <string>

// True for an IPv4 or IPv6 address written as numbers: starting the page
// never waits on a name lookup.
bool isNumericAddress(const std::string& address);

void setListenSocketOptions(socket_t socket);
