#!/usr/bin/env python3
"""Input end to end in the native build: the player's scripted window messages
(ZEPA_SIM_INPUT) and stand-in pads (ZEPA_SIM_PADS) through its input and gamepad threads, to a
host peer that opens every sealed packet, and to the real host, whose stand-ins log each
injected record (ZEPA_SIM_LOG)."""
import os
import re
import struct
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns  # noqa: E402
from sessions import Host, free_port, play  # noqa: E402
from zepa_peer import BYE, PING, Peer  # noqa: E402
from wire import Kind  # noqa: E402

INPUT, PAD, RUMBLE, NEXT_SCREEN = Kind.INPUT, Kind.PAD, Kind.RUMBLE, Kind.NEXT_SCREEN
KEY_DOWN, KEY_UP = "0x8", "0xa"  # SCANCODE, with KEYUP
# Pads are sent only to a host on another PC, which the test's own namespace can stand for.
AWAY = netns.ADDRESS if netns.inside() else "127.0.0.1"
needs_another_pc = unittest.skipUnless(netns.inside(), "no network namespace for a host on another PC")


def script(*steps):
    return ";".join(steps)


def records(payload):
    """An input batch as (sequence, kind, a, b) records."""
    return [struct.unpack_from("<IBii", payload, 1 + 13 * i) for i in range(payload[0])]


def key(scan, flags):
    return f"input key scan={scan} flags={flags}"


def mouse(dx, dy, data, flags):
    return f"input mouse dx={dx} dy={dy} data={data} flags={flags}"


def logged(path, *prefixes):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as file:
        return [line.rstrip("\n") for line in file if line.startswith(prefixes)]


class InputCase(unittest.TestCase):
    def folder(self):
        folder = tempfile.TemporaryDirectory(prefix="zepa-input-")
        self.addCleanup(folder.cleanup)
        return folder.name


