// race.json as written: string escaping for every kind of byte, the fixed
// keys and nulls of a whole document, the routes' decisions.
#include "live/live_json.h"
#include "live/live_routes.h"

#include <gtest/gtest.h>

namespace {

struct TextCase {
  const char* label;
  std::string text;
  std::string json;
};

TEST(JsonString, EscapesWhatJsonAndPagesNeed) {
  const TextCase cases[] = {
      {"plain", "Bob", "\"Bob\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"control characters", std::string("a\nb\x01", 4) + std::string(1, '\0') + "\x7F",
       "\"a\\u000ab\\u0001\\u0000\\u007f\""},
      {"markup cannot close a script", "</script>", "\"\\u003c/script>\""},
      {"two-byte UTF-8 kept", "\xC3\xA9", "\"\xC3\xA9\""},
      {"three-byte UTF-8 kept", "\xE3\x81\x82", "\"\xE3\x81\x82\""},
      {"four-byte UTF-8 kept", "\xF0\x9F\x8F\x81", "\"\xF0\x9F\x8F\x81\""},
      {"lone Latin-1 byte replaced", "\xE9t\xE9", "\"\\ufffdt\\ufffd\""},
      {"overlong form replaced", "\xC0\xAF", "\"\\ufffd\\ufffd\""},
      {"surrogate replaced", "\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"cut sequence at the end", "a\xE3\x81", "\"a\\ufffd\\ufffd\""},
      {"above U+10FFFF replaced", "\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(jsonString(c.text), c.json) << c.label;
}

TEST(RaceJson, AWholeDocumentWithItsNulls) {
  LiveSnapshot snapshot;
  snapshot.linked = true;
  snapshot.updatedMs = 42;
  snapshot.session = LiveSession{"BL1", SessionKind::Race, 3, 1, std::nullopt};
  LiveRow row;
  row.position = 1;
  row.name = "Bob";
  row.nameHtml = "<span class=\"c1\">Bob</span>";
  row.userName = "bob";
  row.car = "XRG";
  row.laps = 1;
  row.gapLaps = 1;
  row.lastLapMs = 65700;
  row.bestLapMs = 65700;
  row.splitsMs = {21300, 42900};
  row.state = DriverState::Finished;
  snapshot.order.push_back(row);
  snapshot.bestLapMs = 65700;
  EXPECT_EQ(raceJson(snapshot),
            "{\"link\":\"up\",\"session\":{\"track\":\"BL1\",\"type\":\"race\",\"laps\":3,\"lapsDone\":1,"
            "\"minutesLeft\":null},\"order\":[{\"position\":1,\"name\":\"Bob\",\"nameHtml\":\"\\u003cspan "
            "class=\\\"c1\\\">Bob\\u003c/span>\",\"uname\":\"bob\",\"car\":\"XRG\",\"laps\":1,\"gapMs\":null,"
            "\"gapLaps\":1,\"intervalMs\":null,\"intervalLaps\":null,\"lastLapMs\":65700,\"bestLapMs\":65700,"
            "\"splitsMs\":[21300,42900],\"pits\":null,\"state\":\"finished\"}],\"bestLapMs\":65700,"
            "\"updated\":42}");
  // health carries only the link, whether a session is set (race), and the update time.
  EXPECT_EQ(healthJson(snapshot), "{\"link\":\"up\",\"race\":true,\"updated\":42}");
}

TEST(RaceJson, NoRaceAndNoLink) {
  LiveSnapshot snapshot;
  // A default snapshot has the link down, no session, an empty order, no best lap and an update
  // time of 0.
  EXPECT_EQ(raceJson(snapshot),
            "{\"link\":\"down\",\"session\":null,\"order\":[],\"bestLapMs\":null,\"updated\":0}");
  EXPECT_EQ(healthJson(snapshot), "{\"link\":\"down\",\"race\":false,\"updated\":0}");
}

struct RouteCase {
  const char* method;
  const char* path;
  LiveRoute route;
  int status;
};

// Methods and paths must match exactly, case included. A known path with another method gives 405,
// while an unknown path gives 404 whatever the method, as POST /nothing shows. A trailing slash,
// capitals, ".." and an empty path are all unknown.
TEST(Routes, FixedPathsForGetAndHeadOnly) {
  const RouteCase cases[] = {
      {"GET", "/", LiveRoute::Page, 200},
      {"HEAD", "/", LiveRoute::Page, 200},
      {"GET", "/index.html", LiveRoute::Page, 200},
      {"GET", "/race.json", LiveRoute::RaceJson, 200},
      {"HEAD", "/race.json", LiveRoute::RaceJson, 200},
      {"GET", "/events", LiveRoute::Events, 200},
      {"GET", "/health", LiveRoute::Health, 200},
      {"POST", "/race.json", LiveRoute::None, 405},
      {"PUT", "/", LiveRoute::None, 405},
      {"DELETE", "/health", LiveRoute::None, 405},
      {"OPTIONS", "/events", LiveRoute::None, 405},
      {"get", "/", LiveRoute::None, 405},
      {"GET", "/race.json/", LiveRoute::None, 404},
      {"GET", "/RACE.JSON", LiveRoute::None, 404},
      {"GET", "/../etc/passwd", LiveRoute::None, 404},
      {"GET", "", LiveRoute::None, 404},
      {"POST", "/nothing", LiveRoute::None, 404},
  };
  for (const RouteCase& c : cases) {
    const RouteDecision decision = decideRoute(c.method, c.path);
    EXPECT_EQ(decision.route, c.route) << c.method << " " << c.path;
    EXPECT_EQ(decision.status, c.status) << c.method << " " << c.path;
  }
}

}  // namespace
