// The race models of report_races.h, built as the tracker fills the model.
#include "support/report_races.h"

#include <string>

namespace {

// Whole minutes are split into clock hours and minutes, so 75 minutes gives 1 h 15 min. Each field
// is narrowed to a byte, so callers keep seconds below 60 and hundredths below 100.
RaceTime time(unsigned minutes, unsigned seconds, unsigned hundredths) {
  return RaceTime{static_cast<std::uint8_t>(minutes / 60), static_cast<std::uint8_t>(minutes % 60),
                  static_cast<std::uint8_t>(seconds), static_cast<std::uint8_t>(hundredths)};
}

// Worked example: 19570 hundredths gives minutes 19570 / 6000 = 3, seconds 195 % 60 = 15 and
// hundredths 70, so 3:15.70.
RaceTime fromHundredths(unsigned value) { return time(value / 6000, value / 100 % 60, value % 100); }

// Weather, host and version are fixed for every model. Only track, laps and qualifying minutes
// vary; qualifying() passes 0 laps and 20 minutes.
RaceInfo info(const char* track, std::uint8_t laps, std::uint8_t qualifyMinutes) {
  RaceInfo race;
  race.track = track;
  race.laps = laps;
  race.qualifyMinutes = qualifyMinutes;
  race.weather = 1;
  race.host = "^7Tarnbeck ^1demo";
  race.version = "0.7F";
  return race;
}

PlayerStats& addPlayer(ModelRace& race, std::int16_t id, const char* name, const char* user, const char* car,
                       std::uint8_t startOrder) {
  // race.players is a std::list, so the returned reference stays valid while later players are
  // added. Callers keep it across further addPlayer calls.
  PlayerStats& player = race.players.emplace_back();
  player.id = id;
  player.name = name;
  player.userName = user;
  player.carName = car;
  player.startOrder = startOrder;
  // Every model player starts counting laps at 1.
  player.firstLap = 1;
  return player;
}

// A lap with its split times (from the lap's start), its time and position.
void addLap(PlayerStats& player, std::initializer_list<unsigned> splits, unsigned lapHundredths,
            std::uint8_t position) {
  // Each split gets a fixed speed of 9000 and the lap's position, and the lap speed is fixed at
  // 8000.
  LapRecord& lap = player.laps.emplace_back();
  for (unsigned split : splits) lap.splits.push_back(SplitRecord{fromHundredths(split), 9000, position});
  lap.time = fromHundredths(lapHundredths);
  lap.speed = 8000;
  lap.position = position;
  // A zero lap time never becomes the best lap. The first timed lap sets bestLap, and later laps
  // replace it only when they are faster.
  if (!lap.time.isZero() && (player.bestLap.isZero() || lap.time < player.bestLap)) player.bestLap = lap.time;
}

void finish(PlayerStats& player, unsigned totalHundredths, std::uint8_t position, std::uint8_t pits = 0,
            std::uint16_t penalty = 0) {
  // The second field of the result is 0 in every model.
  player.result = ResultRecord{fromHundredths(totalHundredths), 0, pits, penalty, position};
}

// Names in every code page the game switches to, as its bytes.
const char* const kWorldNames[] = {
    "^1^C\xC8\xE2\xE0\xED ^7\xCF\xE5\xF2\xF0\xEE\xE2",  // Иван Петров
    // Γιώργος Παπαδόπουλος
    "^G\xC3\xE9\xFE\xF1\xE3\xEF\xF2 \xD0\xE1\xF0\xE1\xE4\xFC\xF0\xEF\xF5\xEB\xEF\xF2",
    "^E\xA3ukasz \xAF\xF3\xB3\xE6",        // Łukasz Żółć
    "^4^T\xDE\xFCkr\xFC Yi\xF0it",         // Şükrü Yiğit
    "^J\x8E\x52\x93\x63\x91\xBE\x98\x59",  // 山田太郎
    "^K\xB1\xE8\xB9\xCE\xBC\xF6",          // 김민수
    "^S\xCD\xF5\xCE\xB0",                  // 王伟
    "^H\xB3\xAF\xA4j\xA4\xE5",             // 陳大文
    "^BJ\xE2nis B\xE7rzi\xF2\xF0",         // Jānis Bērziņš
};

}  // namespace

