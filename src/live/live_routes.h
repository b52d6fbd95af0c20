// Which answer a request gets, before any handler runs: the fixed routes,
// GET and HEAD only. The program's own request handling; any thread.
#pragma once

#include <string_view>

enum class LiveRoute { Page, RaceJson, Events, Health, None };

struct RouteDecision {
  LiveRoute route = LiveRoute::None;
  int status = 200;  // not 200: answered with this status and no route
};

// The method as the request gave it; the path without its query.
RouteDecision decideRoute(std::string_view method, std::string_view path);
