#!/usr/bin/env python3
"""Runs the real player against a small host peer on loopback and checks its handshake, its
pairing, its status lines, its key file and its exit codes."""
import os
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zepa_peer import BYE, PING, Peer  # noqa: E402
from wire import Kind, Status  # noqa: E402

BITRATE = Kind.BITRATE

PROGRAM = sys.argv[1]
EMULATOR = sys.argv[2:]
# Starting a program under Wine takes a second or two of its own.
SLACK = 5 if EMULATOR else 0
# Under Wine the player reaches its window but no decoder opens (Wine has no D3D11 video
# device): its receive thread ends with this text, after the texts of the connection.
LAST_WORDS = ("ZEPA: cannot start the hardware decoder: ID3D11VideoDevice failed (0x80004002)\n"
              if EMULATOR else "")
# The receive loop, which proves and stores the host's key, ends at once there.
needs_decoder = unittest.skipIf(EMULATOR, "needs the receive loop, which ends at once without a decoder under Wine")


def player(home, *words, stdin=b"", env=None, timeout=60):
    environment = dict(os.environ, ZEPA_HOME=home, ZEPA_SIM_SCREEN="1920x1080", ZEPA_SIM_HZ="60")
    environment.pop("COMPUTERNAME", None)
    environment.update(env or {})
    started = time.monotonic()
    done = subprocess.run(EMULATOR + [PROGRAM, "play", *words], input=stdin, capture_output=True, timeout=timeout,
                          env=environment)
    return done.returncode, done.stdout.decode(), done.stderr.decode(), time.monotonic() - started


def hosts_file(home):
    path = os.path.join(home, "hosts.txt")
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as file:
        return file.read()


