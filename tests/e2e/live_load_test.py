#!/usr/bin/env python3
"""Load on the live timing page of the Linux program, bounded in time.

During a stand-in race (about 40 s of splits and laps, each alone in its
quarter second) the real tarnbeck binary serves, on 127.0.0.1:
  - 500 event-stream viewers, read by one selector loop here, with the
    connection limit set a little above them ([live] connections), while
    100 more ask and those beyond the limit are refused with 503 at once;
  - /race.json polled without pause by a few keep-alive clients;
  - slow clients: slowloris connections trickling header bytes, and viewers
    that never read.
Checked: every viewer gets every event (ids without gaps, all ending on the
same one), the time from the stand-in's sending of each split or lap to its
event at the viewers (99th percentile under 50 ms, an event later than the
next packet counted as that late; sends stamped by the stand-in on the
same monotonic clock), the program's resident
memory per viewer and its return once they have gone, and that the slow
clients delay nobody.

LIVE_LOAD_DETAIL=1 prints each packet's delays; LIVE_LOAD_VIEWERS,
LIVE_LOAD_SLOWLORIS, LIVE_LOAD_NON_READERS and LIVE_LOAD_POLLERS change the
crowd. The clients share the machine with the program: on a busy machine
the delays measured include waiting for a processor.

Run one case: live_load_test.py CLASS.test_name. Needs TARNBECK_BIN,
STANDIN_BIN and SAMPLE_RACE in the environment (ctest sets them).
"""

import http.client
import json
import multiprocessing
import os
import resource
import selectors
import socket
import struct
import sys
import threading
import time
import unittest

import tracker_e2e_test as e2e
from live_e2e_test import LiveCase, get

SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)
# Wall clock minus the monotonic clock the other stamps use.
CLOCK_OFFSET = time.time() - time.monotonic()

SLOWLORIS = int(os.environ.get("LIVE_LOAD_SLOWLORIS", 24))
NON_READERS = int(os.environ.get("LIVE_LOAD_NON_READERS", 16))
POLLERS = int(os.environ.get("LIVE_LOAD_POLLERS", 4))
VIEWERS = int(os.environ.get("LIVE_LOAD_VIEWERS", 500))
# Room for every client above and the pollers' reconnects and the odd
# probe; the 100 asking after them mostly meet the limit.
CONNECTION_LIMIT = VIEWERS + SLOWLORIS + NON_READERS + POLLERS + 16
ASKING = VIEWERS + 100
LAPS = 10
PLAYERS = 3
PACKET_GAP_MS = 300

SETUP = """
RST laps=%d track=BL1 weather=1 wind=0 ack=1
expect NLI 350
expect ACK 1
MCI nodes=600 finish=20 players=3
expect VER 0
NPL id=1 user=alice name="Alice" car=XFG start=0 ack=2
NPL id=2 user=bob name="Bob" car=XRG start=1 ack=3
NPL id=3 user=carol name="Carol" car=FBM start=2 ack=4
STA finished=0 laps=%d track=BL1 weather=1
expect ACK 4
wait 1000ms
""" % (LAPS, LAPS)


def load_script():
    """Splits and laps of three cars in a fixed order, each packet alone."""
    lines = [SETUP, "# START"]
    for lap in range(1, LAPS + 1):
        for split in (1, 2):
            cars = " ".join("car(id=%d lap=%d node=%d speed=9000)" % (p, lap, 200 * split + 10 - p)
                            for p in range(1, PLAYERS + 1))
            lines.append("MCI nodes=600 finish=20 players=3 " + cars)
            lines.append("wait %dms" % PACKET_GAP_MS)
            for player in range(1, PLAYERS + 1):
                lines.append("SP id=%d split=%d time=0:%02d.%02d" % (player, split, 21 * split, lap + player))
                lines.append("wait %dms" % PACKET_GAP_MS)
        for player in range(1, PLAYERS + 1):
            lines.append("LAP id=%d time=1:05.%02d" % (player, lap * 3 + player))
            lines.append("wait %dms" % PACKET_GAP_MS)
    lines.append("wait 1000ms")
    return "\n".join(lines) + "\n"