class ToHostPeer(InputCase):
    """Exact packets, against a host peer written from the wire formats."""

    def setUp(self):
        self.home = self.folder()
        self.peer = Peer(bind=(AWAY, 0))
        self.addCleanup(self.peer.close)

    def play(self, *words, env=None):
        return play(self.home, self.peer.port, "--no-prompt", "--pin", "123456", *words, env=env, address=AWAY)

    def payloads(self, kind):
        return [payload for got, payload in self.peer.sealed if got == kind]

    def test_window_messages_leave_as_batches_and_the_quit_hot_key_ends_the_player(self):
        code, _, err, took = self.play("--exit-after", "10", env={"ZEPA_SIM_INPUT": "300 down 30;600 hot Q"})
        self.assertEqual((code, err), (0, ""))
        self.assertLess(took, 8)
        self.assertEqual(self.payloads(INPUT), [bytes([1, 1, 0, 0, 0, 1, 30, 0, 0, 0, 1, 0, 0, 0])])

        # Ten messages at one moment, then the next-screen hot key and one more key.
        self.peer.sealed.clear()
        ten = [f"300 {'down' if i % 2 == 0 else 'up'} {16 + i // 2}" for i in range(10)]
        code, _, err, _ = self.play("--exit-after", "10",
                                    env={"ZEPA_SIM_INPUT": script(*ten, "500 hot S", "700 down 0x1C ext", "900 hot Q")})
        self.assertEqual((code, err), (0, ""))
        kinds = [kind for kind in self.peer.sealed_kinds() if kind in (INPUT, NEXT_SCREEN)]
        self.assertEqual(kinds, [INPUT, INPUT, NEXT_SCREEN, INPUT])
        batches = [records(payload) for payload in self.payloads(INPUT)]
        self.assertEqual([[seq for seq, *_ in batch] for batch in batches],
                         [list(range(1, 9)), list(range(3, 11)), list(range(4, 12))])
        self.assertEqual(batches[0][:2], [(1, 1, 16, 1), (2, 1, 16, 0)])
        self.assertEqual(batches[2][-1], (11, 1, 0x1C, 3))
        self.assertEqual(self.payloads(NEXT_SCREEN), [b"\x00"])
        self.assertEqual(self.peer.sealed_kinds()[-3:], [BYE, BYE, BYE])

    @needs_another_pc
    def test_pads_send_states_and_pings_and_take_rumble(self):
        log = os.path.join(self.home, "sim.log")
        result = {}
        runner = threading.Thread(target=lambda: result.update(out=self.play(
            "--exit-after", "3", env={"ZEPA_SIM_PADS": "0,0,0;1500,0,off", "ZEPA_SIM_LOG": log})))
        runner.start()
        deadline = time.monotonic() + 15
        while not self.payloads(PAD) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertTrue(self.payloads(PAD))
        self.peer.send_sealed(RUMBLE, bytes([2, 128, 255]))
        runner.join()
        code, _, err, _ = result["out"]
        self.assertEqual((code, err), (0, ""))

        states = self.payloads(PAD)
        self.assertEqual({state[0] for state in states}, {0})
        connected = [state for state in states if state[1] == 1]
        # An idle pad about every 100 ms for 1.5 s, then one empty state, then nothing.
        self.assertTrue(10 <= len(connected) <= 19, len(connected))
        self.assertEqual(states[len(connected):], [bytes(14)])
        pings = self.payloads(PING)
        self.assertTrue(9 <= len(pings) <= 16, len(pings))
        self.assertEqual(logged(log, "pad "), ["pad motors slot=2 large=32896 small=65535"] +
                         [f"pad motors slot={slot} large=0 small=0" for slot in range(4)])

    def test_view_only_sends_no_input_but_pings(self):
        code, _, err, _ = self.play("--view-only", "--exit-after", "2", env={
            "ZEPA_SIM_INPUT": "200 down 30;200 hot S;300 move 5 5;400 up 30", "ZEPA_SIM_PADS": "0,0,0x1000"})
        self.assertEqual((code, err), (0, ""))
        kinds = self.peer.sealed_kinds()
        self.assertFalse({INPUT, PAD, NEXT_SCREEN} & set(kinds), kinds)
        self.assertTrue(6 <= kinds.count(PING) <= 12, kinds.count(PING))

    def test_no_pads_towards_a_host_on_this_pc(self):
        peer = Peer()
        self.addCleanup(peer.close)
        code, _, err, _ = play(self.home, peer.port, "--no-prompt", "--pin", "123456", "--exit-after", "2",
                               env={"ZEPA_SIM_PADS": "0,0,0x1000"})
        self.assertEqual((code, err), (0, ""))
        kinds = [kind for kind, _ in peer.sealed]
        self.assertNotIn(PAD, kinds)
        self.assertIn(PING, kinds)

    @needs_another_pc
    def test_quit_combination_held_on_pad_zero_ends_the_player(self):
        code, _, err, took = self.play("--exit-after", "10", env={"ZEPA_SIM_PADS": "200,0,0x0330"})
        self.assertEqual((code, err), (0, ""))
        self.assertTrue(1.2 <= took < 6, took)
        self.assertEqual(self.peer.sealed_kinds()[-3:], [BYE, BYE, BYE])
        # On pad 1 the player runs until its exit timer.
        code, _, err, took = self.play("--exit-after", "3", env={"ZEPA_SIM_PADS": "200,1,0x0330"})
        self.assertEqual((code, err), (0, ""))
        self.assertGreaterEqual(took, 3)