// The element count of the array, nine names.
std::size_t worldNameCount() { return sizeof kWorldNames / sizeof kWorldNames[0]; }

// The index wraps, so any index is valid: index 10 gives the second name (10 % 9 = 1).
std::string worldName(std::size_t index) { return kWorldNames[index % worldNameCount()]; }

ModelRace smallRace() {
  ModelRace race;
  race.info = info("BL1", 3, 0);
  PlayerStats& alice = addPlayer(race, 1, "Alice", "alice", "XFG", 0);
  addLap(alice, {2150, 4310}, 6520, 1);
  addLap(alice, {2190, 4340}, 6540, 2);
  addLap(alice, {2160, 4300}, 6510, 2);
  // The total is the sum of the three laps: 6520 + 6540 + 6510 = 19570.
  finish(alice, 19570, 2);
  PlayerStats& bob = addPlayer(race, 2, "Bob", "bob", "XRG", 1);
  addLap(bob, {2180, 4350}, 6570, 2);
  addLap(bob, {2130, 4290}, 6460, 1);
  addLap(bob, {2120, 4270}, 6440, 1);
  finish(bob, 19470, 1);
  PlayerStats& carol = addPlayer(race, 3, "Carol", "carol", "FBM", 2);
  addLap(carol, {2240, 4460}, 6710, 3);
  // This lap has one split and a zero time, so addLap leaves bestLap alone. The minutes marker is
  // written only afterwards, so the closed lap never counts as a best lap.
  addLap(carol, {2220}, 0, 3);
  carol.laps.back().time.minutes = kClosedLapMinutes;  // pitted during the lap
  addLap(carol, {2230, 4400}, 6620, 3);
  // One pit stop and a penalty value of 16 are passed to finish.
  finish(carol, 23980, 3, 1, 16);
  // The fourth player gets two laps and no finish call, so the result stays as
  // default-constructed.
  PlayerStats& dan = addPlayer(race, 4, "^1D\xE4^7n^v^^", "d\xE4n", "UF1", 3);
  addLap(dan, {2500, 5000}, 7400, 4);
  addLap(dan, {2510, 5020}, 7390, 4);
  return race;
}

ModelRace qualifying() {
  ModelRace race;
  race.info = info("AS3", 0, 20);
  // Two drivers share the best of 9000 (1:30.00) and one is faster at 8950 (1:29.50); the list
  // order keeps the tie in a fixed order.
  const struct {
    const char* name;
    unsigned best;
  } drivers[] = {{"Anna", 9000}, {"Ben", 8950}, {"Cleo", 9000}};
  std::int16_t id = 1;
  for (const auto& driver : drivers) {
    PlayerStats& player = addPlayer(race, id, driver.name, "", "FZR", static_cast<std::uint8_t>(id - 1));
    // The first lap is 1.20 s slower than the best and the second lap is the best, so bestLap ends
    // as the driver's best. Every lap has position 0.
    addLap(player, {3000, 6000}, driver.best + 120, 0);
    addLap(player, {2990, 5990}, driver.best, 0);
    // The total is the sum of both laps, best * 2 + 120, and no driver gets a finishing place.
    player.result = ResultRecord{fromHundredths(driver.best * 2 + 120), 0, 0, 0, kUnplacedPosition};
    ++id;
  }
  // Id 9 with start order 3 has one lap holding a single split, with zero speed and position, no
  // lap time and no result.
  PlayerStats& late = addPlayer(race, 9, "Dora", "dora", "FZR", 3);
  late.laps.emplace_back().splits.push_back(SplitRecord{fromHundredths(3100), 0, 0});
  return race;
}

