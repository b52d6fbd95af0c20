#!/usr/bin/env python3
"""End-to-end checks of a season's standings.

Six rounds (five races and a qualifying session) are played by the simulator
stand-in against the Linux program, which has [season] file set and an FTP
server on 127.0.0.1: after every saved race it rebuilds standings.json and
standings.html beside the stats files and uploads them. The standings are
worked out by hand below and compared with the JSON; the page is loaded in
headless Chromium and a screenshot goes to REPORT_SHOTS. The standings
command is run on the same season and on bad input: hostile and broken stats
files, a missing file, a wildcard matching nothing, season files that cannot
be used.

Run one case: season_e2e_test.py CLASS.test_name (ctest sets the environment).
Exit code 77 means the case was skipped.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report_e2e_test as report  # noqa: E402
import tracker_e2e_test as e2e  # noqa: E402

SAMPLES = os.environ.get("REPORT_SAMPLES_BIN", "")


def time_text(hundredths):
    return "%d:%02d.%02d" % (hundredths // 6000, hundredths // 100 % 60, hundredths % 100)


def race_script(players, laps, finish, qual=0):
    """A session on BL1 for the stand-in. players: (id, user, name, lap times
    in hundredths); finish: the ids with a result, in finishing order."""
    out = ["RST laps=%d qual=%d track=BL1 weather=1 wind=0 ack=1" % (laps, qual),
           "expect NLI 350", "expect ACK 1",
           "MCI nodes=600 finish=20 players=%d" % len(players), "expect VER 0"]
    ack = 1
    for start, (pid, user, name, _) in enumerate(players):
        ack += 1
        out.append('NPL id=%d user=%s name="%s" car=XFG start=%d ack=%d'
                   % (pid, user or '""', name, start, ack))
    out.append("expect ACK %d" % ack)
    for lap in range(1, max(len(p[3]) for p in players) + 1):
        running = [p for p in players if len(p[3]) >= lap]
        cars = lambda next_lap, node: " ".join(  # noqa: E731
            "car(id=%d lap=%d node=%d speed=9000)" % (p[0], next_lap, node - i) for i, p in enumerate(running))
        out.append("MCI nodes=600 finish=20 players=%d %s" % (len(players), cars(lap, 300)))
        for p in running:
            ack += 1
            out.append("SP id=%d split=1 time=%s ack=%d" % (p[0], time_text(p[3][lap - 1] // 2), ack))
        out.append("MCI nodes=600 finish=20 players=%d %s" % (len(players), cars(lap + 1, 20)))
        for p in running:
            ack += 1
            out.append("LAP id=%d time=%s ack=%d" % (p[0], time_text(p[3][lap - 1]), ack))
        out.append("expect ACK %d" % ack)
    by_id = {p[0]: p for p in players}
    for position, pid in enumerate(finish):
        ack += 1
        times = by_id[pid][3]
        out.append("RES id=%d total=%s best=%s pos=%d pits=0 ack=%d"
                   % (pid, time_text(sum(times)), time_text(min(times)), position, ack))
    ack += 1
    out += ["REN ack=%d" % ack, 'expect MST "/echo ^2race stats were saved!"', "expect ACK %d" % ack]
    return "\n".join(out) + "\n"


ALICE, BOB, CARL, DANA, GUEST = 1, 2, 3, 4, 5
NAMES = {ALICE: ("alice", "Alice"), BOB: ("bob", "Bob"), CARL: ("carl", "Carl"), DANA: ("dana", "Dana"),
         GUEST: ("", "Guest")}


def session(laps_of, finish, fastest, qual=0, laps=4, names=None):
    """laps_of: id -> laps driven; the fastest driver has one lap of 58.00,
    everyone else laps in 1:00.xx (the guest in 1:10.00)."""
    players = []
    for pid, count in laps_of.items():
        user, name = (names or {}).get(pid, NAMES[pid])
        times = [7000 if pid == GUEST else 6000 + pid * 10] * count
        if pid == fastest:
            times[min(1, count - 1)] = 5800
        players.append((pid, user, name, times))
    return race_script(players, laps, finish, qual)


BOBBY = {BOB: ("bob", "^1Bobby")}
# The season: five races of four laps and, as round 4, a qualifying session.
ROUNDS = [
    session({ALICE: 4, BOB: 4, CARL: 4, DANA: 4, GUEST: 1}, [ALICE, BOB, CARL, DANA], fastest=BOB),
    session({ALICE: 4, BOB: 2, CARL: 4, DANA: 4}, [CARL, ALICE, DANA, BOB], fastest=CARL),
    session({ALICE: 4, BOB: 4, CARL: 4}, [BOB, ALICE, CARL], fastest=ALICE),
    session({DANA: 3, ALICE: 3, BOB: 3, CARL: 3}, [DANA, ALICE, BOB, CARL], fastest=DANA, qual=20, laps=0),
    session({ALICE: 4, BOB: 4, CARL: 4, DANA: 4}, [DANA, CARL, ALICE, BOB], fastest=CARL, names=BOBBY),
    session({ALICE: 4, BOB: 4, CARL: 4, DANA: 4, GUEST: 4}, [ALICE, BOB, DANA, CARL, GUEST], fastest=DANA,
            names=BOBBY),
]

SEASON = """; The club's winter season.
[season]
name = Winter Cup 2026
rounds = xmlstats/round*.xml
points = 10 6 4 3
fastestlap = 1
pole = 2
classified = 75
drop = 1