class ToRealHost(InputCase):
    """What the real host injects, from its stand-in sink's log."""

    def start_host(self, env=None, settings=""):
        self.host_home, self.home = self.folder(), self.folder()
        self.log = os.path.join(self.host_home, "sim.log")
        with open(os.path.join(self.host_home, "settings.txt"), "w", encoding="utf-8") as file:
            file.write(settings)
        self.port = free_port()
        self.host = Host(self.host_home, self.port, dict(ZEPA_SIM_LOG=self.log, ZEPA_SIM_DESKTOP="0,0,320,180",
                                                         **(env or {})))
        self.addCleanup(self.host.stop)
        started = self.host.wait_for(r"@host name=.* ip=\S* pin=(\d{6})$")
        self.assertIsNotNone(started, self.host.seen)
        self.pin = started.group(1)

    def play(self, *words, env=None):
        return play(self.home, self.port, "--no-prompt", "--pin", self.pin, *words, env=env, address=AWAY)

    def play_in_background(self, *words, env=None):
        result = {}
        runner = threading.Thread(target=lambda: result.update(out=self.play(*words, env=env)))
        runner.start()
        return runner, result

    def injected(self):
        self.assertIsNotNone(self.host.wait_for(r"@left token=\d+$", timeout=10), self.host.seen)
        return logged(self.log, "input key ", "input mouse ")

    @needs_another_pc
    def test_keys_and_mouse_are_injected_once_and_released_on_leaving_without_a_pad_driver(self):
        self.start_host(env={"ZEPA_SIM_NO_VIGEM": "1"})
        ten = [f"1500 {'down' if i % 2 == 0 else 'up'} {16 + i // 2}" for i in range(10)]
        steps = script("1000 down 30", "1200 up 30", *ten, "2500 move 0 0", "2500 move 32767 32767",
                       "2500 down 0x2A", "2500 press 0")
        code, out, err, _ = self.play("--exit-after", "4", env={"ZEPA_SIM_INPUT": steps,
                                                                "ZEPA_SIM_PADS": "0,0,0;0,1,0x1000"})
        self.assertEqual((code, err), (0, ""))
        expected = [key(30, KEY_DOWN), key(30, KEY_UP)]
        for i in range(10):
            expected.append(key(16 + i // 2, KEY_DOWN if i % 2 == 0 else KEY_UP))
        # The corners of the picture are the corners of the shared screen; Shift and the left
        # button are let go when the guest leaves.
        expected += [mouse(0, 0, 0, "0xc001"), mouse(65535, 65535, 0, "0xc001"), key(42, KEY_DOWN),
                     mouse(0, 0, 0, "0x2"), key(42, KEY_UP), mouse(0, 0, 0, "0x4")]
        self.assertEqual(self.injected(), expected)
        # The missing pad driver is reported once and the stream goes on.
        self.assertEqual([line for line in self.host.errors if line.startswith("[input]")],
                         ["[input] gamepad unavailable (ViGEmBus driver missing?): driver missing\n"])
        self.assertGreaterEqual(len(re.findall(r"^@stats fps=[1-9]", out, re.M)), 2, out)

    def test_without_the_keyboard_permission_no_key_is_injected_or_replayed(self):
        self.start_host()
        runner, result = self.play_in_background("--exit-after", "4", env={"ZEPA_SIM_INPUT": script(
            "1000 down 30", "1000 up 30", "1000 wheel 120", "3000 down 31", "3000 up 31")})
        token = self.host.wait_for(r"@guest token=(\d+) ")
        self.assertIsNotNone(token, self.host.seen)
        token = token.group(1)
        self.host.command(f"perm {token} k 0")
        self.assertIsNotNone(self.host.wait_for(rf"@perm token={token} kb=0 mouse=1 pad=1$"), self.host.seen)
        deadline = time.monotonic() + 10
        while not logged(self.log, "input key ", "input mouse ") and time.monotonic() < deadline:
            time.sleep(0.02)
        self.host.command(f"perm {token} k 1")
        self.assertIsNotNone(self.host.wait_for(rf"@perm token={token} kb=1 mouse=1 pad=1$"), self.host.seen)
        runner.join()
        self.assertEqual(result["out"][0], 0, result["out"])
        self.assertEqual(self.injected(), [mouse(0, 0, 120, "0x800"), key(31, KEY_DOWN), key(31, KEY_UP)])

    def test_absolute_move_without_a_mapping_injects_nothing(self):
        # The shared program has no window, so the picture maps to no place on the desktop.
        self.start_host(settings="share_exe=absent.exe\n")
        code, _, err, _ = self.play("--exit-after", "3", env={"ZEPA_SIM_INPUT": script(
            "1500 move 100 100", "1500 wheel -120", "1500 move 0 0")})
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(self.injected(), [mouse(0, 0, -120, "0x800")])


if __name__ == "__main__":
    if not netns.inside():
        code = netns.run_inside(with_address=True)
        if code is not None:
            sys.exit(code)
        print("network namespaces are not available here: the tests that need another PC are skipped")
    unittest.main(argv=sys.argv[:1], verbosity=2)
