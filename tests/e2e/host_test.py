#!/usr/bin/env python3
"""Drives the real `zepa host` on loopback with datagrams of a test player: banner, discovery,
PIN pairing (our own protocol library and python3-spake2 as side A), Hello answers, join
requests and the owner's commands, departures, and the mended weak spots."""
import errno
import os
import re
import socket
import struct
import subprocess
import sys
import time
import unittest

import host_driver
from host_driver import (BYE, CONFIG, DISCOVER, DISCOVER_REPLY, PAIR_REPLY, PAIR_REQUEST, PING, PONG, Host, HostCase,
                         free_port, home_text, system_local_ip)
from wire import MAGIC, Status

# host_test.py PROGRAM PAIR_PEER [EMULATOR...]: with an emulator (the Windows build under Wine)
# the tests that steer native stand-ins or need the native peer are skipped.
PROGRAM = sys.argv[1]
PAIR_PEER = sys.argv[2]
EMULATOR = sys.argv[3:]
native_only = unittest.skipIf(EMULATOR, "needs the native build (its stand-ins, its peer or its environment)")
# Under Wine the Windows host ends each stream at once (no screen capture there), and every guest
# with it.
needs_stream = unittest.skipIf(EMULATOR, "needs a running stream, which the Windows host cannot hold under Wine")
host_driver.configure(PROGRAM, EMULATOR)
DISCOVER_DATAGRAM, REPLY_HEAD = bytes([DISCOVER]) + MAGIC, bytes([DISCOVER_REPLY]) + MAGIC


class StartUp(HostCase):
    @native_only
    def test_banner_lines_are_exact(self):
        os.remove(os.path.join(self.home, "settings.txt"))
        port = free_port()
        host = Host(self.home, port, name=None)
        self.host = host
        ip = system_local_ip()
        lines = [host.next_line(60, noise=True) for _ in range(6 if ip else 5)]
        pin = re.fullmatch(r"  PIN     : (\d{6})   \(needed the first time a device connects\)\n", lines[2 if ip else 1])
        self.assertTrue(pin, lines)
        expected = ['ZEPA host "ZEPA-PC" is ready.\n']
        if ip:
            expected.append("  Address : %s:%d\n" % (ip, port))
        expected += [pin.group(0), "@host name=ZEPA-PC ip=%s pin=%s\n" % (ip or "", pin.group(1)),
                     "  Sharing : the whole screen\n",
                     "Waiting for players on the same network...  (Ctrl+C to stop)\n"]
        self.assertEqual(lines, expected)

    @native_only
    def test_computer_name_that_is_not_text_gives_the_default_name(self):
        os.remove(os.path.join(self.home, "settings.txt"))
        self.host = Host(self.home, free_port(), name="OFFICE\udcff")  # the byte 0xff
        self.host.expect_exact('ZEPA host "ZEPA-PC" is ready.\n', timeout=60)

    def test_settings_name_is_cleaned_and_bounded_where_shown_and_sent(self):
        for written, shown in (("\x1b[2J\rLiving\x7fRoom", "[2JLivingRoom"), ("n" * 70000, "n" * 32)):
            with self.subTest(shown=shown[:10]):
                with open(os.path.join(self.home, "settings.txt"), "w") as f:
                    f.write("name=%s\n" % written)
                self.start()
                self.assertEqual(self.host.seen[0], 'ZEPA host "%s" is ready.\n' % shown)
                self.assertIn("@host name=%s ip=" % shown, "".join(self.host.seen))
                player = self.player(1)
                player.send(DISCOVER_DATAGRAM)
                self.assertEqual(player.receive(1.0)[13:], shown.encode())

    def test_settings_name_and_share_target_are_announced(self):
        with open(os.path.join(self.home, "settings.txt"), "w") as f:
            f.write("name=Living Room\nshare_exe=game.exe\n")
        self.host = Host(self.home, free_port())
        self.host.expect_exact('ZEPA host "Living Room" is ready.\n', timeout=60)
        self.host.expect(r"@host name=Living Room ip=.* pin=\d{6}\n")
        self.host.expect_exact("  Sharing : game.exe\n")

    def test_busy_port_fails_with_exit_1(self):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as taken:
            taken.bind(("0.0.0.0", 0))
            port = taken.getsockname()[1]
            done = subprocess.run(EMULATOR + [PROGRAM, "host"],
                                  env=dict(os.environ, ZEPA_HOME=home_text(self.home), ZEPA_PORT=str(port)),
                                  capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, b"")
        found = re.fullmatch(r"ZEPA: cannot open UDP port %d: (.+) \(is ZEPA host already running\?\)\n" % port,
                             done.stderr.decode())
        self.assertIsNotNone(found, done.stderr)
        # The system's text alone; where the system has none, the code.
        if EMULATOR:
            self.assertRegex(found.group(1), r"\A[^()\r\n]*\w\Z")
            self.assertNotIn("cannot bind", found.group(1))
            self.assertNotRegex(found.group(1), r"(?i)\Aunknown error")
        else:
            self.assertEqual(found.group(1), os.strerror(errno.EADDRINUSE))


