#!/usr/bin/env python3
"""The real player window under Wine on an X display of its own (Xvfb, 1280 × 1024), driven
through window_peer_win.cpp: its size, the hint bar and the overlay, the hot keys (full screen,
game-mouse mode, freeing and taking input), the keyboard hook and the host's cursor, with
screenshots kept in SCREENS.

Not checked here: Alt+Tab and Alt+Esc swallowing (Wine 8 never sets LLKHF_ALTDOWN), layered
transparency (Xvfb has no compositor: the bars are drawn opaque), the "Segoe UI" face (DejaVu
Sans stands in) and the emoji (no colour font), per-monitor DPI and a second monitor.

Usage: player_window_test.py WINDOW_PEER SCREENS EMULATOR..."""
import os
import queue
import re
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from wine_prefix import PrivateDesktop  # noqa: E402

PEER, SCREENS, EMULATOR = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3:]
CTRL_ALT_SHIFT = "17:29 18:56 16:42"
LIFT = "keys 16:42:u 18:56:u 17:29:u"
WINDOWED_STYLE, FULL_STYLE = "0x14cf0000", "0x94000000"  # Wine adds WS_CLIPSIBLINGS to WS_POPUP
CAPTURED_AR, CAPTURED_EN, FREE_AR = 665, 808, 830  # hint widths
HINT_FILL, HINT_TEXT, MAGENTA = (18, 20, 22), (201, 240, 46), (255, 0, 255)


def hot(letter):
    code = ord(letter)
    scan = {"F": 33, "M": 50, "Z": 44}[letter]
    return f"keys {CTRL_ALT_SHIFT} {code}:{scan} {code}:{scan}:u"


def fields(line):
    return dict(re.findall(r"(\w+)=(\S+)", line))


class Peer:
    def __init__(self, env):
        # Wine's own complaints go to a file, shown if the peer never gets ready.
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen(EMULATOR + [PEER], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self.errors)
        self.lines = queue.Queue()
        self.events, self.keytests = [], []
        threading.Thread(target=self._read, daemon=True).start()

    def wait_ready(self, timeout):
        self._until("@ready", timeout)

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            if line.startswith("@event "):
                self.events.append(tuple(int(n) for n in line.split()[1:]))
            elif line.startswith("@keytest "):
                self.keytests.append(line)
            else:
                self.lines.put(line)

    def _until(self, wanted, timeout):
        seen = []
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=0.2)
            except queue.Empty:
                continue
            if line == wanted:
                return seen
            seen.append(line)
        self.errors.seek(0)
        said = self.errors.read()[-2000:].decode("utf-8", "replace")
        raise AssertionError(f"no {wanted} after {seen}; running: {self.process.poll() is None}; stderr: {said}")

    def command(self, text):
        self.process.stdin.write((text + "\n").encode())
        self.process.stdin.flush()
        return self._until("@done", 30)

    def facts(self):
        """The player's facts and the lists of hint and overlay facts."""
        lines = self.command("facts")
        player = fields(next(line for line in lines if line.startswith("@player ")))
        bars = {kind: [fields(line) for line in lines if line.startswith(f"@{kind} ")] for kind in ("hint", "overlay")}
        clip = next(line for line in lines if line.startswith("@clip ")).split()[1]
        return player, bars, clip

    def facts_when(self, ready, timeout=10):
        """The facts once `ready` holds for them (the window works through its queue meanwhile)."""
        deadline = time.monotonic() + timeout
        while True:
            facts = self.facts()
            if ready(*facts) or time.monotonic() > deadline:
                return facts
            time.sleep(0.2)

    def settle(self, count=None, seconds=0.6):
        """Waits until no new event came for a moment (or `count` events are there)."""
        deadline = time.monotonic() + 10
        last = -1
        while time.monotonic() < deadline:
            if count is not None and len(self.events) >= count:
                return
            if count is None and len(self.events) == last:
                return
            last = len(self.events)
            time.sleep(seconds)

    def taken(self):
        events, self.events[:] = list(self.events), []
        return events

    def close(self):
        self.process.stdin.close()
        code = self.process.wait(timeout=30)
        self.process.stdout.close()
        self.errors.close()
        return code

    def kill(self):
        self.process.kill()
        self.process.wait()
        self.process.stdin.close()
        self.process.stdout.close()
        self.errors.close()


