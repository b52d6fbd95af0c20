#!/usr/bin/env python3
"""End-to-end checks of the live timing page of the Linux program.

The real tarnbeck binary serves its live page on 127.0.0.1 while the
simulator stand-in plays a race over UDP; race.json, the event stream and
/health are read with plain sockets, and the page itself is loaded in
headless Chromium, driven over its DevTools pipe, which watches the order
change without a reload and takes screenshots at desktop and phone widths.

Run one case: live_e2e_test.py CLASS.test_name. Needs TARNBECK_BIN,
STANDIN_BIN and SAMPLE_RACE in the environment (ctest sets them); the
screenshots go to REPORT_SHOTS when it is set.
"""

import base64
import fcntl
import http.client
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import tracker_e2e_test as e2e

SHOTS = os.environ.get("REPORT_SHOTS", "")
CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")


def slow_sample(pause_ms):
    """The sample race with a pause after each lap, long enough to look."""
    with open(e2e.SAMPLE_RACE) as file:
        return file.read().replace("wait 200ms", "wait %dms" % pause_ms)


def get(port, path, method="GET"):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    try:
        connection.request(method, path)
        answer = connection.getresponse()
        return answer.status, answer.read()
    finally:
        connection.close()


def race(port):
    status, body = get(port, "/race.json")
    assert status == 200, status
    return json.loads(body.decode("utf-8"))



def listening_ports(pid):
    """The TCP ports the process listens on, read from its own descriptors, so that
    whatever else listens on this machine does not count."""
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[len("socket:["):-1])
    ports = []
    for table in ("tcp", "tcp6"):
        with open("/proc/%d/net/%s" % (pid, table)) as rows:
            next(rows)
            for row in rows:
                fields = row.split()
                if fields[3] == "0A" and fields[9] in inodes:  # 0A: LISTEN
                    ports.append(int(fields[1].rsplit(":", 1)[1], 16))
    return ports