class Viewers:
    """Event-stream connections read by one selector loop on its own thread."""

    def __init__(self, port):
        self.port = port
        self.selector = selectors.DefaultSelector()
        self.clients = []
        self.refused = 0
        self.extra = []
        self.refusal_times = []
        self.running = True
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._loop, daemon=True)

    def open(self, count, keep):
        """Asks for count streams and keeps at most `keep` of those it gets;
        those over the limit must be refused."""
        for _ in range(count):
            sock = socket.create_connection(("127.0.0.1", self.port), timeout=5)
            asked = time.monotonic()
            sock.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = sock.recv(4096)
                if not chunk:
                    break
                head += chunk
            if head.startswith(b"HTTP/1.1 503"):
                self.refused += 1
                self.refusal_times.append(time.monotonic() - asked)
                sock.close()
                continue
            assert head.startswith(b"HTTP/1.1 200"), head[:100]
            if len(self.clients) >= keep:
                # Closed once every request is in, for room for the pollers'
                # reconnects; the server notices at its next event.
                self.extra.append(sock)
                continue
            # The kernel's time of arrival, so this process's own scheduling
            # does not count as the program's delay.
            sock.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
            sock.setblocking(False)
            client = {"sock": sock, "buffer": b"", "events": [], "starts": [], "stamped_to": 0}
            rest = head.split(b"\r\n\r\n", 1)[1]
            if rest:
                # The first event came with the head: its time is now.
                client["buffer"] = rest
                client["starts"] = [time.monotonic()] * rest.count(b"id: ")
                client["stamped_to"] = rest.rfind(b"id: ") + 4 if b"id: " in rest else 0
            self.clients.append(client)
            self.selector.register(sock, selectors.EVENT_READ, client)

    def let_go(self):
        for sock in self.extra:
            sock.close()

    def _loop(self):
        marker = b"\nevent: race\ndata: "
        while self.running:
            for key, _ in self.selector.select(0.2):
                client = key.data
                try:
                    # Small reads: a read's kernel time is that of the last
                    # write it reaches into, so each event is stamped by the
                    # read in which it begins.
                    chunk, ancillary, _, _ = client["sock"].recvmsg(512, 256)
                except BlockingIOError:
                    continue
                if not chunk:
                    self.selector.unregister(client["sock"])
                    continue
                now = time.monotonic()
                for level, kind, data in ancillary:
                    if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
                        seconds, nanoseconds = struct.unpack("qq", data[:16])
                        now = seconds + nanoseconds / 1e9 - CLOCK_OFFSET
                scan_from = max(0, len(client["buffer"]) - 8)
                client["buffer"] += chunk
                while True:
                    start = client["buffer"].find(b"id: ", scan_from)
                    if start < 0 or start < client.get("stamped_to", 0):
                        break
                    client["starts"].append(now)
                    client["stamped_to"] = start + 4
                    scan_from = start + 4
                while True:
                    at = client["buffer"].find(marker)
                    end = client["buffer"].find(b"\n", at + len(marker)) if at >= 0 else -1
                    if end < 0:
                        break
                    head = client["buffer"][:at + 1]
                    event_id = int(head[head.rindex(b"id: ") + 4:].split(b"\n", 1)[0])
                    data = json.loads(client["buffer"][at + len(marker):end])
                    client["buffer"] = client["buffer"][end:]
                    client["stamped_to"] = max(0, client.get("stamped_to", 0) - end)
                    stamp = client["starts"].pop(0) if client["starts"] else now
                    with self.lock:
                        client["events"].append((stamp, event_id, data))

    def start(self):
        self.thread.start()

    def close(self):
        self.running = False
        self.thread.join(5)
        for client in self.clients:
            client["sock"].close()


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def thread_count(pid):
    return len(os.listdir("/proc/%d/task" % pid))


POLL_PAUSE = 0.005


def poll(port, running, answers, failures):
    """One keep-alive client asking for /race.json every few milliseconds (a
    browser polls every second or two), in a process of its own at the
    lowest priority: on this one machine the clients' own work would
    otherwise take the processor from the program they measure (real viewers
    run elsewhere)."""
    os.nice(19)
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    while running.value:
        try:
            connection.request("GET", "/race.json")
            answer = connection.getresponse()
            body = answer.read()
            if answer.status != 200:
                with failures.get_lock():
                    failures.value += 1
                continue
            json.loads(body)
            with answers.get_lock():
                answers.value += 1
            time.sleep(POLL_PAUSE)
        except (OSError, http.client.HTTPException):
            connection.close()
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)