def pixels(png):
    raw = subprocess.run(["ffmpeg", "-loglevel", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, check=True).stdout
    return lambda x, y: tuple(raw[(y * 1280 + x) * 3:(y * 1280 + x) * 3 + 3]), raw


class PlayerWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(dir=os.path.dirname(os.path.abspath(
            os.environ.get("WINEPREFIX", "/tmp/zepa-wine-prefix"))))
        cls.desktop = PrivateDesktop(cls.folder.name, EMULATOR)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()
        cls.folder.cleanup()

    def peer(self, lang=None, test_keys=False):
        home = tempfile.mkdtemp(dir=self.folder.name)
        if lang:
            with open(os.path.join(home, "settings.txt"), "w") as f:
                f.write(f"lang={lang}\n")
        env = dict(self.desktop.env, ZEPA_HOME="Z:" + home.replace("/", "\\"))
        env.pop("ZEPA_TEST_KEYS", None)
        if test_keys:
            env["ZEPA_TEST_KEYS"] = "1"
        peer = Peer(env)
        try:
            peer.wait_ready(45)
        except AssertionError as stuck:
            # On a loaded machine a Wine program's start has been seen to stall for a minute with
            # nothing said; a second start tells that apart from a peer that cannot start at all.
            print(f"peer start stalled, starting again: {stuck}", file=sys.stderr)
            peer.kill()
            peer = Peer(env)
            peer.wait_ready(60)
        self.addCleanup(lambda: peer.process.poll() is None and peer.close())
        return peer

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.desktop.env, check=True, timeout=30)

    def screenshot(self, name):
        os.makedirs(SCREENS, exist_ok=True)
        png = os.path.join(SCREENS, name)
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "1", "-i",
                        self.desktop.display, "-frames:v", "1", png], env=self.desktop.env, check=True, timeout=60)
        return pixels(png)

    def check_look(self, lang, width, left, screen):
        started = time.monotonic()
        peer = self.peer(lang)
        player, bars, _ = peer.facts()
        self.assertEqual((player["class"], player["title"], player["client"]), ("ZEPAPlayer", "ZEPA", "960x540"))
        self.assertEqual(len(bars["hint"]), 1)
        hint = bars["hint"][0]
        self.assertEqual((hint["visible"], hint["at"], hint["size"], hint["alpha"], hint["owned"]),
                         ("1", f"{left},24", f"{width}x48", "230", "1"))

        # The host's cursor, drawn by x11grab where the pointer is, beside the hint bar.
        origin = [int(n) for n in player["origin"].split(",")]
        x, y = origin[0] + 480, origin[1] + 300
        self.xdotool("mousemove", str(x - 20), str(y))
        peer.command("cursor")
        self.xdotool("mousemove", str(x), str(y))
        time.sleep(0.5)
        at, raw = self.screenshot(screen)
        for dx, dy in ((0, 0), (-8, -8), (7, 7)):
            self.assertEqual(at(x + dx, y + dy), MAGENTA, (dx, dy))
        self.assertNotEqual(at(x + 9, y + 9), MAGENTA)
        colours = {tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)}
        self.assertIn(HINT_FILL, colours)
        self.assertIn(HINT_TEXT, colours)

        # The overlay comes with the first title, and only then.
        peer.command("title first")
        peer.command("title second")
        player, bars, _ = peer.facts_when(lambda player, bars, clip: player["title"] == "second")
        self.assertEqual(player["title"], "second")
        self.assertEqual(len(bars["overlay"]), 1, bars)
        overlay = bars["overlay"][0]
        self.assertEqual((overlay["visible"], overlay["at"], overlay["size"], overlay["alpha"], overlay["owned"]),
                         ("1", "12,12", "340x30", "200", "1"))

        # The hint goes five seconds after it was shown.
        time.sleep(max(0.0, started + 5.5 - time.monotonic()))
        deadline = time.monotonic() + 10
        while peer.facts()[1]["hint"][0]["visible"] == "1":
            self.assertLess(time.monotonic(), deadline, "the hint stayed")
            time.sleep(0.3)
        self.assertGreater(time.monotonic() - started, 4.5)
        self.assertEqual(peer.close(), 0)

    def test_arabic_by_default(self):
        self.check_look(None, CAPTURED_AR, 147, "player-window.png")

    def test_english(self):
        self.check_look("en", CAPTURED_EN, 76, "player-window-en.png")

    def test_hot_keys(self):
        peer = self.peer()
        windowed, _, free_clip = peer.facts()
        self.assertEqual(windowed["style"], WINDOWED_STYLE)

        # Full screen over the monitor and back to the saved style and place.
        peer.command(hot("F"))
        peer.command(LIFT)
        full, _, _ = peer.facts_when(lambda player, bars, clip: player["style"] == FULL_STYLE)
        self.assertEqual((full["style"], full["rect"], full["client"]), (FULL_STYLE, "0,0,1280,1024", "1280x1024"))
        peer.command(hot("F"))
        peer.command(LIFT)
        back, _, _ = peer.facts_when(lambda player, bars, clip: player["style"] == WINDOWED_STYLE)
        self.assertEqual((back["style"], back["rect"], back["client"]), (WINDOWED_STYLE, windowed["rect"], "960x540"))

        # Game-mouse mode: the pointer confined to the client area, raw motion sent as it is.
        peer.command(hot("M"))
        peer.command(LIFT)
        _, _, clip = peer.facts_when(lambda player, bars, clip: clip != free_clip)
        x, y = (int(n) for n in windowed["origin"].split(","))
        self.assertEqual(clip, f"{x},{y},{x + 960},{y + 540}")
        peer.settle()
        peer.taken()
        peer.command("move 5 3")
        peer.settle(count=1)
        peer.settle()
        self.assertEqual(peer.taken(), [(5, 5, 3)])  # Wine's (0, 0) record is not sent

        # Freeing input lifts every held key, leaves game-mouse mode and says how to return.
        peer.command("keys 30:30")
        peer.command(hot("Z"))
        peer.settle()
        events = peer.taken()
        self.assertEqual(events[:4], [(1, 30, 1), (1, 29, 1), (1, 56, 1), (1, 42, 1)])
        self.assertEqual(sorted(events[4:]), [(1, 29, 0), (1, 30, 0), (1, 42, 0), (1, 56, 0)])
        peer.command(LIFT)
        _, bars, clip = peer.facts_when(lambda player, bars, clip: clip == free_clip)
        self.assertEqual(clip, free_clip)
        self.assertEqual(bars["hint"][0]["size"], f"{FREE_AR}x48")

        # While free, Ctrl+Alt+Shift+M is no mode switch and nothing reaches the host.
        peer.command(hot("M"))
        peer.command(LIFT)
        # A click only takes input back: no button-down goes out, its release arrives captured.
        peer.command("click")
        peer.settle()
        self.assertEqual(peer.taken(), [(3, 0, 0)])
        _, bars, clip = peer.facts_when(lambda player, bars, clip: bars["hint"][0]["size"] == f"{CAPTURED_AR}x48")
        self.assertEqual(bars["hint"][0]["size"], f"{CAPTURED_AR}x48")
        self.assertEqual(clip, free_clip)
        self.assertEqual(peer.close(), 0)

    def test_the_hook_keeps_system_keys_for_the_host(self):
        peer = self.peer(test_keys=True)
        peer.settle()
        peer.taken()
        # X keys reach the hook as the user's own; the SendInput one is injected.
        for vk, press, scan, extended in ((91, lambda: self.xdotool("key", "super"), 91, 2),
                                          (93, lambda: self.xdotool("key", "Menu"), 93, 2),
                                          (27, lambda: self.xdotool("key", "ctrl+Escape"), 1, 0),
                                          (91, lambda: peer.command("keys 91:91:e 91:91:e:u"), 91, 2)):
            with self.subTest(vk=vk):
                peer.keytests.clear()
                press()
                peer.settle()
                deadline = time.monotonic() + 5
                while len(peer.keytests) < 2 and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertEqual(peer.keytests, [f"@keytest vk={vk} up=0", f"@keytest vk={vk} up=1"])
                events = peer.taken()
                self.assertIn((1, scan, 1 | extended), events)
                self.assertIn((1, scan, extended), events)
                self.assertLess(events.index((1, scan, 1 | extended)), events.index((1, scan, extended)))
        self.assertEqual(peer.close(), 0)

        quiet = self.peer()
        self.xdotool("key", "super")
        quiet.settle()
        self.assertEqual(quiet.keytests, [])
        self.assertEqual(quiet.close(), 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