class EventReader:
    """An /events client on its own thread: every event with its arrival time."""

    def __init__(self, port):
        self.events = []
        self.changed = threading.Condition()
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.sock.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        buffer = b""
        while True:
            try:
                chunk = self.sock.recv(65536)
            except OSError:
                return
            if not chunk:
                return
            buffer += chunk
            while b"\nevent: race\ndata: " in buffer:
                start = buffer.index(b"\nevent: race\ndata: ") + len(b"\nevent: race\ndata: ")
                end = buffer.find(b"\n", start)
                if end < 0:
                    break
                data = json.loads(buffer[start:end].decode("utf-8"))
                buffer = buffer[end:]
                with self.changed:
                    self.events.append((time.monotonic(), data))
                    self.changed.notify_all()

    def wait_for(self, condition, timeout):
        """(arrival, data) of the first event meeting the condition."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for stamp, data in self.events:
                    if condition(data):
                        return stamp, data
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.changed.wait(left)

    def close(self):
        self.sock.close()


def leader(data):
    return data["order"][0]["name"] if data["order"] else None


class DevToolsPage:
    """Headless Chromium with one page, driven over --remote-debugging-pipe."""

    def __init__(self, test, url, width, height):
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()

        def wire_pipes():
            # Through fds above 4 first, so neither end overwrites the other.
            read_end = fcntl.fcntl(to_browser_read, fcntl.F_DUPFD, 10)
            write_end = fcntl.fcntl(from_browser_write, fcntl.F_DUPFD, 10)
            os.dup2(read_end, 3)
            os.dup2(write_end, 4)

        self.profile = tempfile.mkdtemp(prefix="live-chromium-")
        test.addCleanup(shutil.rmtree, self.profile, True)
        self.process = subprocess.Popen(
            [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--remote-debugging-pipe", "--user-data-dir=" + self.profile,
             "--window-size=%d,%d" % (width, height), url],
            preexec_fn=wire_pipes, close_fds=False,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_read)
        os.close(from_browser_write)
        test.addCleanup(self.close)
        self.next_id = 0
        self.pending = b""
        targets = self.call("Target.getTargets")["targetInfos"]
        page = [t for t in targets if t["type"] == "page"][0]
        self.session = self.call("Target.attachToTarget", targetId=page["targetId"], flatten=True)["sessionId"]
        self.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1,
                  mobile=width < 600, session=True)

    def call(self, method, session=False, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in self.pending:
                chunk = os.read(self.from_browser, 1 << 20)
                if not chunk:
                    raise RuntimeError("chromium closed its pipe")
                self.pending += chunk
            raw, self.pending = self.pending.split(b"\0", 1)
            answer = json.loads(raw)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError("%s: %s" % (method, answer["error"]))
                return answer["result"]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", session=True, expression=expression, returnByValue=True)
        return result["result"].get("value")

    def shot(self, path):
        data = self.call("Page.captureScreenshot", session=True, format="png")["data"]
        with open(path, "wb") as file:
            file.write(base64.b64decode(data))

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for fd in (self.to_browser, self.from_browser):
            try:
                os.close(fd)
            except OSError:
                pass


ORDER_SCRIPT = ("Array.from(document.querySelectorAll('#order tbody tr'))"
                ".map(function(r){return r.dataset.uname;}).join(',')")


class LiveCase(e2e.LinuxProgramCase):
    def live_tracker(self, extra="", port=None):
        self.live_port = port or e2e.free_port()
        tracker = self.tracker_with_ports()
        with open(tracker.path("trbk.ini"), "a", newline="") as file:
            file.write("[live]\r\nport = %d\r\n%s" % (self.live_port, extra))
        return tracker

    def wait_for_race(self, condition, timeout=5):
        found = []

        def check():
            data = race(self.live_port)
            if condition(data):
                found.append(data)
                return True
            return False

        self.assertTrue(e2e.wait_until(check, timeout), race(self.live_port))
        return found[0]


class LiveRace(LiveCase):
    def test_race_json_follows_the_race_and_health_follows_the_link(self):
        tracker = self.live_tracker().start()
        tracker.started()
        status, body = get(self.live_port, "/health")
        self.assertEqual(status, 503, body)
        self.assertEqual(json.loads(body)["link"], "down")
        self.assertEqual(race(self.live_port)["session"], None)

        standin = e2e.StandIn(self, slow_sample(1500), self.server_port)
        lap1 = self.wait_for_race(lambda d: d["session"] and d["session"]["lapsDone"] == 1
                                  and all(p["laps"] == 1 for p in d["order"]))
        self.assertEqual([p["name"] for p in lap1["order"]], ["Alice", "Bob", "Carol"])
        self.assertEqual(lap1["link"], "up")
        self.assertEqual(lap1["session"]["track"], "BL1")
        self.assertEqual(lap1["session"]["type"], "race")
        self.assertEqual(lap1["session"]["laps"], 3)
        self.assertEqual(lap1["order"][0]["lastLapMs"], 65200)
        self.assertEqual(lap1["order"][1]["gapMs"], 500)
        self.assertEqual(lap1["order"][2]["intervalMs"], 1400)
        self.assertEqual(lap1["bestLapMs"], 65200)
        status, body = get(self.live_port, "/health")
        self.assertEqual(status, 200, body)

        lap2 = self.wait_for_race(lambda d: all(p["laps"] == 2 for p in d["order"]))
        self.assertEqual([p["name"] for p in lap2["order"]], ["Bob", "Alice", "Carol"])
        self.assertEqual(lap2["bestLapMs"], 64600)

        finished = self.wait_for_race(lambda d: all(p["state"] == "finished" for p in d["order"]), 10)
        self.assertEqual([(p["name"], p["pits"]) for p in finished["order"]],
                         [("Bob", 0), ("Alice", 0), ("Carol", 1)])
        standin.finished_ok(30)
        # The race has ended and was saved: it stays shown.
        self.assertEqual([p["name"] for p in race(self.live_port)["order"]], ["Bob", "Alice", "Carol"])
        # The simulator is gone: the link is down, and once the link has
        # ended no race is shown.
        self.assertTrue(e2e.wait_until(lambda: get(self.live_port, "/health")[0] == 503, 10))
        self.wait_for_race(lambda d: d["order"] == [] and d["session"] is None and d["link"] == "down", 10)
        self.assertEqual(tracker.stop(), 0)
        self.assertNotIn("live timing", tracker.err.text())

    def test_an_event_follows_each_lap_within_a_second(self):
        tracker = self.live_tracker().start()
        tracker.started()
        events = EventReader(self.live_port)
        self.addCleanup(events.close)
        self.assertIsNotNone(events.wait_for(lambda d: d["link"] == "down", 5))
        standin = e2e.StandIn(self, slow_sample(1500), self.server_port)
        for line, condition in (
                ("LAP id=1 time=1:05.20", lambda d: any(p["lastLapMs"] == 65200 for p in d["order"])),
                ("LAP id=2 time=1:04.60", lambda d: any(p["lastLapMs"] == 64600 for p in d["order"])),
                ("LAP id=3 time=1:06.20", lambda d: any(p["lastLapMs"] == 66200 for p in d["order"]))):
            sent = standin.out.wait_for("-> " + line, 20)
            self.assertIsNotNone(sent, standin.out.text())
            arrived = events.wait_for(condition, 5)
            self.assertIsNotNone(arrived, line)
            self.assertLess(arrived[0] - sent[0], 1.0, line)
        standin.finished_ok(30)
        self.assertEqual(tracker.stop(), 0)

    def test_the_settings_set_the_connection_limit(self):
        tracker = self.live_tracker(extra="connections = 3\r\n").start()
        tracker.started()
        streams = []
        for _ in range(4):
            sock = socket.create_connection(("127.0.0.1", self.live_port), timeout=5)
            self.addCleanup(sock.close)
            sock.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            streams.append(sock.recv(4096))
        self.assertEqual([head[:12] for head in streams], [b"HTTP/1.1 200"] * 3 + [b"HTTP/1.1 503"])
        self.assertEqual(tracker.stop(), 0)

    def test_too_many_connections_are_said_and_the_page_stays_off(self):
        tracker = self.live_tracker(extra="connections = 100000\r\n").start()
        tracker.started()
        self.assertIsNotNone(tracker.err.wait_for(r"\[live\] connections 100000 is more than 4096", 5),
                             tracker.err.text())
        self.assertEqual(listening_ports(tracker.process.pid), [])
        self.assertEqual(tracker.stop(), 0)

    def test_a_port_in_use_is_said_and_the_program_runs_on(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            tracker = self.live_tracker(port=taken.getsockname()[1]).start()
            tracker.started()
            self.assertIsNotNone(tracker.err.wait_for("live timing page cannot listen on 127.0.0.1:%d"
                                                      % self.live_port, 5), tracker.err.text())
            standin = e2e.StandIn(self, e2e.SAMPLE_RACE, self.server_port)
            standin.finished_ok(30)
            self.assertEqual(tracker.stop(), 0)
        self.assertEqual(len([n for n in os.listdir(tracker.path("xmlstats")) if n.startswith("race_BL1")]), 1)

    def test_without_a_port_nothing_listens(self):
        tracker = self.tracker_with_ports().start()
        tracker.started()
        self.assertEqual(listening_ports(tracker.process.pid), [])
        self.assertEqual(tracker.stop(), 0)


@unittest.skipIf(CHROMIUM is None, "chromium is not installed")
class LivePage(LiveCase):
    def test_the_page_shows_the_order_change_without_a_reload(self):
        tracker = self.live_tracker().start()
        tracker.started()
        standin = e2e.StandIn(self, slow_sample(8000), self.server_port)
        self.wait_for_race(lambda d: d["order"] and all(p["laps"] == 1 for p in d["order"]))
        desktop = DevToolsPage(self, "http://127.0.0.1:%d/" % self.live_port, 1280, 720)
        phone = DevToolsPage(self, "http://127.0.0.1:%d/" % self.live_port, 390, 844)
        for page in (desktop, phone):
            self.assertTrue(e2e.wait_until(lambda: page.evaluate(ORDER_SCRIPT) == "alice,bob,carol", 5),
                            page.evaluate(ORDER_SCRIPT))
        page_loads = desktop.evaluate("performance.getEntriesByType('navigation').length")
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            desktop.shot(os.path.join(SHOTS, "live-desktop-lap1.png"))
            phone.shot(os.path.join(SHOTS, "live-phone-lap1.png"))
        # Bob passes Alice on lap 2; the same pages show it.
        for page in (desktop, phone):
            self.assertTrue(e2e.wait_until(lambda: page.evaluate(ORDER_SCRIPT) == "bob,alice,carol", 8),
                            page.evaluate(ORDER_SCRIPT))
        self.assertEqual(desktop.evaluate("performance.getEntriesByType('navigation').length"), page_loads)
        self.assertIn("Race", desktop.evaluate("document.getElementById('session').textContent"))
        self.assertEqual(desktop.evaluate("document.getElementById('state').className"), "up")
        # Nothing runs past the phone's width.
        self.assertLessEqual(phone.evaluate("document.documentElement.scrollWidth"), 390)
        if SHOTS:
            desktop.shot(os.path.join(SHOTS, "live-desktop-lap2.png"))
            phone.shot(os.path.join(SHOTS, "live-phone-lap2.png"))
        standin.kill()
        # The simulator gone, the page says the link is down.
        self.assertTrue(e2e.wait_until(
            lambda: desktop.evaluate("document.getElementById('state').className") == "down", 10))
        self.assertIn("down", desktop.evaluate("document.getElementById('state').textContent"))
        if SHOTS:
            desktop.shot(os.path.join(SHOTS, "live-desktop-link-down.png"))
        self.assertEqual(tracker.stop(), 0)


def main():
    e2e.run_module(sys.modules[__name__],
                   (("TARNBECK_BIN", e2e.TARNBECK), ("STANDIN_BIN", e2e.STANDIN), ("SAMPLE_RACE", e2e.SAMPLE_RACE)))


if __name__ == "__main__":
    main()