class Pollers:
    """Processes that poll /race.json hard."""

    def __init__(self, port, count):
        self.running = multiprocessing.Value("b", 1)
        self.answers = multiprocessing.Value("q", 0)
        self.failures = multiprocessing.Value("q", 0)
        self.processes = [multiprocessing.Process(target=poll, args=(port, self.running, self.answers,
                                                                     self.failures), daemon=True)
                          for _ in range(count)]

    def start(self):
        for process in self.processes:
            process.start()

    def stop(self):
        self.running.value = 0
        for process in self.processes:
            process.join(10)
            if process.is_alive():
                process.kill()


class SlowClients:
    """Slowloris connections (a header byte a second) and viewers that never read."""

    def __init__(self, port):
        self.port = port
        self.running = True
        self.trickling = []
        self.silent = []
        self.thread = threading.Thread(target=self._trickle, daemon=True)

    def open(self):
        for _ in range(SLOWLORIS):
            sock = socket.create_connection(("127.0.0.1", self.port), timeout=5)
            sock.sendall(b"GET /race.json HTTP/1.1\r\nX-Slow: ")
            self.trickling.append(sock)
        for _ in range(NON_READERS):
            sock = socket.socket()
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            sock.connect(("127.0.0.1", self.port))
            sock.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            self.silent.append(sock)
        self.thread.start()

    def _trickle(self):
        while self.running:
            for sock in list(self.trickling):
                try:
                    sock.send(b"a")
                except OSError:
                    self.trickling.remove(sock)
            time.sleep(1)

    def close(self):
        self.running = False
        self.thread.join(5)
        for sock in self.trickling + self.silent:
            sock.close()


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