class Discovery(HostCase):
    def discover(self, player, data=DISCOVER_DATAGRAM):
        player.send(data)
        return player.receive(1.0)

    def test_reply_carries_the_trimmed_id_and_the_name(self):
        with open(os.path.join(self.home, "host_id.txt"), "w") as f:
            f.write("  42 \n")
        self.start()
        reply = self.discover(self.player(1))
        self.assertEqual(reply, REPLY_HEAD + struct.pack("<Q", 42) + b"E2E-PC")
        self.assertEqual(self.read("host_id.txt"), "  42 \n")

    def test_bad_id_file_is_replaced_by_an_odd_id(self):
        with open(os.path.join(self.home, "host_id.txt"), "w") as f:
            f.write("forty-two")
        self.start()
        reply = self.discover(self.player(1))
        host_id = struct.unpack_from("<Q", reply, 5)[0]
        self.assertEqual(host_id % 2, 1)
        self.assertEqual(self.read("host_id.txt"), str(host_id))

    def test_short_oversized_and_empty_datagrams_change_nothing(self):
        self.start()
        player = self.player(1)
        for junk in (DISCOVER_DATAGRAM[:4], DISCOVER_DATAGRAM + bytes(3000), b"", bytes([DISCOVER]) + b"zepa", bytes([PAIR_REQUEST]) + MAGIC + bytes(8)):
            with self.subTest(size=len(junk)):
                player.send(junk)
                if junk != DISCOVER_DATAGRAM + bytes(3000):
                    self.assertIsNone(player.receive(0.3))
        player.receive(0.3)
        self.assertEqual(self.discover(player)[:5], REPLY_HEAD)
        self.assertEqual(self.host.quiet(0.3), [])