[teams]
alice = Red Racing
bob = Red Racing
carl = Blue Team

[penalties]
round3.xml bob = -3
round5.xml carl = dsq
"""

# Worked out by hand. Points 10 6 4 3, +1 fastest lap for a driver who
# scores, +2 pole, 75% of the winner's 4 laps (3) to score, worst race dropped
# (not a penalised or disqualified one, nor qualifying; a missed race first).
#  R1: Alice 10, Bob 6+1 (fastest), Carl 4, Dana 3; the guest did 1 lap, no result: 0.
#  R2: Carl 10+1, Alice 6, Dana 4, Bob 4th with 2 laps (less than 3): 0.
#  R3: Bob 10-3 (penalty), Alice 6+1 (fastest), Carl 4; Dana absent.
#  Q4: Dana pole 2, the others 0.
#  R5: Dana 10; Carl 2nd but disqualified: 0, no fastest-lap point; Alice keeps
#      3rd (4), Bob keeps 4th (3) - nobody moves up. Bob is "^1Bobby" now.
#  R6: Alice 10, Bob 6, Dana 4+1 (fastest), Carl 3, the guest 5th: 0.
#  Drops: Alice R5 (4) -> 33; Bob R2 (0; R3 penalised stays) -> 23;
#  Carl R6 (3; R5 disqualified stays) -> 19; Dana R3 (missed) -> 24;
#  the guest R2 (the first missed race) -> 0.
EXPECTED = {
    "season": "Winter Cup 2026",
    "rounds": [{"file": "round%d.xml" % n, "track": "BL1", "laps": 0 if n == 4 else 4, "qualifying": n == 4}
               for n in range(1, 7)],
    "drivers": [
        {"position": 1, "uname": "alice", "name": "Alice", "team": "Red Racing", "points": 33,
         "rounds": [10, 6, 7, 0, 4, 10], "dropped": [4], "wins": 2, "podiums": 5, "fastestlaps": 1},
        {"position": 2, "uname": "dana", "name": "Dana", "team": None, "points": 24,
         "rounds": [3, 4, None, 2, 10, 5], "dropped": [2], "wins": 1, "podiums": 3, "fastestlaps": 1},
        {"position": 3, "uname": "bob", "name": "Bobby", "team": "Red Racing", "points": 23,
         "rounds": [7, 0, 7, 0, 3, 6], "dropped": [1], "wins": 1, "podiums": 3, "fastestlaps": 1},
        {"position": 4, "uname": "carl", "name": "Carl", "team": "Blue Team", "points": 19,
         "rounds": [4, 11, 4, 0, 0, 3], "dropped": [5], "wins": 1, "podiums": 3, "fastestlaps": 1},
        {"position": 5, "uname": None, "name": "Guest", "team": None, "points": 0,
         "rounds": [0, None, None, None, None, 0], "dropped": [1], "wins": 0, "podiums": 0, "fastestlaps": 0},
    ],
    "teams": [{"position": 1, "team": "Red Racing", "points": 56},
              {"position": 2, "team": "Blue Team", "points": 19}],
}


def standings_command(*arguments):
    return subprocess.run([e2e.TARNBECK, "--standings"] + list(arguments), capture_output=True, timeout=120)


def table_rows(dom, cls):
    table = next(dom.all("table", cls))
    return [[cell.text() for cell in row.all("td")] for row in next(table.all("tbody")).all("tr")]


class LiveSeason(e2e.LinuxProgramCase):
    def play_season(self):
        ftp = e2e.FtpServer(self)
        tracker = None
        for number, script in enumerate(ROUNDS, 1):
            if tracker is None:
                tracker = self.tracker_with_ports()
                with open(tracker.path("season.ini"), "w") as file:
                    file.write(SEASON)
            settings = e2e.settings_text(self.server_port, self.client_port,
                                         **dict(outputname="round%d.xml" % number, ftpaddr="ftp://127.0.0.1/stats/",
                                                httpaddr="http://stats.example/lfs/", ftpuser=ftp.user,
                                                ftppw=ftp.password))
            with open(tracker.path("trbk.ini"), "w", newline="") as file:
                file.write(settings + "[output]\r\nhtmlreport = 1\r\n[season]\r\nfile = season.ini\r\n")
            standin = e2e.StandIn(self, script, self.server_port, folder=tracker.folder)
            tracker.start().started()
            standin.finished_ok(60)
            # The upload worker rebuilds the standings after the stats file is uploaded.
            uploaded = os.path.join(ftp.root, "stats", "standings.json")
            self.assertTrue(e2e.wait_until(lambda: "Standings http://stats.example/lfs/standings.json"
                                           in tracker.log().split("round%d.xml" % number)[-1], 20),
                            tracker.log())
            self.assertEqual(tracker.stop(), 0)
            with open(uploaded) as file:
                self.assertEqual(len(json.load(file)["rounds"]), number)
        return ftp, tracker

    def test_six_rounds_give_the_standings_worked_out_by_hand(self):
        ftp, tracker = self.play_season()
        live = tracker.read("xmlstats", "standings.json")
        self.assertEqual(json.loads(live.decode("utf-8")), EXPECTED)
        for name in ("standings.json", "standings.html"):
            with open(os.path.join(ftp.root, "stats", name), "rb") as file:
                self.assertEqual(file.read(), tracker.read("xmlstats", name), name)
        # Before rounds 3 and 5 were saved, their penalties named no round yet, and the log said so.
        log = tracker.log()
        self.assertIn("season.ini: penalty on line 18 (round5.xml carl): no round of the season has that file",
                      log.split("round5.xml\n")[0])
        self.assertNotIn("Standings:", log.split("round5.xml\n")[-1])

        # The command gives the same table from the same files, beside the season file.
        result = standings_command(tracker.path("season.ini"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode().splitlines(),
                         ["read " + tracker.path("xmlstats", "round%d.xml" % n) for n in range(1, 7)]
                         + ["wrote " + tracker.path("standings.html"), "wrote " + tracker.path("standings.json")])
        self.assertEqual(result.stderr, b"")
        self.assertEqual(json.loads(tracker.read("standings.json").decode("utf-8")), EXPECTED)

        browser = report.Browser(self)
        page = tracker.path("xmlstats", "standings.html")
        dom = browser.dom(page)
        self.assertEqual(next(dom.all("h1")).text(), "Winter Cup 2026 \u2013 Standings")
        self.assertEqual(table_rows(dom, "standings"), [
            ["1", "Alice", "Red Racing", "33", "10", "6", "7", "0", "4", "10", "2", "5", "1"],
            ["2", "Dana", "", "24", "3", "4", "\u2013", "2", "10", "5", "1", "3", "1"],
            ["3", "Bobby", "Red Racing", "23", "7", "0", "7\u22123", "0", "3", "6", "1", "3", "1"],
            ["4", "Carl", "Blue Team", "19", "4", "11", "4", "0", "DSQ", "3", "1", "3", "1"],
            ["5", "Guest", "", "0", "0", "\u2013", "\u2013", "\u2013", "\u2013", "0", "0", "0", "0"]])
        dropped = [(row, cell.text()) for row, tr in enumerate(next(next(dom.all("table", "standings"))
                                                                    .all("tbody")).all("tr"))
                   for cell in tr.all("td", "dropped")]
        self.assertEqual(dropped, [(0, "4"), (2, "0"), (3, "3")])
        self.assertEqual(table_rows(dom, "teams"), [["1", "Red Racing", "56"], ["2", "Blue Team", "19"]])
        bobby = [cell for cell in dom.all("td", "name")][2]
        self.assertEqual([(span.classes(), span.text()) for span in bobby.all("span")], [(["c1"], "Bobby")])
        # Each round's heading links to its race report beside it.
        headings = [a.attributes["href"] for a in next(dom.all("table", "standings")).all("a")]
        self.assertEqual(headings, ["./round%d.html" % n for n in range(1, 7)])
        self.assertEqual(len(report.chart_lines(dom, "progression")), 5)
        self.assertEqual([t.text() for path in report.chart_lines(dom, "progression") for t in path.all("title")],
                         ["Alice: 33", "Dana: 24", "Bobby: 23", "Carl: 19", "Guest: 0"])
        self.assertFalse(list(dom.all("script")) + list(dom.all("img")) + list(dom.all("link")))
        self.assertEqual([u for u in dom.all("ul") if u.attributes.get("id") == "left-out"], [])
        browser.screenshot(page, "standings.png", 1100, 1500)
        # Beside the season file the links lead into the stats folder.
        dom = browser.dom(tracker.path("standings.html"))
        self.assertEqual([a.attributes["href"] for a in next(dom.all("table", "standings")).all("a")],
                         ["./xmlstats/round%d.html" % n for n in range(1, 7)])


# Stats files no season may read: each is left out, named, and the rest stands.
HOSTILE = {
    "laughs.xml": '<?xml version="1.0"?><!DOCTYPE TRBKSTATS [<!ENTITY a "aaaaaaaaaa">'
                  + "".join('<!ENTITY %s "%s">' % (chr(ord("b") + i), ("&%s;" % chr(ord("a") + i)) * 10)
                            for i in range(8))
                  + ']><TRBKSTATS><PLAYERS><PLAYER><NAME>&i;</NAME></PLAYER></PLAYERS></TRBKSTATS>',
    "external.xml": '<?xml version="1.0"?><!DOCTYPE TRBKSTATS [<!ENTITY x SYSTEM "file:///etc/passwd">]>'
                    '<TRBKSTATS><PLAYERS><PLAYER><NAME>&x;</NAME></PLAYER></PLAYERS></TRBKSTATS>',
    "dtd.xml": '<?xml version="1.0"?><!DOCTYPE TRBKSTATS SYSTEM "http://127.0.0.1:9/stats.dtd">'
               '<TRBKSTATS><PLAYERS></PLAYERS></TRBKSTATS>',
    "truncated.xml": None,  # the first half of a real stats file
    "broken.xml": "<TRBKSTATS><PLAYERS><PLAYER></PLAYERS>",
    "other.xml": '<?xml version="1.0"?><html><body/></html>',
}


class StandingsCommand(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tarnbeck-season-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        os.mkdir(self.path("rounds"))
        subprocess.run([SAMPLES, self.path("rounds")], check=True, timeout=60)
        for name in ("qualifying.xml", "big.xml", "hostile.xml"):
            os.remove(self.path("rounds", name))

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def season(self, text):
        with open(self.path("season.ini"), "w") as file:
            file.write(text)
        return self.path("season.ini")

    def test_hostile_broken_huge_and_missing_files_are_left_out_and_named(self):
        with open(self.path("rounds", "race.xml"), "rb") as file:
            whole = file.read()
        for name, text in HOSTILE.items():
            with open(self.path("rounds", name), "wb") as file:
                file.write(whole[:len(whole) // 2] if text is None else text.encode())
        # A file past the size limit: sparse, so nothing is really written.
        with open(self.path("rounds", "huge.xml"), "wb") as file:
            file.truncate(65 * 1024 * 1024)
        names = sorted(HOSTILE) + ["huge.xml"]
        season = self.season("[season]\nname = Bad input\nrounds = rounds/race.xml %s rounds/missing.xml "
                             "rounds/none*.xml\n" % " ".join("rounds/" + n for n in names))
        started = time.monotonic()
        result = standings_command(season)
        self.assertLess(time.monotonic() - started, 30)
        self.assertEqual(result.returncode, 0, result.stderr)
        errors = result.stderr.decode().splitlines()
        left_out = {line.split(": ")[0][len("left out "):]: line for line in errors if line.startswith("left out ")}
        self.assertEqual(sorted(left_out), sorted(self.path("rounds", n) for n in names + ["missing.xml"]))
        self.assertIn("no such file", left_out[self.path("rounds", "missing.xml")])
        self.assertIn("larger than 64 MiB", left_out[self.path("rounds", "huge.xml")])
        for name in ("laughs.xml", "external.xml", "dtd.xml"):
            self.assertIn("document type declaration", left_out[self.path("rounds", name)])
        self.assertIn(season + ":3: \"rounds/none*.xml\" matches no file", errors)
        self.assertEqual(result.stdout.decode().splitlines()[0], "read " + self.path("rounds", "race.xml"))
        standings = json.loads(open(self.path("standings.json"), encoding="utf-8").read())
        self.assertEqual([d["name"] for d in standings["drivers"]], ["Bob", "Alice", "Carol", "D\u00e4n|^"])
        self.assertEqual(len(standings["rounds"]), len(names) + 2)
        page = open(self.path("standings.html"), encoding="utf-8").read()
        self.assertNotIn("root:", page)
        listed = page.split('<ul id="left-out">')[1].split("</ul>")[0]
        for name in names + ["missing.xml"]:
            self.assertIn(name, listed)

    def test_season_files_that_cannot_be_used_exit_2_naming_file_and_line(self):
        cases = [
            ("[season]\nrounds = rounds/none*.xml\n", ":2: the rounds name no stats file"),
            ("[season]\nname = x\n", ": [season] names no round"),
            ("[season]\nrounds = rounds/race.xml\npoints = 10 six\n", ":3: points takes whole numbers"),
            ("[season]\nrounds = rounds/race.xml\n[penalties]\nrace.xml = -5\n", ":4: a penalty is"),
            ("[season]\nrounds = rounds/race.xml\nthis is not a setting\n", ":3: not a \"key = value\" line"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                season = self.season(text)
                result = standings_command(season)
                self.assertEqual(result.returncode, 2)
                self.assertIn("tarnbeck: " + season + message, result.stderr.decode())
                self.assertFalse(os.path.exists(self.path("standings.json")))
        for unreadable in (self.path("missing.ini"), self.path("rounds")):
            with self.subTest(season=unreadable):
                result = standings_command(unreadable)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.decode(),
                                 "tarnbeck: %s: the season file cannot be read\n" % unreadable)
        for arguments in ((), ("a", "b", "c")):
            with self.subTest(arguments=arguments):
                result = standings_command(*arguments)
                self.assertEqual(result.returncode, 2)
                self.assertIn("usage: tarnbeck --standings SEASON.ini [OUTDIR]", result.stderr.decode())

    def test_output_folder_that_cannot_be_written_exits_1(self):
        season = self.season("[season]\nrounds = rounds/race.xml\n")
        result = standings_command(season, self.path("no", "such", "folder"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("the standings could not be written", result.stderr.decode())
        result = standings_command(season, self.path("rounds"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.exists(self.path("rounds", "standings.json")))


def main():
    e2e.run_module(sys.modules[__name__],
                   (("TARNBECK_BIN", e2e.TARNBECK), ("STANDIN_BIN", e2e.STANDIN), ("REPORT_SAMPLES_BIN", SAMPLES)))


if __name__ == "__main__":
    main()
