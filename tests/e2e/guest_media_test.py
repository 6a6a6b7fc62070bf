#!/usr/bin/env python3
"""The real `zepa host` on the native stand-ins with a test guest: sound and cursor packets,
clipboard text both ways, pings and bitrate wishes; and the real `zepa play` sending its
microphone and clipboard to it."""
import os
import struct
import subprocess
import sys
import time
import unittest

import host_driver
from host_driver import BITRATE, PING, PONG, HostCase
from wire import Kind

# guest_media_test.py PROGRAM
PROGRAM = sys.argv[1]
host_driver.configure(PROGRAM)
VIDEO, AUDIO, CURSOR, CLIPBOARD, MICROPHONE = Kind.VIDEO, Kind.AUDIO, Kind.CURSOR, Kind.CLIPBOARD, Kind.MICROPHONE
CURSOR_HEADER = 13


def cursor_header(payload):
    """(visible, hot x, hot y, width, height, frame width)"""
    return struct.unpack_from("<BHHHHH", payload)


class Stream(HostCase):
    """What a running stream sends besides video. The guest asks for a low bitrate so that the
    video leaves room in its socket's buffer."""

    def test_sound_arrives_as_stereo_packets_in_order(self):
        # Six float channels of 441 frames a buffer: two packets of 480 and 402 values each.
        self.start(env={"ZEPA_SIM_SOUND": "rate=44100 channels=6 bits=32 frames=441"})
        player = self.paired_player(21001, "Listener", kbps=1000)
        packets = player.sealed_packets(1.0, (VIDEO, AUDIO, CURSOR))
        first = {}
        for _, kind, payload in packets:
            first.setdefault(kind, payload)
        self.assertEqual(sorted(first), [VIDEO, AUDIO, CURSOR])
        self.assertTrue(first[VIDEO][8] & 0x01, "the first frame is not a keyframe")

        sound = [payload for _, kind, payload in packets if kind == AUDIO]
        self.assertGreater(len(sound), 40)
        heads = [struct.unpack_from("<IIB", payload) for payload in sound]
        self.assertEqual([sequence for sequence, _, _ in heads], list(range(1, len(sound) + 1)))
        self.assertEqual({(rate, channels) for _, rate, channels in heads}, {(44100, 2)})
        self.assertEqual([len(payload) for payload in sound[:4]], [969, 813, 969, 813])
        samples = struct.unpack_from("<480h", sound[0], 9)
        self.assertEqual(samples[0::2], samples[1::2], "left and right are the mix's first two channels")
        self.assertTrue(any(samples), "the tone is silent")

    def test_cursor_at_once_then_every_second_and_hidden_while_the_target_is_missing(self):
        row = 32 * 4
        cases = [
            # (settings line, cursor script, seconds to watch)
            ("", "", 3.6),
            ("share_exe=game.exe\n", "", 1.6),
            ("", "size=128", 1.6),
        ]
        for token, (settings, script, seconds) in enumerate(cases, 22001):
            with self.subTest(settings=settings, script=script):
                with open(os.path.join(self.home, "settings.txt"), "w") as f:
                    f.write("name=E2E-PC\n" + settings)
                self.start(env={"ZEPA_SIM_CURSOR": script})
                player = self.paired_player(token, "Pointer", kbps=1000)
                admitted = time.monotonic()
                packets = player.sealed_packets(seconds, (CURSOR,))
                self.assertGreaterEqual(len(packets), int(seconds) + 1)
                self.assertLess(packets[0][0] - admitted, 0.5, "the first cursor packet is late")
                gaps = [later[0] - earlier[0] for earlier, later in zip(packets, packets[1:])]
                self.assertLess(max(gaps), 1.5, gaps)
                # Until the first frame is captured the mapping is not valid and the cursor hidden.
                payloads = [payload for _, _, payload in packets]
                payload = payloads[-1]
                settled = payloads[payloads.index(payload):]
                self.assertEqual(settled, [payload] * len(settled), "an unchanged cursor changed its packet")
                visible, hot_x, hot_y, width, height, frame = cursor_header(payload)
                if settings:
                    self.assertEqual(set(payloads), {bytes(CURSOR_HEADER)})
                    # Sharing the whole screen instead brings the cursor back at once.
                    self.host.command("share 0")
                    shown = [cursor_header(payload) for _, _, payload in player.sealed_packets(0.5, (CURSOR,))]
                    self.assertTrue(shown and shown[-1][0] == 1, shown)
                elif script:
                    self.assertEqual((len(payload), visible, width, height), (CURSOR_HEADER, 1, 0, 0))
                    self.assertGreater(frame, 0)
                else:
                    self.assertEqual((visible, hot_x, hot_y, width, height), (1, 1, 1, 32, 32))
                    self.assertEqual(len(payload), CURSOR_HEADER + 32 * 32 * 4)
                    pixels = payload[CURSOR_HEADER:]
                    # The stand-in's rows: transparent, black, white, half-opaque white, inverting.
                    self.assertEqual([pixels[r * row:r * row + 4].hex() for r in range(5)],
                                     ["00000000", "000000ff", "ffffffff", "ffffff80", "808080ff"])

    def test_ping_gets_its_bytes_back_and_bitrate_wishes_set_the_rate(self):
        self.start()
        player = self.paired_player(23001, "Pinger")
        # A ping of 7 bytes between two of 8 bytes gets no answer.
        for payload in (bytes(range(1, 9)), bytes(7), bytes(range(11, 19))):
            player.sealed(PING, payload)
        pongs = [payload for _, _, payload in player.sealed_packets(0.5, (PONG,))]
        self.assertEqual([(len(pong), pong[:8]) for pong in pongs], [(16, bytes(range(1, 9))), (16, bytes(range(11, 19)))])
        first, second = (struct.unpack_from("<Q", pong, 8)[0] for pong in pongs)
        self.assertLessEqual(first, second, "the host's clock in the pongs runs backwards")

        for wish, applied in ((5000, 5000), (100, 500), (1000000, 20000)):
            with self.subTest(wish=wish):
                player.sealed(BITRATE, struct.pack("<I", wish))
                self.host.expect(r"@rate kbps=%d full=20000\n" % applied, timeout=3)