ModelRace bigRace(unsigned players, unsigned laps) {
  ModelRace race;
  // RaceInfo holds the lap count in a byte, so it is capped at 255 there while every player still
  // drives all `laps` laps.
  race.info = info("WE1", static_cast<std::uint8_t>(laps > 255 ? 255 : laps), 0);
  for (unsigned p = 0; p < players; ++p) {
    PlayerStats& player =
        addPlayer(race, static_cast<std::int16_t>(p + 1),
                  ("^" + std::to_string(p % 8) + "Driver " + std::to_string(p + 1)).c_str(),
                  ("driver" + std::to_string(p + 1)).c_str(), "FXR", static_cast<std::uint8_t>(p));
    unsigned total = 0;
    for (unsigned lap = 0; lap < laps; ++lap) {
      // Positions swap in pairs every few laps; each driver pits once, one crashes.
      unsigned lapTime = 9000 + p * 7 + (lap * 37 + p * 13) % 90;
      // This is the pit lap: for each player, lap (p % 4 + 2) * 10 + p % 10 gains 25 s. Player 0
      // pits on lap 20 and player 13 on lap 33; a race with fewer laps has no pit lap for that
      // player.
      if (lap % 10 == p % 10 && lap / 10 == p % 4 + 2) lapTime += 2500;
      // The crash: player 5 loses 90 s on lap 40, when the race has that many players and laps.
      if (p == 5 && lap == 40) lapTime += 9000;
      // Neighbours in pairs swap places every few laps.
      const unsigned partner = p ^ 1u;
      // Both members of a pair share p / 2, so they swap on the same laps and their positions
      // never collide. On lap 0 pair 0 swaps, giving player 0 position 2 and player 1 position 1.
      // With an odd player count the last player has no partner and keeps p + 1.
      const bool swapped = partner < players && (lap / 5 + p / 2) % 3 == 0;
      const std::uint8_t position = static_cast<std::uint8_t>((swapped ? partner : p) + 1);
      // Splits fall at a third, two thirds and five sixths of the lap; for 9037 they are 3012,
      // 6024 and 7530.
      addLap(player, {lapTime / 3, lapTime * 2 / 3, lapTime * 5 / 6}, lapTime, position);
      total += lapTime;
    }
    // The final place follows grid order whatever the totals, and every player finishes with one
    // pit stop.
    finish(player, total, static_cast<std::uint8_t>(p + 1), 1);
  }
  return race;
}

ModelRace worldRace() {
  ModelRace race;
  race.info = info("BL1", 2, 0);
  race.info->host = "^7^C\xCB\xE8\xE3\xE0 ^1^LM\xFCller";  // Лига Müller
  // Driver i + 1 laps in 6000 + id * 10 twice, and the total of 12000 + id * 20 is exactly both
  // laps. Positions equal the ids, so the finishing order follows the array.
  for (std::size_t i = 0; i < worldNameCount(); ++i) {
    const auto id = static_cast<std::int16_t>(i + 1);
    PlayerStats& player = addPlayer(race, id, kWorldNames[i], ("racer" + std::to_string(id)).c_str(), "XRT",
                                    static_cast<std::uint8_t>(i));
    addLap(player, {3000}, 6000 + id * 10, static_cast<std::uint8_t>(id));
    addLap(player, {3000}, 6000 + id * 10, static_cast<std::uint8_t>(id));
    finish(player, 12000 + id * 20, static_cast<std::uint8_t>(id));
  }
  return race;
}

ModelRace bigWorldRace(unsigned players, unsigned laps) {
  ModelRace race = bigRace(players, laps);
  std::size_t index = 0;
  for (PlayerStats& player : race.players) {
    // Example: index 9 gives colour ^1 (9 % 8), the first world name (worldName wraps) and " 10".
    player.name = "^" + std::to_string(index % 8) + worldName(index) + " " + std::to_string(index + 1);
    ++index;
  }
  return race;
}

ModelRace hostileRace() {
  ModelRace race;
  // Markup characters also go into the track, host, version, user and car fields, not only the
  // names.
  race.info = info("<b>", 2, 0);
  race.info->host = "\"host\" & <i>";
  race.info->version = "<0.7>";
  const char* const names[] = {"<script>alert(1)</script>", "&amp;", "\"quoted\" 'single'", "^l^r^t^a^s"};
  std::int16_t id = 1;
  for (const char* name : names) {
    PlayerStats& player = addPlayer(race, id, name, "<u>", "&car;", static_cast<std::uint8_t>(id - 1));
    // The lap time is 6000 + id hundredths, and the total of 12000 + id * 2 is the sum of both
    // laps.
    addLap(player, {3000}, 6000 + id, static_cast<std::uint8_t>(id));
    addLap(player, {3000}, 6000 + id, static_cast<std::uint8_t>(id));
    finish(player, 12000 + id * 2, static_cast<std::uint8_t>(id));
    ++id;
  }
  return race;
}