class Pairing(HostCase):
    def check_paired(self, player, port):
        self.host.expect_exact("[host] paired new device 127.0.0.1:%d\n" % port)
        self.assertIn("%d %s\n" % (player.token, player.key.hex()), self.read("paired.txt"))
        label = self.read("paired_labels.txt")
        found = re.fullmatch(r"%d 127\.0\.0\.1\|(\d+)\n" % player.token, label)
        self.assertTrue(found, label)
        self.assertLess(abs(int(found.group(1)) - time.time()), 60)

    def test_python_spake2_pairs_and_the_stored_key_admits_the_next_run(self):
        self.start()
        player = self.player(1001)
        self.assertEqual(player.pair(self.pin)[0], PAIR_REPLY)
        config = player.hello(name="Den")
        self.assertEqual(config["status"], Status.ACCEPTED)
        self.check_paired(player, player.sock.getsockname()[1])
        self.host.expect_exact("[host] Den (127.0.0.1) joined and owns the session\n")
        self.host.expect_exact("@guest token=1001 ip=127.0.0.1 kbm=1 kb=1 mouse=1 pad=1 owner=1 net=0 name=Den\n")

        self.start()
        again = self.player(1001)
        again.key = player.key
        self.assertEqual(again.hello(name="Den")["status"], Status.ACCEPTED)
        self.host.expect_exact("[host] Den (127.0.0.1) joined and owns the session\n")
        self.host.expect_exact("@guest token=1001 ip=127.0.0.1 kbm=1 kb=1 mouse=1 pad=1 owner=1 net=0 name=Den\n")
        self.assertNotIn("paired new device", "".join(self.host.seen))

    @native_only
    def test_our_own_player_library_pairs(self):
        self.start()
        done = subprocess.run([PAIR_PEER, str(self.host.port), "2002", str(self.pin)], capture_output=True, timeout=30)
        key = bytes.fromhex(done.stdout.decode().strip())
        player = self.player(2002)
        player.key = key
        self.assertEqual(player.hello()["status"], Status.ACCEPTED)
        self.check_paired(player, player.sock.getsockname()[1])

    def test_wrong_pin_fails_the_hello_and_forgets_the_key(self):
        self.start()
        player = self.player(3003)
        player.pair(100000 if self.pin != 100000 else 100001)
        self.assertEqual(player.hello()["status"], Status.PAIRING_NEEDED)
        self.assertFalse(os.path.exists(os.path.join(self.home, "paired.txt")))

    def test_eighth_wrong_pin_renews_the_pin_and_then_the_host_stays_deaf(self):
        self.start()
        player = self.player(4004)
        wrong = 100000 if self.pin != 100000 else 100001
        for _ in range(3):
            self.assertEqual(player.pair(wrong)[0], PAIR_REPLY, "requests no Hello tests count for nothing")
        for _ in range(8):
            self.assertEqual(player.pair(wrong)[0], PAIR_REPLY)
            self.assertEqual(player.hello()["status"], Status.PAIRING_NEEDED)
        self.host.expect_exact("[host] too many wrong PIN attempts: new PIN issued\n")
        new_pin = int(self.host.expect(r"  PIN     : (\d{6})   \(needed the first time a device connects\)\n").group(1))
        self.host.expect(r"@host name=E2E-PC ip=.* pin=%d\n" % new_pin)
        # The right PIN gets nothing while the host is deaf to pairing.
        self.assertIsNone(player.pair(new_pin))
        self.assertIsNone(player.pair(new_pin))

    def test_junk_pairing_requests_never_shut_pairing_for_the_owner(self):
        self.start()
        junk = self.player(4104)
        for i in range(20):
            element = host_driver.SPAKE2_A(b"000000", idA=host_driver.PLAYER_ID, idB=host_driver.HOST_ID).start() \
                if i % 2 else b"A" + bytes(32)
            junk.send(bytes([PAIR_REQUEST]) + MAGIC + struct.pack("<Q", 4104) + element)
        owner = self.player(4105)
        self.assertEqual(owner.pair(self.pin)[0], PAIR_REPLY)
        self.assertEqual(owner.hello()["status"], Status.ACCEPTED)
        self.assertNotIn("[host] too many wrong PIN attempts: new PIN issued\n", self.host.quiet(0.3))

    def test_a_pin_key_cannot_prove_a_hello_from_the_relay_address(self):
        self.start()
        player = self.player(5005)
        self.assertEqual(player.pair(self.pin)[0], PAIR_REPLY)
        remote = self.player(5005, "127.0.0.2")
        remote.key = player.key
        self.assertEqual(remote.hello()["status"], Status.PAIRING_NEEDED)
        self.assertFalse(os.path.exists(os.path.join(self.home, "paired.txt")))
        self.assertEqual(player.hello()["status"], Status.ACCEPTED)


