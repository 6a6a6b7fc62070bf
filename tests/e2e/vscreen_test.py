#!/usr/bin/env python3
"""The virtual screen and display modes through the real program: natively on the driver and
display stand-ins (a guest asking for a virtual screen, its removal with the room, a driver
whose monitor never shows, one that never answers, the `vdd` command); under Wine, what a PC
without the driver and with Xvfb's one mode gives."""
import os
import subprocess
import sys
import time
import unittest

import host_driver
from host_driver import BYE, HostCase, PAIR_REPLY
from wire import Kind, Status

# vscreen_test.py PROGRAM [EMULATOR...]
PROGRAM = sys.argv[1]
EMULATOR = sys.argv[2:]
native_only = unittest.skipIf(EMULATOR, "steers the native stand-ins")
wine_only = unittest.skipUnless(EMULATOR, "what Wine's display configuration gives")
host_driver.configure(PROGRAM, EMULATOR)
FIT_VIRTUAL, FIT_MATCH = 4, 8
VIRTUAL_LINES = ["[display] virtual screen \\\\.\\DISPLAY9 at 1280x720 @ 60 Hz is now the main screen\n",
                 "@vscreen w=1280 h=720 hz=60\n"]


def run(*args, env=None):
    started = time.monotonic()
    done = subprocess.run(EMULATOR + [PROGRAM, *args], capture_output=True, timeout=60,
                          env=dict(os.environ, **(env or {})))
    return done, time.monotonic() - started


class Screens(HostCase):
    token = 17000

    def admit(self, flags, env, width=1280, height=720):
        """Starts a host, admits one guest with these display bits; the lines up to its @guest."""
        self.log = os.path.join(self.home, "sim.log")
        self.start(env=dict({"ZEPA_SIM_LOG": self.log}, **env))
        Screens.token += 1
        player = self.player(self.token)
        self.assertEqual(player.pair(self.pin)[0], PAIR_REPLY)
        answer = player.hello(width=width, height=height, flags=flags)
        # A monitor that never shows keeps the host busy for over 5 s before it answers.
        for _ in range(4):
            if answer is not None:
                break
            answer = player.config()
        self.assertEqual(answer["status"], Status.ACCEPTED)
        self.host.expect(r"@guest token=%d .*\n" % self.token, timeout=10)
        return player, [line for line in self.host.seen if line.startswith(("[display]", "@vscreen", "@display",
                                                                             "[host] virtual", "@guest"))]

    def driver_log(self):
        with open(self.log, encoding="utf-8") as f:
            return [line.rstrip("\n") for line in f if line.startswith("vdd ")]

    @native_only
    def test_the_virtual_screen_comes_before_the_stream_and_goes_with_the_room(self):
        player, lines = self.admit(FIT_VIRTUAL, {"ZEPA_SIM_VDD": "index=258"})
        self.assertEqual(lines[:2], VIRTUAL_LINES)
        self.assertTrue(lines[2].startswith("@guest "), lines)
        seen = self.host.seen
        streaming = [i for i, line in enumerate(seen) if host_driver.NOISE.match(line)]
        self.assertTrue(not streaming or seen.index(VIRTUAL_LINES[1]) < streaming[0], seen)
        self.assertIsNotNone(player.wait_sealed(Kind.VIDEO))
        player.sealed(BYE)
        self.host.expect_exact("[host] Test Player (127.0.0.1) left\n", "@left token=%d\n" % self.token,
                               "[display] virtual screen removed\n", "@vscreen off\n", "@ended\n")
        at_end = self.driver_log()
        time.sleep(0.4)
        later = self.driver_log()
        self.assertEqual([line for line in later if line.startswith("vdd remove")], ["vdd remove 01 02"])
        self.assertEqual(later, at_end)
        after_remove = later[later.index("vdd remove 01 02"):]
        self.assertLessEqual(after_remove.count("vdd keep-alive"), 3, after_remove)

    @native_only
    def test_a_driver_that_fails_leaves_the_real_screen_streaming(self):
        cases = (("never=1", "the virtual screen did not appear",
                  ["[display] virtual screen removed\n", "@vscreen off\n"], "vdd remove 00 00"),
                 ("hang=1", "the virtual display driver did not answer", [], "vdd cancel add"))
        for steer, error, dropped, logged in cases:
            with self.subTest(steer=steer):
                player, lines = self.admit(FIT_VIRTUAL, {"ZEPA_SIM_VDD": steer})
                self.assertEqual(lines, dropped + [
                    "[host] virtual screen unavailable (%s): streaming the real screen\n" % error,
                    "@vscreen error\n", lines[-1]])
                self.assertIsNotNone(player.wait_sealed(Kind.VIDEO))
                self.assertIn(logged, self.driver_log())

    @native_only
    def test_vdd_command_prints_the_probe(self):
        done, _ = run("vdd", "1920x1080", "1", env={"ZEPA_SIM_VDD": "version=3",
                                                    "ZEPA_SIM_SCREENS": "1920x1080@0,0"})
        self.assertEqual(done.returncode, 0)
        real = '("\\\\\\\\.\\\\DISPLAY1", "MONITOR\\\\SIM0001\\\\0", (%d, 0), (1920, 1080))'
        virtual = '("\\\\\\\\.\\\\DISPLAY9", "MONITOR\\\\PSCCDD0\\\\{virtual}", (0, 0), (1920, 1080))'
        self.assertEqual(done.stdout.decode().splitlines(), [
            "Parsec Virtual Display Adapter found (version 3)",
            "screens before: [%s]" % (real % 0),
            "[display] virtual screen \\\\.\\DISPLAY9 at 1920x1080 @ 60 Hz is now the main screen",
            "@vscreen w=1920 h=1080 hz=60",
            "screens with the virtual one: [%s, %s]" % (real % 1920, virtual),
            "virtual screen modes:",
            "  1280x720 @ 60",
            "  1920x1080 @ 60/144",
            "  2560x1440 @ 60",
            "[display] virtual screen removed",
            "@vscreen off",
            "screens after: [%s]" % (real % 0)])

    @wine_only
    def test_without_the_driver_the_host_streams_the_real_screen(self):
        _, lines = self.admit(FIT_VIRTUAL, {})
        self.assertEqual(lines[:2], ["[host] virtual screen unavailable (the Parsec Virtual Display Adapter is not "
                                     "installed): streaming the real screen\n", "@vscreen error\n"])

    @wine_only
    def test_a_match_on_the_only_size_switches_nothing(self):
        _, lines = self.admit(FIT_MATCH, {}, width=1280, height=1024)
        self.assertEqual(len(lines), 1, lines)

    @wine_only
    def test_commands_on_a_pc_without_the_driver(self):
        done, seconds = run("vdd", "2560x1440", "10")
        self.assertEqual((done.returncode, done.stdout), (0, b"Parsec Virtual Display Adapter: not reachable\n"))
        self.assertLess(seconds, 8)
        done, _ = run("modes")
        self.assertEqual((done.returncode, done.stdout), (0, b"now: 1280x1024 @ 0 Hz\n1280x1024 @ 0\n"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
