// The table of routes of the live page.
#include "live/live_routes.h"

namespace {

struct RouteEntry {
  std::string_view path;
  LiveRoute route;
};

// "/" and "/index.html" are two paths to the same page.
constexpr RouteEntry kRoutes[] = {
    {"/", LiveRoute::Page},         {"/index.html", LiveRoute::Page}, {"/race.json", LiveRoute::RaceJson},
    {"/events", LiveRoute::Events}, {"/health", LiveRoute::Health},
};

}  // namespace

// Paths must match exactly. An unknown path gives 404 before the method is looked at, so POST
// /nope is 404, while POST /race.json is 405 with no route.
RouteDecision decideRoute(std::string_view method, std::string_view path) {
  RouteDecision decision;
  for (const RouteEntry& entry : kRoutes) {
    if (entry.path == path) decision.route = entry.route;
  }
  if (decision.route == LiveRoute::None) {
    decision.status = 404;
  } else if (method != "GET" && method != "HEAD") {
    decision.route = LiveRoute::None;
    decision.status = 405;
  }
  return decision;
}
