#!/usr/bin/env python3
"""The control process's host and player children, as a real `zepa serve` starts them: starts
and stops through the routes, what the children inherit, the status lines as the state document
shows them, the guest actions reaching the host, the player's arguments and its session against
a real host, and the children ending with the control process. Under Wine (an emulator after the
program) only the host child's start and stop, and the job ending it with the control process."""
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import types
import unittest

import host_driver
from host_driver import PAIR_REPLY, Player, free_port
from wire import Status

PROGRAM, EMULATOR = sys.argv[1], sys.argv[2:]
host_driver.configure(PROGRAM)
SCREENS = {"ZEPA_SIM_SCREEN": "1920x1080", "ZEPA_SIM_HZ": "60", "ZEPA_SIM_SCREENS": "320x180@0,0"}
SETTINGS = "relay_server=127.0.0.1:9\ncloud_server=127.0.0.1:9\ncloud_key=\nname=Desk\n"


def tcp_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def children_of(pid):
    """Process ids whose parent is `pid` (children of any of its threads)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(b")") + 2:].split()
        if fields[0] != b"Z" and int(fields[1]) == pid:
            found.append(int(entry))
    return found


def command_line(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        # Wine pads the command line of its processes with NULs.
        return [word.decode() for word in f.read().rstrip(b"\0").split(b"\0")]


def descriptors(pid):
    """{fd: link target} of a process."""
    folder = f"/proc/{pid}/fd"
    links = {}
    for fd in os.listdir(folder):
        try:
            links[int(fd)] = os.readlink(os.path.join(folder, fd))
        except OSError:
            pass
    return links


def ended(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            stat = f.read()
    except OSError:
        return True
    return stat[stat.rindex(b")") + 2:].split()[0] == b"Z"


def gone(pid, seconds):
    deadline = time.monotonic() + seconds
    while not ended(pid):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


class Serve:
    """One `zepa serve` with its own home, interface port and session port."""

    def __init__(self, session_port=None, env=None, settings=SETTINGS):
        self.folder = tempfile.TemporaryDirectory()
        self.home = self.folder.name
        with open(os.path.join(self.home, "settings.txt"), "w") as f:
            f.write(settings)
        self.port = tcp_port()
        self.session_port = session_port or free_port()
        environment = dict(os.environ, ZEPA_HOME=self.home, ZEPA_UI_PORT=str(self.port),
                           ZEPA_PORT=str(self.session_port), **SCREENS)
        environment.pop("COMPUTERNAME", None)
        environment.update(env or {})
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen(EMULATOR + [PROGRAM, "serve"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=self.errors, env=environment)
        self.process.stdout.readline()

    def post(self, path, body="", method="POST"):
        data = body.encode()
        request = (f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n"
                   f"Origin: http://127.0.0.1:{self.port}\r\nContent-Length: {len(data)}\r\n\r\n").encode() + data
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as s:
            s.sendall(request)
            reply = b""
            while chunk := s.recv(65536):
                reply += chunk
        return json.loads(reply.split(b"\r\n\r\n", 1)[1])

    def state(self):
        return self.post("/api/state", method="GET")

    def until(self, test, seconds=2.0):
        """The first state document that passes `test` within the time, else the last one."""
        deadline = time.monotonic() + seconds
        while True:
            state = self.state()
            if test(state) or time.monotonic() > deadline:
                return state
            time.sleep(0.03)

    def children(self, word):
        return [pid for pid in children_of(self.process.pid) if command_line(pid)[1:2] == [word]]

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.process.stdout.close()
        self.folder.cleanup()
        # In the sanitizer build a fault shows only on standard error.
        self.errors.seek(0)
        errors = self.errors.read().decode("utf-8", "replace")
        self.errors.close()
        if "Sanitizer" in errors or "runtime error:" in errors:
            raise AssertionError("the control process reported a fault:\n" + errors[:4000])


class RealHost:
    """A `zepa host` of another PC: its own home on a free session port."""

    def __init__(self):
        self.folder = tempfile.TemporaryDirectory()
        with open(os.path.join(self.folder.name, "settings.txt"), "w") as f:
            f.write("name=Other\n")
        self.host = host_driver.Host(self.folder.name, free_port(), dict(SCREENS), name=None)
        self.port = self.host.port
        self.pin = self.host.banner()

    def stop(self):
        self.host.stop()
        self.folder.cleanup()


class Case(unittest.TestCase):
    def serve(self, **kwargs):
        serve = Serve(**kwargs)
        self.addCleanup(serve.stop)
        return serve


@unittest.skipIf(EMULATOR, "reads the children through /proc")
class Children(Case):
    def test_host_start_shows_the_pin_inherits_nothing_and_stops(self):
        serve = self.serve()
        serve.post("/api/host/start")
        # How soon is the benchmarks' business; a sanitizer build on a busy machine is slow.
        state = serve.until(lambda s: s["host"]["pin"], 10.0)
        self.assertTrue(state["host"]["running"])
        self.assertRegex(state["host"]["pin"], r"^\d{6}$")
        serve.post("/api/play", "addr=127.0.0.1:9&pin=5")
        [host] = serve.children("host")
        [player] = serve.children("play")

        # A pipe's two ends share one inode, so a descriptor the control process also holds is
        # one the child inherited: only its own three standard streams may be such.
        own = set(descriptors(serve.process.pid).values())
        for pid, other in ((host, player), (player, host)):
            links = descriptors(pid)
            self.assertEqual([fd for fd, link in links.items() if fd > 2 and link in own], [], links)
            theirs = {link for fd, link in descriptors(other).items() if fd <= 2}
            self.assertEqual({link for fd, link in links.items() if fd <= 2} & theirs, set())

        state = serve.post("/api/host/stop")
        self.assertFalse(state["host"]["running"])
        self.assertEqual(state["host"]["pin"], "")
        self.assertTrue(gone(host, 1.0))

    def test_parallel_starts_leave_one_host(self):
        serve = self.serve()
        threads = [threading.Thread(target=serve.post, args=("/api/host/start",)) for _ in range(20)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        time.sleep(0.3)
        self.assertEqual(len(serve.children("host")), 1)
        self.assertTrue(serve.until(lambda s: s["host"]["pin"])["host"]["running"])

    def test_guests_requests_and_their_actions_reach_the_host(self):
        serve = self.serve()
        serve.post("/api/host/start")
        pin = int(serve.until(lambda s: s["host"]["pin"])["host"]["pin"])
        session = types.SimpleNamespace(port=serve.session_port)
        first = Player(session, 701)
        second = Player(session, 702)
        self.addCleanup(first.close)
        self.addCleanup(second.close)
        self.assertEqual(first.pair(pin)[0], PAIR_REPLY)
        self.assertEqual(first.hello(name="Big Tablet")["status"], Status.ACCEPTED)
        state = serve.until(lambda s: s["host"]["guests"])
        self.assertEqual(state["host"]["client"], "127.0.0.1")
        [guest] = state["host"]["guests"]
        self.assertEqual((guest["token"], guest["name"], guest["ip"], guest["kbm"], guest["owner"]),
                         ("701", "Big Tablet", "127.0.0.1", True, True))

        self.assertEqual(second.pair(pin)[0], PAIR_REPLY)
        self.assertEqual(second.hello(name="Couch")["status"], Status.WAITING)
        state = serve.until(lambda s: s["host"]["requests"])
        self.assertEqual([r["name"] for r in state["host"]["requests"]], ["Couch"])

        serve.post("/api/guest", "action=accept&token=702")
        self.assertFalse(serve.until(lambda s: not s["host"]["requests"])["host"]["requests"])
        self.assertEqual(second.hello(name="Couch")["status"], Status.ACCEPTED)
        state = serve.until(lambda s: len(s["host"]["guests"]) == 2)
        self.assertEqual([g["token"] for g in state["host"]["guests"]], ["701", "702"])

        def flags(state, token):
            guest = next(g for g in state["host"]["guests"] if g["token"] == token)
            return guest["kb"], guest["mouse"], guest["pad"]

        self.assertEqual(flags(state, "702"), (False, False, True))
        serve.post("/api/guest", "action=kbm&token=702&on=1")
        self.assertEqual(flags(serve.until(lambda s: flags(s, "702")[0]), "702"), (True, True, True))
        serve.post("/api/guest", "action=perm&token=702&kind=p&on=0")
        self.assertEqual(flags(serve.until(lambda s: not flags(s, "702")[2]), "702"), (True, True, False))
        for body in ("action=perm&token=702&kind=mk&on=0", "action=kick&token=12a"):
            started = time.monotonic()
            serve.post("/api/guest", body)
            self.assertLess(time.monotonic() - started, 0.12, body)
        serve.post("/api/guest", "action=kick&token=702")
        state = serve.until(lambda s: len(s["host"]["guests"]) == 1, 5)
        self.assertEqual([g["token"] for g in state["host"]["guests"]], ["701"])

    def test_link_new_without_a_host_starts_one(self):
        serve = self.serve()
        started = time.monotonic()
        state = serve.post("/api/link", "action=new")
        self.assertGreaterEqual(time.monotonic() - started, 0.55)
        self.assertTrue(state["host"]["running"])
        self.assertEqual(len(serve.children("host")), 1)

    def test_player_arguments_session_and_lost_host(self):
        host = RealHost()
        self.addCleanup(host.stop)
        serve = self.serve(session_port=host.port)
        serve.post("/api/play", "addr=127.0.0.1&pin=012345")
        [player] = serve.children("play")
        self.assertEqual(command_line(player)[1:],
                         ["play", f"127.0.0.1:{host.port}", "--no-prompt", "--use-settings", "--pin", "12345"])

        serve.post("/api/play", "addr=127.0.0.1")
        self.assertTrue(serve.until(lambda s: s["play"]["need_pin"], 5)["play"]["need_pin"])
        serve.post("/api/play", f"addr=127.0.0.1&pin={host.pin}")
        state = serve.until(lambda s: s["play"]["connected"], 5)
        self.assertTrue(state["play"]["connected"])
        self.assertEqual(state["play"]["target"], f"127.0.0.1:{host.port}")
        self.assertGreater(state["play"]["w"] * state["play"]["h"] * state["play"]["fps"], 0)
        state = serve.until(lambda s: s["play"]["now_fps"] > 0, 2.5)
        self.assertGreater(state["play"]["now_fps"], 0)

        host.host.process.kill()
        state = serve.until(lambda s: not s["play"]["running"], 12)
        self.assertFalse(state["play"]["running"])
        self.assertEqual(state["play"]["error"], "lost connection to the PC")
        time.sleep(0.3)
        self.assertEqual(serve.state()["play"]["error"], "lost connection to the PC")

        state = serve.post("/api/play", "addr=desk-pc&pin=1")
        self.assertEqual(state["play"]["error"], "bad address")
        self.assertEqual(serve.children("play"), [])

    def test_a_host_name_that_is_not_utf8_keeps_the_host(self):
        serve = self.serve(env={"COMPUTERNAME": os.fsdecode(b"Rig\xff")})
        with open(os.path.join(serve.home, "settings.txt"), "w") as f:
            f.write(SETTINGS.replace("name=Desk\n", ""))
        serve.post("/api/host/start")
        self.assertRegex(serve.until(lambda s: s["host"]["pin"])["host"]["pin"], r"^\d{6}$")
        time.sleep(0.5)
        self.assertTrue(serve.state()["host"]["running"])

    def test_children_end_with_the_control_process(self):
        host = RealHost()
        self.addCleanup(host.stop)
        serve = self.serve()
        serve.post("/api/host/start")
        serve.until(lambda s: s["host"]["pin"])
        serve.post("/api/play", f"addr=127.0.0.1:{host.port}&pin={host.pin}")
        children = serve.children("host") + serve.children("play")
        self.assertEqual(len(children), 2)
        serve.process.send_signal(signal.SIGKILL)
        serve.process.wait()
        for pid in children:
            self.assertTrue(gone(pid, 1.0), pid)


def wine_children(home, word):
    """Wine's processes of the program started with `word` whose home is `home`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                environment = f.read().split(b"\0")
            words = command_line(int(pid))
        except OSError:
            continue
        if f"ZEPA_HOME={home}".encode() in environment and words[-1:] == [word] and not ended(int(pid)):
            found.append(int(pid))
    return found


@unittest.skipUnless(EMULATOR, "the Wine run of the children")
class WineChildren(Case):
    def start_host(self, serve):
        serve.post("/api/host/start")
        state = serve.until(lambda s: s["host"]["pin"], 30)
        self.assertRegex(state["host"]["pin"], r"^\d{6}$", state["host"])
        self.assertTrue(state["host"]["running"])
        [host] = wine_children(serve.home, "host")
        return host

    def test_host_start_shows_the_pin_and_stop_ends_the_child(self):
        serve = self.serve()
        host = self.start_host(serve)
        state = serve.post("/api/host/stop")
        self.assertFalse(state["host"]["running"])
        self.assertTrue(gone(host, 5.0))

    def test_the_job_ends_the_host_with_the_control_process(self):
        serve = self.serve()
        host = self.start_host(serve)
        killed = time.monotonic()
        serve.process.send_signal(signal.SIGKILL)
        serve.process.wait()
        self.assertTrue(gone(host, 10.0))
        print(f"host child gone {time.monotonic() - killed:.2f} s after the control process", file=sys.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
