#!/usr/bin/env python3
"""End-to-end checks that a race survives a crash or a lost link.

The real tarnbeck binary and the simulator stand-in (lfs_standin) on
127.0.0.1, as in tracker_e2e_test.py, whose helpers this module uses: the
program killed with SIGKILL at seeded random moments of a race over binary
InSim (and once over the old protocol), the link closed or broken by a
packet of size 0 in the middle of a race, the link down for longer, a kill
during an upload, two races under one name in one minute.

Run one case: crash_e2e_test.py CLASS.test_name. Needs the environment of
tracker_e2e_test.py (ctest sets it). TARNBECK_KILL_SEED picks another seed.
"""

import os
import random
import re
import signal
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tracker_e2e_test import (RACE_LAPS, RACE_SETUP, SAMPLE_RACE, STANDIN, TARNBECK,  # noqa: E402
                              FtpServer, LinuxProgramCase, SilentFtpServer, StandIn, Tracker,
                              run_module, wait_until, xpath)

KILL_SEED = int(os.environ.get("TARNBECK_KILL_SEED", "2024"))
IDS = (1, 2, 3)


def cars(lap, node, speed_base):
    return " ".join("car(id=%d lap=%d node=%d speed=%d)" % (pid, lap, max(node - 5 * i, 1), speed_base + 37 * i)
                    for i, pid in enumerate(IDS))


def binary_race(laps, wait_ms, close_after=(), zero_after=()):
    """A race of three drivers over binary InSim: each lap two splits and the
    lap line, car packets around them, then a pause (the moment a kill or a
    link break comes; the stand-in's echo of the third lap line of lap n
    marks it). close_after and zero_after break the link there."""
    lines = ["RST laps=%d track=BL1 weather=1 wind=0 nodes=600 finish=20 ack=1" % laps,
             "expect NLI 350",
             "MCI nodes=600 finish=20 players=3",
             "expect VER 0"]
    for pid in IDS:
        lines.append('NPL id=%d user=u%d name="Driver %d" car=XRT start=%d' % (pid, pid, pid, pid - 1))
    lines += ["REO order=1,2,3", "STA finished=0 laps=%d track=BL1 weather=1" % laps,
              'ISM host="Crash test"', 'VER version="0.6B"', "wait 200ms"]
    for lap in range(1, laps + 1):
        for split, node in ((1, 210), (2, 410)):
            lines.append("MCI nodes=600 finish=20 players=3 " + cars(lap, node, 9000 + lap * 3 + split))
            for pid in IDS:
                lines.append("SP id=%d split=%d time=0:%02d.%02d" % (pid, split, 20 * split + pid, lap))
            lines.append("MCI nodes=600 finish=20 players=3 " + cars(lap, node + 5, 9100 + lap))
        lines.append("MCI nodes=600 finish=20 players=3 " + cars(lap + 1, 22, 8000 + lap))
        for pid in IDS:
            lines.append("LAP id=%d time=1:%02d.%02d" % (pid, 4 + pid, lap))
            if lap == laps:
                lines.append("RES id=%d total=%d:%02d.00 best=1:05.00 pos=%d pits=0"
                             % (pid, laps, 10 + pid, pid - 1))
        lines.append("MCI nodes=600 finish=20 players=3 " + cars(lap + 1, 45, 8500 + lap))
        lines.append("wait %dms" % wait_ms)
        if lap in close_after:
            lines.append("close")
        if lap in zero_after:
            # The stand-in holds on until the program has dropped the link.
            lines += ["BROKEN", "wait 500ms"]
    lines += ["REN", 'expect MTC "^2race stats were saved!" within=20s']
    return "\n".join(lines) + "\n"


class CrashCase(LinuxProgramCase):
    def binary_tracker(self, folder=None, **values):
        if folder is None:
            return self.tracker_with_ports(insimversion="9", transport="tcp", **values)
        return Tracker(self, None, folder)

    def standin(self, script, tracker, linger_ms=300):
        return StandIn(self, script, self.server_port, linger_ms=linger_ms, folder=tracker.folder,
                       options=["--insim", "9", "--tcp"])

    def reference_file(self, script):
        """The stats file of the race played without a kill or a break."""
        tracker = self.binary_tracker()
        standin = self.standin(script, tracker)
        tracker.start().started()
        standin.finished_ok(120)
        self.assertEqual(tracker.stop(), 0)
        return tracker.read("xmlstats", "race_BL1_race%d.xml" % self.laps)

    def saved_texts(self, standin):
        return [text for _, text in standin.replies() if "race stats were saved" in text]