class Clipboard(HostCase):
    """The host's clipboard is the stand-in's file of UTF-16 units."""

    def setUp(self):
        super().setUp()
        self.clipboard = os.path.join(self.folder.name, "clipboard")
        self.extra_env = {"ZEPA_SIM_CLIPBOARD": self.clipboard}

    def host_clipboard(self):
        with open(self.clipboard, "rb") as f:
            return f.read().decode("utf-16-le").split("\0")[0]

    def copy_on_host(self, text):
        scratch = self.clipboard + ".new"
        with open(scratch, "wb") as f:
            f.write(text.encode("utf-16-le") + bytes(2))
        os.replace(scratch, self.clipboard)

    def test_a_message_sent_three_times_is_taken_once_and_not_sent_back(self):
        self.start()
        player = self.paired_player(24001, "Copier")
        text = "grüße, 世界"
        for message_id in (1, 2):
            with self.subTest(id=message_id):
                for _ in range(3):
                    player.sealed(CLIPBOARD, struct.pack("<I", message_id) + text.encode() + b"%d" % message_id)
                self.host.expect(r"@clip got id=%d bytes=%d from=Copier\n" % (message_id, len(text.encode()) + 1))
                self.assertEqual(self.host_clipboard(), text + str(message_id))
                echoed = player.sealed_packets(0.5, (CLIPBOARD,))
                self.assertEqual(echoed, [])
        self.host.quiet(0.2)
        lines = "".join(self.host.seen)
        self.assertEqual(lines.count("@clip got "), 2)
        self.assertNotIn("@clip sent", lines)

    def test_host_text_over_60000_bytes_is_never_sent(self):
        self.start()
        player = self.paired_player(25001, "Reader")
        self.copy_on_host("a" * 60001)
        self.assertEqual(player.sealed_packets(0.6, (CLIPBOARD,)), [])
        self.assertNotIn("@clip sent", "".join(self.host.seen))

        self.copy_on_host("b" * 60000)
        self.host.expect(r"@clip sent id=1 bytes=60000 players=1\n")
        copies = player.sealed_packets(0.5, (CLIPBOARD,))
        self.assertEqual([(len(payload), payload[:4], set(payload[4:])) for _, _, payload in copies],
                         [(60004, struct.pack("<I", 1), {ord("b")})] * 3)