class Answers(HostCase):
    def test_unknown_device_needs_pairing_and_the_same_pc_is_refused(self):
        self.start()
        stranger = self.player(6006)
        config = stranger.hello()
        self.assertEqual(config["raw"][:24], bytes([CONFIG, 1]) + bytes(22))
        self.assertEqual(config["raw"][24:], self.host_id_bytes(stranger))
        itself = self.player(777)
        self.assertEqual(itself.hello()["raw"][:24], bytes([CONFIG, 4]) + bytes(22))
        self.host.expect_exact("@samepc\n")

    def host_id_bytes(self, player):
        player.send(DISCOVER_DATAGRAM)
        return player.receive()[5:13]

    @needs_stream
    def test_repeated_hello_gets_the_identical_config_and_one_admission(self):
        self.start()
        player = self.player(7007)
        player.pair(self.pin)
        first = player.hello(width=8000, height=100, fps=100)
        self.assertEqual((first["status"], first["w"], first["h"], first["fps"]), (0, 4096, 122, 100))
        nonce = player.nonce
        again = [player.hello(width=8000, height=100, fps=100, nonce=nonce) for _ in range(2)]
        self.assertEqual([c["raw"] for c in again], [first["raw"]] * 2)
        self.host.quiet(0.5)
        lines = "".join(self.host.seen)
        self.assertEqual(lines.count("@guest "), 1)
        self.assertEqual(lines.count("@stream w=4096 h=122 fps=100\n"), 1)
        self.assertLess(lines.index("@stream "), lines.index("@guest "))

    @needs_stream
    def test_second_device_waits_for_the_owner(self):
        self.start()
        owner = self.paired_player(8001, "Owner")
        second = self.player(8002)
        self.assertEqual(second.pair(self.pin)[0], PAIR_REPLY)
        for _ in range(3):
            self.assertEqual(second.hello(name="  ")["status"], Status.WAITING)
        self.host.expect_exact("[host] paired new device 127.0.0.1:%d\n" % second.sock.getsockname()[1])
        self.host.expect_exact('[host] 127.0.0.1 (127.0.0.1) wants to join. Type "accept 8002" or "deny 8002".\n')
        self.host.expect_exact("@request token=8002 ip=127.0.0.1 net=0 name=127.0.0.1\n")
        self.assertEqual(self.host.quiet(0.5), [])
        self.host.command("accept 8002")
        self.host.expect_exact("@resolved token=8002\n")
        self.assertEqual(second.hello(name="Second")["status"], Status.ACCEPTED)
        self.host.expect_exact("[host] Second (127.0.0.1) joined\n")
        self.host.expect_exact("@guest token=8002 ip=127.0.0.1 kbm=0 kb=0 mouse=0 pad=1 owner=0 net=0 name=Second\n")

        self.host.command("kbm 8002")
        self.host.expect_exact("@perm token=8002 kb=1 mouse=1 pad=1\n")
        self.host.command("perm 8002 p 0")
        self.host.expect_exact("@perm token=8002 kb=1 mouse=1 pad=0\n")
        self.host.command("perm 8002 x 0")
        self.host.command("kick 8002")
        self.host.expect_exact("[host] Second (127.0.0.1) left (removed by the PC)\n", "@left token=8002\n")
        self.assertIsNotNone(second.wait_sealed(BYE))
        owner.sealed(BYE)
        self.host.expect_exact("[host] Owner (127.0.0.1) left\n", "@left token=8001\n", "@ended\n")

    @needs_stream
    def test_a_fifth_device_finds_the_room_full(self):
        self.start()
        self.paired_player(16001)
        for token in (16002, 16003, 16004):
            player = self.player(token)
            player.pair(self.pin)
            self.assertEqual(player.hello()["status"], Status.WAITING)
            self.host.command("accept %d" % token)
            self.host.expect(r"@resolved token=%d\n" % token)
            self.assertEqual(player.hello()["status"], Status.ACCEPTED)
        fifth = self.player(16005)
        fifth.pair(self.pin)
        config = fifth.hello()
        self.assertEqual(config["raw"][:24], bytes([CONFIG, 2]) + bytes(22))

    @needs_stream
    def test_denied_device_is_refused_once_and_a_request_expires(self):
        self.start()
        self.paired_player(9001)
        second = self.player(9002)
        second.pair(self.pin)
        self.assertEqual(second.hello()["status"], Status.WAITING)
        self.host.expect(r"@request token=9002 .*\n")
        self.host.command("deny 9002")
        self.host.expect_exact("@resolved token=9002\n")
        self.assertEqual(second.hello()["status"], Status.REFUSED)
        self.assertEqual(second.hello()["status"], Status.WAITING)
        self.host.expect(r"@request token=9002 .*\n")
        started = time.monotonic()
        self.host.expect(r"@resolved token=9002\n", timeout=8)
        self.assertGreater(time.monotonic() - started, 4.5)

    def test_accept_without_request_prints_nothing(self):
        self.start()
        self.host.command("accept 12345")
        self.host.command("share 0 My Game.exe")
        self.host.expect_exact("[host] sharing My Game.exe\n")
        self.host.command("share 0")
        self.host.expect_exact("[host] sharing the whole screen\n")


