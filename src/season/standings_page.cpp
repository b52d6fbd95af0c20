// standings.html: heading, drivers' table, teams' table, points-progression
// chart and the list of rounds, in the race report's style sheet and colours.
#include "season/standings_pages.h"

#include "output/html_report.h"
#include "output/report_charts.h"
#include "output/report_text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>

namespace {

// Appended after reportStyleSheet() inside the same style element, so where a selector ties with
// the report's own rules, these later ones win; td.pole::after adds the " P" that the drivers'
// note explains, and .warn colours the left-out rounds.
const char kSeasonStyle[] =
    "td.dropped{text-decoration:line-through;color:var(--muted)}td.dsq{color:#b00020;font-weight:600}"
    "sup.pen{color:#b00020;font-size:.75em;margin-left:2px}th a{color:inherit}td.pts{font-weight:700}"
    "td.pole::after{content:\" P\";color:#1a3fd0;font-size:.8em}.warn{color:#b00020}";

// A text of the season file (UTF-8) for HTML.
std::string escaped(const std::string& utf8) { return htmlEscaped(seasonText(utf8)); }

// A relative link to a file: folders by "/", every byte but the plain ones
// percent-encoded, so no name can leave the attribute or name a scheme.
std::string href(const std::string& path) {
  std::string link;
  for (const char c : path) {
    const unsigned char code = static_cast<unsigned char>(c);
    // The cast to unsigned char keeps std::isalnum defined for bytes of 0x80 and above, so UTF-8
    // bytes of a name reach the percent branch.
    if (std::isalnum(code) || std::string("-._~/").find(c) != std::string::npos) {
      link += c;
    } else if (c == '\\') {
      // Backslashes become folder separators, so "res\R 1.html" turns into "res/R%201.html" and
      // then "./res/R%201.html".
      link += '/';
    } else {
      // Four bytes fit '%', the two hex digits and the terminator; code is at most 255, so %02X
      // never writes more than two digits.
      char encoded[4];
      std::snprintf(encoded, sizeof encoded, "%%%02X", code);
      link += encoded;
    }
  }
  // "./" keeps a name with a colon from being read as a scheme.
  return link.empty() || link[0] == '/' ? link : "./" + link;
}

// Fixed one-decimal text for SVG coordinates, e.g. 238.5 stays "238.5" and 48 becomes "48.0".
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Renders a penalty with a true minus sign entity: -3 gives "&#8722;3", 2 gives "+2"; roundCell
// calls it only for a non-zero penalty.
std::string signedPoints(int points) {
  return (points < 0 ? "&#8722;" : "+") + std::to_string(std::abs(points));
}

// Builds the header line from the rules; bonuses, the classification percentage and dropped rounds
// show only when non-zero. Example: points {25,18,15}, ten rounds, fastestLap 1, drop 2 gives "10
// rounds · Points 25 18 15 · Fastest lap +1 · Worst 2 dropped", with the numbers in bold.
std::string rulesText(const SeasonRules& rules, const SeasonTable& table) {
  std::string points;
  for (const int p : rules.points) points += (points.empty() ? "" : " ") + std::to_string(p);
  std::string text = std::to_string(table.rounds.size()) + (table.rounds.size() == 1 ? " round" : " rounds") +
                     " &#183; Points <b>" + (points.empty() ? "none" : points) + "</b>";
  if (rules.fastestLap) text += " &#183; Fastest lap <b>+" + std::to_string(rules.fastestLap) + "</b>";
  if (rules.pole) text += " &#183; Pole <b>+" + std::to_string(rules.pole) + "</b>";
  if (rules.classifiedPercent)
    text +=
        " &#183; Scores with <b>" + std::to_string(rules.classifiedPercent) + "%</b> of the winner's laps";
  if (rules.drop) text += " &#183; Worst <b>" + std::to_string(rules.drop) + "</b> dropped";
  return text;
}

// r is 0-based and must be below rounds.size(); the label is 1-based, so the third round, a
// qualifying session, reads "Q3". The header is a link only when the round has a report.
std::string roundHeading(const SeasonTable& table, std::size_t r) {
  const RoundSummary& round = table.rounds[r];
  const std::string label = (round.qualifying ? "Q" : "R") + std::to_string(r + 1);
  const std::string title =
      " title=\"" + escaped(round.file) + (round.track.empty() ? "" : ", ") + htmlText(round.track) + "\"";
  if (round.reportLink.empty()) return "<th class=\"n\"" + title + ">" + label + "</th>";
  return "<th class=\"n\"" + title + "><a href=\"" + href(round.reportLink) + "\">" + label + "</a></th>";
}

// An absent driver gets an en dash, but a blank cell in a left-out round, where nobody could
// score. A disqualification hides the points and every other mark. The other marks stack as
// classes: a dropped pole round gives class "n dropped pole", struck through and followed by " P".
std::string roundCell(const DriverRound& round, bool leftOut) {
  if (!round.present) return std::string("<td class=\"n none\">") + (leftOut ? "" : "&#8211;") + "</td>";
  if (round.disqualified) return "<td class=\"n dsq\">DSQ</td>";
  std::string kind = "n";
  if (round.dropped) kind += " dropped";
  if (round.fastestLap) kind += " fastest";
  if (round.pole) kind += " pole";
  std::string html = "<td class=\"" + kind + "\">" + std::to_string(round.points);
  if (round.penalty) html += "<sup class=\"pen\">" + signedPoints(round.penalty) + "</sup>";
  return html + "</td>";
}

std::string driversTable(const SeasonTable& table) {
  std::string html =
      "<section id=\"drivers\"><h2>Drivers</h2><div class=\"scroll\"><table class=\"standings\"><thead><tr>"
      "<th class=\"n\">Pos</th><th>Name</th><th>Team</th><th class=\"n\">Points</th>";
  // One header per round, in table.rounds order; the body cells below must line up with these.
  for (std::size_t r = 0; r < table.rounds.size(); ++r) html += roundHeading(table, r);
  html +=
      "<th class=\"n\">Wins</th><th class=\"n\">Podiums</th><th class=\"n\">Fastest "
      "laps</th></tr></thead><tbody>";
  for (const DriverStanding& driver : table.drivers) {
    html += "<tr><td class=\"pos n\">" + std::to_string(driver.position) + "</td><td class=\"name\">" +
            colouredName(driver.name) + "</td><td class=\"team\">" + escaped(driver.team) +
            "</td><td class=\"n pts\">" + std::to_string(driver.points) + "</td>";
    // Each driver's rounds are read in step with table.rounds, so they must be in the same order
    // and no more in number.
    for (std::size_t r = 0; r < driver.rounds.size(); ++r)
      html += roundCell(driver.rounds[r], table.rounds[r].leftOut);
    html += "<td class=\"n\">" + std::to_string(driver.wins) + "</td><td class=\"n\">" +
            std::to_string(driver.podiums) + "</td><td class=\"n\">" + std::to_string(driver.fastestLaps) +
            "</td></tr>";
  }
  return html +
         "</tbody></table></div><p class=\"note\">Struck-through points are dropped rounds and do not count. "
         "&#9733; fastest lap, P pole position, &#8211; did not take part. DSQ: disqualified, no points for "
         "that round; the drivers behind keep the places and points they finished with. Small red figures "
         "are "
         "penalty points, already in the round's points.</p></section>";
}

std::string teamsTable(const SeasonTable& table) {
  // With no teams the whole section is left out, heading included.
  if (table.teams.empty()) return "";
  std::string html =
      "<section id=\"teams\"><h2>Teams</h2><div class=\"scroll\"><table class=\"teams\"><thead><tr>"
      "<th class=\"n\">Pos</th><th>Team</th><th class=\"n\">Points</th></tr></thead><tbody>";
  for (const TeamStanding& team : table.teams) {
    html += "<tr><td class=\"pos n\">" + std::to_string(team.position) + "</td><td>" + escaped(team.team) +
            "</td><td class=\"n pts\">" + std::to_string(team.points) + "</td></tr>";
  }
  return html +
         "</tbody></table></div><p class=\"note\">A team's points are the counted points of its "
         "drivers.</p></section>";
}

// Counted points after each round: dropped rounds add nothing, so every line
// ends at the driver's total.
std::string progressionSvg(const SeasonTable& table) {
  // The view box is kWidth by kHeight; kRight leaves room for the names written at the line ends,
  // and kBottom leaves room for the round labels.
  constexpr double kWidth = 960, kLeft = 48, kRight = 150, kTop = 16, kBottom = 36, kHeight = 380;
  // At least one column, so xOf never divides by zero when the season has no rounds; top starts at
  // 1 for the same reason in yOf.
  const std::size_t columns = std::max<std::size_t>(table.rounds.size(), 1);
  int top = 1;
  for (const DriverStanding& driver : table.drivers) top = std::max(top, driver.points);
  int every = 1;
  // Picks the first step that gives at most eight steps up to the leader's points. Example: top
  // 137 gives 137, 68, 27 and 13, all too many, then 137/20 = 6, so every = 20.
  for (const int step : {1, 2, 5, 10, 20, 25, 50, 100, 200, 250, 500, 1000, 2000, 5000, 10000})
    if (top / step <= 8) {
      every = step;
      break;
    }
  // Rounds the axis up to the next whole step, even when top already is one: 137 becomes (6+1)*20
  // = 140, and 140 would become 160.
  top = (top / every + 1) * every;
  const double plot = kHeight - kTop - kBottom;
  auto xOf = [&](std::size_t r) { return kLeft + (kWidth - kLeft - kRight) * double(r) / double(columns); };
  // Negative totals are drawn on the zero line. With plot = 380-16-36 = 328 and top 140, 70 points
  // sits at y = 16+328*0.5 = 180.
  auto yOf = [&](int points) { return kTop + plot * (1.0 - double(std::max(points, 0)) / top); };
  std::string svg =
      "<svg class=\"chart\" viewBox=\"0 0 960 380\" role=\"img\" aria-label=\"Points after each "
      "round\" preserveAspectRatio=\"xMinYMin meet\">";
  for (int p = 0; p <= top; p += every) {
    svg += "<line class=\"grid\" x1=\"" + number(kLeft) + "\" x2=\"" + number(kWidth - kRight) + "\" y1=\"" +
           number(yOf(p)) + "\" y2=\"" + number(yOf(p)) + "\"/><text class=\"axis\" x=\"" +
           number(kLeft - 6) + "\" y=\"" + number(yOf(p) + 4) + "\" text-anchor=\"end\">" +
           std::to_string(p) + "</text>";
  }
  // columns+1 labels: "S" for the start at x = kLeft, then one per round, so with four rounds
  // xOf(1) = 48+762/4 = 238.5.
  for (std::size_t r = 0; r <= table.rounds.size(); ++r) {
    const std::string label = r == 0 ? "S" : (table.rounds[r - 1].qualifying ? "Q" : "R") + std::to_string(r);
    svg += "<text class=\"axis\" x=\"" + number(xOf(r)) + "\" y=\"" + number(kHeight - kBottom + 18) +
           "\" text-anchor=\"middle\">" + label + "</text>";
  }
  std::string labels;
  for (std::size_t i = 0; i < table.drivers.size(); ++i) {
    const DriverStanding& driver = table.drivers[i];
    const LineStyle style = lineStyle(i);
    std::string path = "M" + number(xOf(0)) + " " + number(yOf(0));
    int sum = 0;
    // Absent and dropped rounds leave the sum as it is but still add a point to the path, so every
    // line has one point per column.
    for (std::size_t r = 0; r < driver.rounds.size(); ++r) {
      if (driver.rounds[r].present && !driver.rounds[r].dropped) sum += driver.rounds[r].points;
      path += " L" + number(xOf(r + 1)) + " " + number(yOf(sum));
    }
    const std::string name = htmlEscaped(plainName(driver.name));
    // Lines are thinner with more than 12 drivers; the title gives each driver's name and total on
    // hover.
    svg += std::string("<path class=\"line\" fill=\"none\" stroke-linejoin=\"round\" stroke-width=\"") +
           (table.drivers.size() > 12 ? "1.3" : "2") + "\" stroke=\"" + style.colour + "\"" +
           (*style.dashes ? std::string(" stroke-dasharray=\"") + style.dashes + "\"" : std::string()) +
           " d=\"" + path + "\"><title>" + name + ": " + std::to_string(sum) + "</title></path>";
    // End labels are kept apart and written after all the paths, so they are drawn above every
    // line; they appear only for 12 drivers or fewer.
    if (table.drivers.size() <= 12)
      labels += "<text class=\"end\" x=\"" + number(xOf(columns) + 5) + "\" y=\"" + number(yOf(sum) + 4) +
                "\" fill=\"" + style.colour + "\">" + name + "</text>";
  }
  return svg + labels + "</svg>";
}

std::string progressionSection(const SeasonTable& table) {
  // The race report's legend, drawn for the drivers in standings order.
  RaceReport legend;
  for (const DriverStanding& driver : table.drivers) {
    legend.players.emplace_back();
    legend.players.back().name = driver.name;
  }
  return "<section id=\"progression\"><h2>Points progression</h2><div class=\"figure\">" +
         progressionSvg(table) + "</div>" + chartLegend(legend) + "</section>";
}

std::string roundsSection(const SeasonTable& table) {
  std::string html =
      "<section id=\"rounds\"><h2>Rounds</h2><div class=\"scroll\"><table class=\"rounds\"><thead><tr>"
      "<th class=\"n\">Round</th><th>Stats file</th><th>Track</th><th>Session</th><th>Race report</th>"
      "</tr></thead><tbody>";
  std::string leftOut;
  for (std::size_t r = 0; r < table.rounds.size(); ++r) {
    const RoundSummary& round = table.rounds[r];
    // A left-out round shows a warning in place of a session; a race also shows its lap count,
    // e.g. "Race, 12 laps".
    const std::string session = round.leftOut      ? "<span class=\"warn\">left out</span>"
                                : round.qualifying ? std::string("Qualifying")
                                                   : "Race, " + std::to_string(round.laps) + " laps";
    html += "<tr><td class=\"n\">" + std::to_string(r + 1) + "</td><td>" + escaped(round.file) + "</td><td>" +
            htmlText(round.track) + "</td><td>" + session + "</td><td>" +
            (round.reportLink.empty() ? "" : "<a href=\"" + href(round.reportLink) + "\">report</a>") +
            "</td></tr>";
    // Left-out rounds are gathered during the same pass and listed after the table with their
    // reasons, only when there is at least one.
    if (round.leftOut)
      leftOut += "<li>Round " + std::to_string(r + 1) + ", " + escaped(round.file) + ": " +
                 escaped(round.leftOutReason) + "</li>";
  }
  html += "</tbody></table></div>";
  if (!leftOut.empty())
    html +=
        "<h3 class=\"warn\">Rounds left out</h3><p class=\"note\">These stats files could not be read; "
        "nobody "
        "scored in them.</p><ul id=\"left-out\">" +
        leftOut + "</ul>";
  return html + "</section>";
}

std::string warningsSection(const SeasonTable& table) {
  // No warnings, no section.
  if (table.warnings.empty()) return "";
  std::string html = "<section id=\"warnings\"><h2>Penalties not applied</h2><ul>";
  for (const std::string& warning : table.warnings) html += "<li>" + escaped(warning) + "</li>";
  return html + "</ul></section>";
}

}  // namespace

std::string standingsHtml(const SeasonRules& rules, const SeasonTable& table) {
  // A season file with no name gives the title "Season"; the same escaped text is used in both the
  // title element and the h1.
  const std::string title = table.season.empty() ? std::string("Season") : escaped(table.season);
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"/>"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/><title>" +
         title + " &#8211; Standings</title><style>" + reportStyleSheet() + kSeasonStyle +
         "</style></head><body><header><h1>" + title + " &#8211; Standings</h1><p class=\"meta\">" +
         rulesText(rules, table) + "</p></header><main>" + driversTable(table) + teamsTable(table) +
         progressionSection(table) + roundsSection(table) + warningsSection(table) +
         "</main><footer>Standings written by Tarnbeck.</footer></body></html>\n";
}