class Play(unittest.TestCase):
    def setUp(self):
        self.home = self.new_home()
        self.peers = []

    def tearDown(self):
        for peer in self.peers:
            peer.close()

    def new_home(self):
        folder = tempfile.TemporaryDirectory(prefix="zepa-play-")
        self.addCleanup(folder.cleanup)
        return folder.name

    def peer(self, **options):
        peer = Peer(**options)
        self.peers.append(peer)
        return peer

    def target(self, peer):
        return f"127.0.0.1:{peer.port}"

    def test_silent_host_gets_hellos_for_six_seconds(self):
        peer = self.peer(answer=lambda peer, hello, source: None)
        code, out, err, took = player(self.home, self.target(peer), "--no-prompt")
        self.assertEqual(code, 1)
        self.assertEqual(err, f"ZEPA: {self.target(peer)} did not answer. Is ZEPA running there as the gaming PC, "
                              "and allowed through the firewall?\n")
        self.assertGreater(took, 5.9)
        self.assertLess(took, 8 + SLACK)
        hellos = [hello for _, hello, _ in peer.hellos]
        self.assertTrue(18 <= len(hellos) <= 22, len(hellos))
        self.assertEqual(len({hello["nonce"] for hello in hellos}), 1)
        self.assertTrue(all(hello["tag"] == bytes(16) for hello in hellos))
        self.assertEqual(out, "")

    def test_junk_does_not_hurry_the_hellos(self):
        # Every Hello is answered with a datagram the player ignores.
        peer = self.peer(answer=lambda peer, hello, source: b"\x00junk")
        code, _, err, took = player(self.home, self.target(peer), "--no-prompt")
        self.assertEqual(code, 1)
        self.assertIn("did not answer", err)
        self.assertLessEqual(len(peer.hellos), 22)

    @unittest.skipIf(EMULATOR, "the screen and decoder stand-ins are those of the native build")
    def test_hello_carries_the_chosen_stream(self):
        peer = self.peer(answer=lambda peer, hello, source: Status.ROOM_FULL)
        cases = [
            ([], {}, dict(width=1920, height=1080, fps=60, kbps=20000, flags=1)),
            (["--h264", "--res", "8000x100", "--fps", "100"], {}, dict(width=8000, height=100, fps=100,
                                                                      kbps=20000, flags=0)),
            (["--full-color"], {"ZEPA_SIM_DECODE": "hevc"}, dict(kbps=20000, flags=1)),
            (["--bitrate", "500"], {"ZEPA_SIM_HZ": "361"}, dict(fps=60, kbps=500000)),
        ]
        for words, env, expected in cases:
            with self.subTest(words=words, env=env):
                peer.hellos.clear()
                code, out, err, _ = player(self.home, self.target(peer), "--no-prompt", *words, env=env)
                self.assertEqual((code, err), (1, "ZEPA: the PC is already streaming to another device\n"))
                hello = peer.hellos[0][1]
                self.assertEqual({key: hello[key] for key in expected}, expected)
                if "--full-color" in words:
                    self.assertEqual(out, "This device cannot show full colour 4:4:4; using normal colour.\n")

    def test_endings_by_status(self):
        cases = [
            (Status.ROOM_FULL, False, "the PC is already streaming to another device", ""),
            (Status.REFUSED, False, "the PC owner declined", ""),
            (Status.REFUSED, True, "that is this PC: play on it from another device", "@samepc\n"),
            (Status.PAIRING_NEEDED, False, "the PC asked for its PIN", "@needpin\n"),
        ]
        for status, same_pc, failure, out_expected in cases:
            with self.subTest(status=status, same_pc=same_pc):
                peer = self.peer(answer=lambda peer, hello, source, status=status: status)
                with open(os.path.join(self.home, "host_id.txt"), "w") as file:
                    file.write("77\r\n" if same_pc else "78")
                code, out, err, took = player(self.home, self.target(peer), "--no-prompt")
                self.assertEqual((code, out, err), (1, out_expected, f"ZEPA: {failure}\n"))
                self.assertLess(took, 3 + SLACK)
                self.assertIsNone(hosts_file(self.home))

    def test_unusable_addresses_fail_at_once(self):
        for target in ("127.0.0.1:70000", "[::1]:5000", "host:"):
            with self.subTest(target=target):
                code, out, err, took = player(self.home, target, "--no-prompt")
                self.assertEqual((code, out, err), (1, "", f'ZEPA: cannot understand address "{target}"\n'))
                self.assertLess(took, 2 + SLACK)

    @needs_decoder
    def test_wrong_pin_then_right_pin_then_stored_key(self):
        peer = self.peer()
        code, out, err, _ = player(self.home, self.target(peer), "--no-prompt", "--pin", "111111")
        self.assertEqual((code, out, err), (1, "@needpin\n", "ZEPA: wrong PIN\n"))
        self.assertEqual(peer.pair_requests, 1)
        self.assertIsNone(hosts_file(self.home))

        code, out, err, _ = player(self.home, self.target(peer), "--no-prompt", "--pin", "123456", "--exit-after", "1",
                                   "--bitrate", "20")
        self.assertEqual(err, "")
        self.assertEqual(code, 0)
        # The receive thread's first once-a-second title may come just before the exit timer.
        out = out.replace("ZEPA - waiting for video...\n", "")
        self.assertEqual(out, "Connected (encrypted): 1280x720 @ 60 fps, 20 Mbps\n"
                              "@connected w=1280 h=720 fps=60 mbps=20\n"
                              "Hotkeys: Ctrl+Alt+Shift + Q quit | F fullscreen | M game-mouse mode | S next screen | "
                              "Z free / take mouse and keyboard\n")
        stored = hosts_file(self.home)
        self.assertRegex(stored, r"^77 [0-9a-f]{64}\n$")
        self.assertEqual(peer.pair_requests, 2)
        time.sleep(0.3)
        # The gamepad thread's time ping first, the three Byes last; between them only more
        # time pings and the rate control's bitrate requests.
        kinds = peer.sealed_kinds()
        self.assertEqual(kinds[0], PING)
        self.assertEqual(kinds[-3:], [BYE, BYE, BYE])
        self.assertLessEqual(set(kinds[1:-3]), {PING, BITRATE})

        peer.hellos.clear()
        code, out, err, _ = player(self.home, self.target(peer), "--no-prompt", "--exit-after", "1")
        self.assertEqual((code, err), (0, ""))
        self.assertIn("@connected w=1280 h=720 fps=60 mbps=", out)
        self.assertEqual(peer.pair_requests, 2)
        tags = [hello["tag"] for _, hello, _ in peer.hellos]
        self.assertEqual(tags[0], bytes(16))
        self.assertNotEqual(tags[-1], bytes(16))
        self.assertEqual(hosts_file(self.home), stored)

    @needs_decoder
    def test_the_first_sealed_packet_proves_the_key_and_counts(self):
        def admit_then(after):
            def answer(peer, hello, source):
                reply = Peer.honest(peer, hello, source)
                if not isinstance(reply, int) and not peer.admitted_once:
                    peer.admitted_once = True
                    after(peer)
                return reply
            return answer

        def seal_nothing(peer):
            send = peer.send_sealed
            peer.send_sealed = lambda *words, **options: None
            return send

        cases = [
            # A host that answers no ping and ends the session right after admitting: its Bye
            # is the proof, and the end.
            ("bye", lambda peer: threading.Timer(0.05, seal_nothing(peer), (BYE, b"")).start(),
             "ZEPA: the PC ended the session\n", True),
            # A host that never seals anything: connected at once, its key never stored.
            ("silent", seal_nothing, "", False),
        ]
        for name, after, err_expected, stored in cases:
            with self.subTest(name=name):
                home = self.new_home()
                peer = self.peer(answer=admit_then(after))
                peer.admitted_once = False
                code, out, err, took = player(home, self.target(peer), "--no-prompt", "--pin", "123456",
                                              "--exit-after", "1")
                self.assertEqual((code, err), (0, err_expected))
                self.assertIn("@connected w=1280 h=720", out)
                self.assertLess(took, 2.5 + SLACK)
                if stored:
                    self.assertRegex(hosts_file(home) or "", r"^77 [0-9a-f]{64}\n$")
                else:
                    self.assertIsNone(hosts_file(home))

    def test_console_pin_question(self):
        cases = [
            (b"  123456  \n", 0, None),
            (b"", 1, "the PC asked for its PIN"),
            (b"1\n", 1, "wrong PIN"),
            (b"1\n123456\n", 0, None),
        ]
        for typed, code_expected, failure in cases:
            with self.subTest(typed=typed):
                home = self.new_home()
                peer = self.peer()
                code, out, err, _ = player(home, self.target(peer), "--exit-after", "1", stdin=typed)
                self.assertEqual(code, code_expected, err)
                question = "Enter the PIN shown on the PC: "
                self.assertTrue(out.startswith(question), out)
                if failure:
                    self.assertEqual(err, f"ZEPA: {failure}\n")
                    self.assertTrue(out.endswith("@needpin\n"), out)
                else:
                    self.assertIn("@connected w=1280 h=720", out)
                if not typed:
                    # A status line starts its own line, also after a question nobody answered.
                    self.assertEqual(out, question + "\n@needpin\n")
                if typed.count(b"\n") == 2 or failure == "wrong PIN":
                    self.assertIn(question + "That PIN was not accepted.\n" + question, out)

    def test_waiting_is_announced_once_then_accepted(self):
        started = time.monotonic()

        def answer(peer, hello, source):
            if time.monotonic() - started < 2.5:
                return Status.WAITING
            return Peer.honest(peer, hello, source)

        peer = self.peer(answer=answer)
        code, out, err, _ = player(self.home, self.target(peer), "--no-prompt", "--pin", "123456", "--exit-after", "1")
        self.assertEqual((code, err), (0, LAST_WORDS))
        self.assertTrue(out.startswith("Someone is already playing. Waiting for the PC to accept you...\n@waiting\n"
                                       "Connected (encrypted)"), out)

    def test_short_or_foreign_configs_are_ignored(self):
        other = self.peer()

        def answer(peer, hello, source):
            accepted = peer.config(Status.ACCEPTED, bytes(16))
            other.sock.sendto(accepted, source)  # right form, wrong port
            return accepted[:31]

        peer = self.peer(answer=answer)
        code, _, err, took = player(self.home, self.target(peer), "--no-prompt", "--pin", "1")
        self.assertEqual(code, 1)
        self.assertIn("did not answer", err)
        self.assertGreater(took, 5.9)

    def test_accepted_by_this_pc_says_goodbye_plain_and_sealed(self):
        peer = self.peer()
        with open(os.path.join(self.home, "host_id.txt"), "w") as file:
            file.write(" 77\n")
        code, out, err, _ = player(self.home, self.target(peer), "--no-prompt", "--pin", "123456")
        self.assertEqual((code, out, err), (1, "@samepc\n", "ZEPA: that is this PC: play on it from another device\n"))
        time.sleep(0.3)
        self.assertEqual(peer.plain_byes, 1)
        self.assertEqual(peer.sealed_kinds(), [BYE])
        self.assertIsNone(hosts_file(self.home))

    def test_forged_acceptance_leaves_the_stored_key(self):
        stored = "77 " + "ab" * 32 + "\n"
        with open(os.path.join(self.home, "hosts.txt"), "w") as file:
            file.write(stored)

        def answer(peer, hello, source):
            # Knows no key but claims host 77 and accepts whatever the player pairs.
            return (peer.config(Status.ACCEPTED, bytes(16)) if hello["tag"] != bytes(16) and peer.pair_requests
                    else Status.PAIRING_NEEDED)

        peer = self.peer(answer=answer, pin="999999")
        code, out, err, _ = player(self.home, self.target(peer), "--no-prompt", "--pin", "123456", "--exit-after", "1")
        self.assertEqual((code, err), (0, LAST_WORDS))
        self.assertIn("@connected", out)
        self.assertEqual(hosts_file(self.home), stored)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