@native_only
class DisplayModes(HostCase):
    """The mode switch for a player who wants the screen to match, through the display stand-in."""
    FIT_MATCH = 8
    # Longer than a string's own buffer, and a 16-bit mode that would otherwise fit best.
    MODES = "1920x1080@60,1920x1080@144,2560x1440@60,2560x1440@144,1920x1080@240/16"
    token = 16000  # one device per host start: a stored key outranks a fresh PIN pairing

    def switch(self, width, height, fps, result="0", env=None):
        self.start(env=dict({"ZEPA_SIM_DISPLAY": "2560x1440@60", "ZEPA_SIM_MODES": self.MODES,
                             "ZEPA_SIM_MODE_RESULT": result, "ZEPA_SIM_SCREENS": "320x180@0,0"}, **(env or {})))
        self.token += 1
        player = self.player(self.token)
        self.assertEqual(player.pair(self.pin)[0], PAIR_REPLY)
        self.assertEqual(player.hello(width=width, height=height, fps=fps, flags=self.FIT_MATCH)["status"], Status.ACCEPTED)
        lines = []
        while not lines or not lines[-1].startswith("@guest "):
            line = self.host.next_line(5)
            self.assertIsNotNone(line, self.host.seen)
            lines.append(line)
        return player, [line for line in lines if line.startswith(("[display]", "@display"))]

    def test_nearest_mode_of_the_players_size_and_rate(self):
        for width, height, fps, hz in ((1920, 1080, 120, 144), (1920, 1080, 200, 144), (1920, 1080, 60, 60)):
            with self.subTest(fps=fps):
                _, lines = self.switch(width, height, fps)
                self.assertEqual(lines, ["[display] screen switched to 1920x1080 @ %d Hz for the player\n" % hz,
                                         "@display w=1920 h=1080 hz=%d\n" % hz])

    def test_no_fitting_mode_or_the_current_size_switches_nothing(self):
        for width, height in ((1280, 800), (2560, 1440)):
            with self.subTest(width=width):
                self.assertEqual(self.switch(width, height, 60)[1], [])

    def test_refused_switch_is_reported_and_a_made_one_is_undone_when_the_room_empties(self):
        self.assertEqual(self.switch(1920, 1080, 60, result="-2")[1],
                         ["[display] could not switch to 1920x1080 (code -2)\n"])
        player, _ = self.switch(1920, 1080, 60)
        player.sealed(BYE)
        self.host.expect_exact("[host] Test Player (127.0.0.1) left\n", "@left token=%d\n" % self.token,
                               "[display] screen restored\n", "@display restored\n", "@ended\n")

    def test_the_screen_of_the_shared_programs_window_is_switched(self):
        windows, log = os.path.join(self.home, "windows.txt"), os.path.join(self.home, "sim.log")
        with open(windows, "w") as f:
            f.write("501|Game|C:\\Games\\game.exe|v|640|360|1400|100\n")
        with open(os.path.join(self.home, "settings.txt"), "a") as f:
            f.write("share_exe=game.exe\n")
        self.switch(1920, 1080, 60, env={"ZEPA_SIM_WINDOWS": windows, "ZEPA_SIM_LOG": log,
                                         "ZEPA_SIM_SCREENS": "1280x720@0,0;1280x720@1280,0"})
        with open(log, encoding="utf-8") as f:
            self.assertIn("mode switch \\\\.\\DISPLAY2 1920x1080@60\n", f.readlines())