class LiveLoad(LiveCase):
    def test_viewers_pollers_and_slow_clients_during_a_race(self):
        # Some 600 sockets here and in the program (which inherits the limit).
        _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        tracker = self.live_tracker(extra="connections = %d\r\n" % CONNECTION_LIMIT).start()
        tracker.started()
        pid = tracker.process.pid
        time.sleep(0.5)
        idle_kb = resident_kb(pid)

        slow = SlowClients(self.live_port)
        slow.open()
        self.addCleanup(slow.close)
        viewers = Viewers(self.live_port)
        self.addCleanup(viewers.close)
        viewers.open(VIEWERS, VIEWERS)
        pollers = Pollers(self.live_port, POLLERS)
        pollers.start()
        self.addCleanup(pollers.stop)
        time.sleep(0.3)
        viewers.open(ASKING - VIEWERS, VIEWERS)
        viewers.start()
        self.assertEqual(len(viewers.clients), VIEWERS)
        # The rest of the limit (what the slow clients and pollers have not
        # taken yet), then 503s.
        self.assertLessEqual(len(viewers.extra), CONNECTION_LIMIT - VIEWERS - NON_READERS)
        self.assertEqual(viewers.refused + len(viewers.extra), ASKING - VIEWERS)
        self.assertGreater(viewers.refused, 0)
        viewers.let_go()
        self.assertLess(max(viewers.refusal_times), 1.0)

        cpu_before = cpu_seconds(pid)
        standin = e2e.StandIn(self, load_script(), self.server_port, options=("--linger", "1500", "--clock"))
        standin.finished_ok(120)
        race_cpu = cpu_seconds(pid) - cpu_before
        time.sleep(1.0)
        busy_kb = resident_kb(pid)
        busy_threads = thread_count(pid)
        pollers.stop()

        # The race ends with the simulator gone: the last event says the link
        # is down, and every viewer has it.
        def same_last_event():
            with viewers.lock:
                last = [c["events"][-1] if c["events"] else (0, 0, {}) for c in viewers.clients]
            return len({event_id for _, event_id, _ in last}) == 1 and all(
                data.get("link") == "down" for _, _, data in last)

        waited = time.monotonic()
        e2e.wait_until(same_last_event, float(os.environ.get("LIVE_LOAD_LAST_WAIT", 5)))
        if os.environ.get("LIVE_LOAD_DETAIL"):
            print("last events alike after %.1f s" % (time.monotonic() - waited))
        viewers.running = False
        viewers.thread.join(5)

        # Every viewer has every event from its first on, and the same last one.
        last_ids = set()
        for client in viewers.clients:
            ids = [event_id for _, event_id, _ in client["events"]]
            self.assertTrue(ids, "a viewer had no event")
            self.assertEqual(ids, list(range(ids[0], ids[0] + len(ids))), "a viewer missed an event")
            last_ids.add(ids[-1])
        self.assertEqual(len(last_ids), 1, last_ids)
        final = viewers.clients[0]["events"][-2][2]
        self.assertTrue(all(p["laps"] == LAPS for p in final["order"]), final)

        # From each split and lap sent to its event at each viewer.
        # The stand-in's own stamp of each send: the time this process read
        # the line comes later when the viewers' loop holds the processor,
        # sometimes after the event itself.
        sent = [(float(line[1:line.index("]")]), line) for _, line in standin.out.lines
                if "-> SP " in line or "-> LAP " in line]
        self.assertEqual(len(sent), LAPS * PLAYERS * 3)
        delays = []
        missing = 0
        for client in viewers.clients:
            arrivals = [stamp for stamp, _, _ in client["events"]]
            for stamp, line in sent:
                after = [a for a in arrivals if a >= stamp]
                if not after or after[0] - stamp > PACKET_GAP_MS / 1000.0:
                    # Later than the next packet: counted as that late, so
                    # the percentiles hold it.
                    missing += 1
                    delays.append(PACKET_GAP_MS / 1000.0)
                else:
                    delays.append(after[0] - stamp)
        if os.environ.get("LIVE_LOAD_DETAIL"):
            for stamp, line in sent:
                per = []
                for client in viewers.clients:
                    after = [a for a, _, _ in client["events"] if a >= stamp]
                    per.append(after[0] - stamp)
                print("%-40s min %.1f p50 %.1f max %.1f" % (line[-40:], min(per) * 1000,
                                                              percentile(per, 0.5) * 1000, max(per) * 1000))
        p50 = percentile(delays, 0.50) * 1000
        p99 = percentile(delays, 0.99) * 1000
        polled = pollers.answers.value
        print("\nviewers %d (%d more let go), refused %d (slowest refusal %.1f ms), events each %d, pollers %d answers "
              "(%.0f/s), delay p50 %.1f ms p99 %.1f ms max %.1f ms, packets without an event %d"
              % (len(viewers.clients), len(viewers.extra), viewers.refused, max(viewers.refusal_times) * 1000,
                 len(viewers.clients[0]["events"]), polled, polled / 40.0, p50, p99, max(delays) * 1000, missing))
        print("program's processor time during the race: %.1f s" % race_cpu)
        self.assertEqual(pollers.failures.value, 0)
        self.assertGreater(polled, 1000)

        viewers.close()
        slow.close()
        # The threads of the crowd end once idle; their memory goes with them.
        self.assertTrue(e2e.wait_until(lambda: thread_count(pid) < 20, 30), thread_count(pid))
        time.sleep(1.0)
        gone_kb = resident_kb(pid)
        per_client = (busy_kb - idle_kb) / float(VIEWERS + SLOWLORIS + NON_READERS + POLLERS)
        print("resident: idle %d KB, busy %d KB (%d threads), %.1f KB a client, after %d KB"
              % (idle_kb, busy_kb, busy_threads, per_client, gone_kb))
        self.assertLess(per_client, 256)
        self.assertLess(gone_kb - idle_kb, (busy_kb - idle_kb) / 2 + 1024)
        # The delays last, so a slow machine still has its memory checked.
        self.assertLess(p99, 50.0)
        status, _ = get(self.live_port, "/health")
        self.assertEqual(status, 503)
        self.assertEqual(tracker.stop(), 0)


def main():
    e2e.run_module(sys.modules[__name__],
                   (("TARNBECK_BIN", e2e.TARNBECK), ("STANDIN_BIN", e2e.STANDIN), ("SAMPLE_RACE", e2e.SAMPLE_RACE)))


if __name__ == "__main__":
    main()