class RealPlayer(HostCase):
    """The real `zepa play` against the host: its microphone thread and the host's output for
    it, and its clipboard watcher."""

    def launch(self, *words, **env):
        home = os.path.join(self.folder.name, "player")
        os.makedirs(home, exist_ok=True)
        environment = dict(os.environ, ZEPA_HOME=home, COMPUTERNAME="Singer")
        environment.update(env)
        player = subprocess.Popen([PROGRAM, "play", "127.0.0.1:%d" % self.host.port, "--no-prompt", "--pin",
                                   str(self.pin)] + list(words), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  env=environment)
        self.addCleanup(player.kill)
        return player, self.host.expect(r"@guest token=(\d+) .*\n", timeout=15).group(1)

    def finish(self, player, token):
        out, err = player.communicate(timeout=60)
        self.assertEqual(player.returncode, 0, err)
        self.host.expect(r"@left token=%s\n" % token, timeout=10)
        return token, out.decode(), err.decode()

    def play(self, **env):
        return self.finish(*self.launch("--exit-after", "2", "--mic", **env))

    def test_a_text_copied_on_the_player_reaches_the_host_once(self):
        clipboard = os.path.join(self.folder.name, "player-clipboard")
        self.start()
        player, token = self.launch("--exit-after", "3", ZEPA_SIM_CLIPBOARD=clipboard)
        time.sleep(0.5)
        with open(clipboard + ".new", "wb") as f:
            f.write("from the player".encode("utf-16-le"))
        os.replace(clipboard + ".new", clipboard)
        self.host.expect(r"@clip got id=1 bytes=15 from=Singer\n")
        _, out, _ = self.finish(player, token)
        self.assertIn("@clip sent id=1 bytes=15\n", out)
        self.assertEqual("".join(self.host.seen).count("@clip got "), 1)

    def test_the_tone_plays_into_the_cable_output(self):
        self.start()
        token, out, err = self.play(ZEPA_MIC_TONE="1")
        self.assertIn("Microphone: on\nMicrophone: Microphone (ZEPA Sim Audio)\n@mic name=Microphone (ZEPA Sim Audio)\n",
                      out)
        self.assertEqual(err, "")
        lines = "".join(self.host.seen)
        self.assertIn("[host] Singer's microphone -> CABLE Input (ZEPA Sim Cable)\n"
                      "@mic token=%s device=CABLE Input (ZEPA Sim Cable)\n" % token, lines)
        self.assertEqual(lines.count("@mic "), 1)

    def test_no_output_of_the_configured_name_is_said_once(self):
        with open(os.path.join(self.home, "settings.txt"), "a") as f:
            f.write("mic_device=Studio Mic\n")
        self.start()
        token, _, _ = self.play(ZEPA_MIC_TONE="1")
        lines = "".join(self.host.seen)
        warning = ('[host] Singer\'s microphone is ignored: no output called "Studio Mic" '
                   "(install a virtual cable such as VB-CABLE)\n@mic token=%s device=\n" % token)
        self.assertIn(warning, lines)
        self.assertEqual(lines.count("is ignored"), 1)
        self.assertEqual(lines.count("@mic "), 1)

    def test_a_player_without_a_microphone_goes_on_without_it(self):
        self.start()
        _, out, err = self.play(ZEPA_SIM_MIC="none")
        self.assertIn("Microphone: on\n", out)
        self.assertIn("@mic error\n", out)
        self.assertIn("@connected ", out)
        self.assertRegex(err, r"\A\[mic\] cannot record the microphone: .+\n\Z")
        self.assertNotIn("@mic ", "".join(self.host.seen))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