@native_only
class WindowSharing(HostCase):
    """A shared program's window on the stand-in desktop: two monitors side by side, and the
    window table of the apps stand-in, rewritten while the host streams."""

    def setUp(self):
        super().setUp()
        self.windows = os.path.join(self.home, "windows.txt")
        self.log = os.path.join(self.home, "sim.log")
        self.place("v", 100, 50)
        with open(os.path.join(self.home, "settings.txt"), "a") as f:
            f.write("share_exe=game.exe\n")
        self.start(env={"ZEPA_SIM_WINDOWS": self.windows, "ZEPA_SIM_LOG": self.log,
                        "ZEPA_SIM_SCREENS": "1280x720@0,0;1280x720@1280,0"})
        self.paired_player(17001)

    def place(self, flags, x, y, handle=501):
        with open(self.windows + ".new", "w") as f:
            f.write("%d|Game|C:\\Games\\game.exe|%s|640|360|%d|%d\n" % (handle, flags, x, y))
        os.replace(self.windows + ".new", self.windows)

    def logged(self, prefix, count, timeout=5.0):
        """The first `count` lines of the stand-ins' log that start with `prefix`."""
        deadline = time.monotonic() + timeout
        while True:
            with open(self.log, encoding="utf-8") as f:
                lines = [line.rstrip("\n") for line in f if line.startswith(prefix)]
            if len(lines) >= count or time.monotonic() > deadline:
                return lines[:count]
            time.sleep(0.05)

    def test_the_window_is_followed_across_moves_screens_and_minimising(self):
        self.host.expect(r"@target state=window\n")
        # The picture is the window's client area, fitted into the 1280 x 720 frame.
        self.assertEqual(self.logged("video crop ", 1), ["video crop 100,50,740,410 picture 0,0,1280,720"])
        self.place("v", 300, 200)
        self.assertEqual(self.logged("video crop ", 2)[1:], ["video crop 300,200,940,560 picture 0,0,1280,720"])
        # Onto the right-hand screen: the capture moves there and crops in its coordinates.
        self.place("v", 1400, 100)
        self.assertEqual(self.logged("screen reopen ", 1), ["screen reopen monitor=2 strict=1"])
        self.assertEqual(self.logged("video crop ", 3)[2:], ["video crop 120,100,760,460 picture 0,0,1280,720"])
        self.place("vi", 1400, 100)
        self.host.expect(r"@target state=missing\n")
        self.place("v", 1400, 100)
        self.host.expect(r"@target state=window\n")
        self.place("vg", 1400, 100)
        self.host.expect(r"@target state=missing\n")
        # The program started again: its new window is found by its name.
        self.place("v", 100, 50, handle=502)
        self.host.expect(r"@target state=window\n")