class KillNine(CrashCase):
    laps = 24

    def test_killed_at_random_moments_the_race_carries_on_into_one_exact_file(self):
        script = binary_race(self.laps, wait_ms=700)
        expected = self.reference_file(script)
        chooser = random.Random(KILL_SEED)
        kill_laps = sorted(chooser.sample(range(1, self.laps), 21))
        tracker = self.binary_tracker()
        folder = tracker.folder
        standin = self.standin(script, tracker)
        tracker.start().started()
        kills = 0
        for lap in kill_laps:
            marker = r"-> LAP id=3 time=1:07\.%02d" % lap
            self.assertIsNotNone(standin.out.wait_for(marker, 60), standin.out.text()[-2000:])
            time.sleep(0.1 + chooser.random() * 0.4)
            tracker.process.send_signal(signal.SIGKILL)
            tracker.process.wait()
            kills += 1
            tracker = Tracker(self, None, folder)
            tracker.start().started()
        standin.finished_ok(120)
        self.assertEqual(tracker.stop(), 0)
        self.assertGreaterEqual(kills, 20)
        self.assertEqual(tracker.read("xmlstats", "race_BL1_race%d.xml" % self.laps), expected)
        self.assertEqual(sorted(os.listdir(tracker.path("xmlstats"))),
                         [".race-files", "race_BL1_race%d.xml" % self.laps])
        self.assertEqual(len(self.saved_texts(standin)), 1)
        self.assertNotIn("recovered", tracker.log())


class OldProtocolKill(LinuxProgramCase):
    def test_the_recovered_file_holds_every_lap_before_the_kill(self):
        tracker = self.tracker_with_ports()
        standin = StandIn(self, RACE_SETUP + RACE_LAPS + "wait 30s\n", self.server_port,
                          folder=tracker.folder)
        tracker.start().started()
        self.assertIsNotNone(standin.out.wait_for(r"<- ACK 15", 30), standin.out.text())
        tracker.process.send_signal(signal.SIGKILL)
        tracker.process.wait()
        standin.kill()
        stats = tracker.path("xmlstats", "race_SO1_race5.xml")
        self.assertFalse(os.path.exists(stats))
        again = Tracker(self, None, tracker.folder).start()
        again.started()
        self.assertTrue(wait_until(lambda: "was recovered" in again.log(), 10), again.log())
        self.assertValidXml(stats)
        self.assertEqual(xpath(stats, "count(//LAP)"), "4")
        self.assertEqual(xpath(stats, "string(//PLAYER[NAME='Dave']//LAP[1]/LAPTIME)"), "00:01:00:50")
        self.assertEqual(xpath(stats, "string(//PLAYER[NAME='Erin']//LAP[1]/LAPTIME)"), "00:01:01:10")
        self.assertEqual(again.log().count("Stats file %s was recovered after an interruption" % stats), 1)
        self.assertEqual(again.stop(), 0)
        self.assertFalse(os.path.exists(tracker.path("xmlstats", ".race-journal")))