class Departures(HostCase):
    @needs_stream
    def test_silence_over_five_seconds_removes_the_guest(self):
        self.start()
        player = self.paired_player(11001, "Quiet")
        player.sealed(PING, struct.pack("<Q", 5))
        pong = player.wait_sealed(PONG)
        self.assertEqual(pong[:8], struct.pack("<Q", 5))
        self.host.expect_exact("[host] Quiet (127.0.0.1) left (went silent)\n", timeout=8)
        self.host.expect_exact("@left token=11001\n", "@ended\n")

    @native_only
    def test_a_stopped_stream_removes_every_guest(self):
        self.start(env={"ZEPA_SIM_VIDEO": "fail"})
        player = self.player(12001)
        player.pair(self.pin)
        self.assertEqual(player.hello(name="Gone")["status"], Status.ACCEPTED)
        self.host.expect(r"@guest token=12001 .*\n")
        self.host.expect_exact("[host] Gone (127.0.0.1) left (the stream stopped)\n")
        self.host.expect_exact("@left token=12001\n", "@ended\n")

    @needs_stream
    def test_reconnecting_with_the_same_key_replaces_the_guest(self):
        self.start()
        player = self.paired_player(13001, "Back")
        self.assertEqual(player.hello(name="Back")["status"], Status.ACCEPTED)
        self.host.expect_exact("[host] Back (127.0.0.1) left (reconnecting)\n", "@left token=13001\n", "@ended\n")
        self.host.expect(r"@guest token=13001 .*owner=1.*\n")

    @needs_stream
    @needs_stream
    def test_a_copied_hello_takes_no_place_and_the_player_connects(self):
        self.start()
        self.paired_player(14101, "Owner")
        player = self.player(14102)
        self.assertEqual(player.pair(self.pin)[0], PAIR_REPLY)
        nonce = os.urandom(16)
        self.assertEqual(player.hello(name="Real", nonce=nonce)["status"], Status.WAITING)
        self.host.expect(r"@request token=14102 .*\n")
        self.host.command("accept 14102")
        self.host.expect_exact("@resolved token=14102\n")
        # A bystander re-sends the player's Hello from another port before the player does.
        bystander = self.player(14102)
        bystander.key = player.key
        self.assertEqual(bystander.hello(name="Real", nonce=nonce)["status"], Status.ACCEPTED)
        self.host.expect(r"@guest token=14102 .*\n")
        self.assertEqual(player.hello(name="Real", nonce=nonce)["status"], Status.ACCEPTED)
        player.sealed(PING, struct.pack("<Q", 9))
        pong = player.wait_sealed(PONG)
        self.assertIsNotNone(pong)
        self.assertEqual(pong[:8], struct.pack("<Q", 9))
        while bystander.receive(0.3) is not None:
            pass
        self.assertIsNone(bystander.receive(1.0), "the stream follows the player")

    @needs_stream
    def test_replayed_hello_from_another_address_is_ignored(self):
        self.start()
        player = self.paired_player(14001)
        player.sealed(PING, struct.pack("<Q", 1))
        player.wait_sealed(PONG)
        nonce = player.nonce
        thief = self.player(14001)
        thief.key = player.key
        # Not answered: waited for no longer than the real player may stay silent.
        self.assertIsNone(thief.hello(nonce=nonce, wait=2.0))
        self.assertEqual(self.host.quiet(0.5), [])

    def test_closing_standard_input_leaves_the_host_answering(self):
        self.start()
        self.host.process.stdin.close()
        player = self.paired_player(15001)
        player.send(DISCOVER_DATAGRAM)
        # The stream's sealed packets (under Wine its Bye, as the stream ends at once) may come first.
        reply = next((data for data in iter(player.receive, None) if data[0] == DISCOVER_REPLY), b"")
        self.assertEqual(reply[:5], REPLY_HEAD)

    @native_only
    def test_host_ends_when_its_output_is_gone(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        env = dict(os.environ, ZEPA_HOME=self.home, ZEPA_PORT=str(free_port()))
        done = subprocess.run([PROGRAM, "host"], stdout=write_end, stderr=subprocess.PIPE, stdin=subprocess.PIPE,
                              env=env, timeout=30)
        os.close(write_end)
        self.assertEqual(done.returncode, 1)

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