class LinkBreaks(CrashCase):
    laps = 4

    def test_a_link_closed_or_broken_mid_race_carries_on_into_one_file(self):
        expected = self.reference_file(binary_race(self.laps, wait_ms=300))
        for name, options in (("closed", {"close_after": (2,)}), ("size 0", {"zero_after": (2,)})):
            with self.subTest(name):
                tracker = self.binary_tracker()
                standin = self.standin(binary_race(self.laps, wait_ms=300, **options), tracker)
                tracker.start().started()
                self.assertIsNotNone(standin.out.wait_for(r"-> LAP id=3 time=1:07\.03", 60))
                # Nothing is written while the link is down.
                self.assertFalse(os.path.exists(tracker.path("xmlstats", "race_BL1_race4.xml")))
                standin.finished_ok(120)
                self.assertEqual(tracker.stop(), 0)
                self.assertEqual(tracker.read("xmlstats", "race_BL1_race4.xml"), expected)
                self.assertEqual(len(self.saved_texts(standin)), 1)
                self.assertIn("connection closed by the tracker" if name == "size 0" else "closing the connection",
                              standin.out.text())

    def test_a_link_down_longer_writes_the_race_and_the_rest_is_a_new_race(self):
        tracker = self.binary_tracker()
        first = self.standin(binary_race(self.laps, wait_ms=200, close_after=(2,)).split("close\n")[0]
                             + "close\n", tracker, linger_ms=0)
        tracker.start().started()
        first.finished_ok(60)
        first_file = tracker.path("xmlstats", "race_BL1_race4.xml")
        # No link for more than two ticks: the race is written as it was.
        self.assertTrue(wait_until(lambda: os.path.exists(first_file), 10), tracker.err.text())
        self.assertEqual(xpath(first_file, "count(//PLAYER[NAME='Driver 1']//LAP)"), "2")
        # The host comes back with the rest of the race: a race of its own,
        # under a free name beside the first.
        rest = binary_race(self.laps, wait_ms=200)
        second = self.standin(rest, tracker)
        second.finished_ok(120)
        self.assertEqual(tracker.stop(), 0)
        second_file = tracker.path("xmlstats", "race_BL1_race4-2.xml")
        self.assertValidXml(second_file)
        self.assertEqual(xpath(second_file, "count(//PLAYER[NAME='Driver 1']//LAP)"), "4")
        self.assertEqual(xpath(first_file, "count(//PLAYER[NAME='Driver 1']//LAP)"), "2")
        self.assertEqual(len(self.saved_texts(first)), 0)


class SavedRaces(CrashCase):
    laps = 2

    def test_two_races_under_one_name_in_one_minute_are_both_kept(self):
        tracker = self.binary_tracker()
        standin = self.standin(binary_race(self.laps, wait_ms=100) + binary_race(self.laps, wait_ms=100)
                               .replace("expect NLI 350\n", "").replace("expect VER 0\n", ""), tracker)
        tracker.start().started()
        standin.finished_ok(120)
        self.assertEqual(tracker.stop(), 0)
        names = sorted(name for name in os.listdir(tracker.path("xmlstats")) if name.endswith(".xml"))
        self.assertEqual(names, ["race_BL1_race2-2.xml", "race_BL1_race2.xml"])
        for name in names:
            self.assertValidXml(tracker.path("xmlstats", name))

    def test_killed_during_an_upload_it_is_uploaded_after_the_restart_and_logged_once(self):
        silent = SilentFtpServer(self)
        tracker = self.binary_tracker(ftpaddr="ftp://127.0.0.1/stats/", httpaddr="http://stats.example/",
                                      ftpuser=FtpServer.user, ftppw=FtpServer.password)
        standin = self.standin(binary_race(self.laps, wait_ms=100), tracker)
        tracker.start().started()
        standin.finished_ok(60)
        time.sleep(2.5)  # the next tick has begun the upload; the server never greets
        tracker.process.send_signal(signal.SIGKILL)
        tracker.process.wait()
        # Woken out of its accept first, so port 21 is free for the real server.
        silent.listener.shutdown(socket.SHUT_RDWR)
        silent.close()
        self.assertEqual(tracker.log(), "")
        ftp = FtpServer(self)
        again = Tracker(self, None, tracker.folder).start()
        again.started()
        name = "race_BL1_race2.xml"
        uploaded = os.path.join(ftp.root, "stats", name)
        self.assertTrue(wait_until(lambda: os.path.exists(uploaded) and "race_BL1_race2" in again.log(), 15),
                        again.log())
        self.assertEqual(again.stop(), 0)
        with open(uploaded, "rb") as file:
            self.assertEqual(file.read(), again.read("xmlstats", name))
        self.assertEqual(again.log().count("http://stats.example/race_BL1_race2.xml\n"), 1, again.log())
        self.assertNotIn("not uploaded", again.log())
        self.assertFalse(os.path.exists(again.path("xmlstats", ".upload-queue")))


def main():
    run_module(sys.modules[__name__],
               (("TARNBECK_BIN", TARNBECK), ("STANDIN_BIN", STANDIN), ("SAMPLE_RACE", SAMPLE_RACE)))


if __name__ == "__main__":
    main()
