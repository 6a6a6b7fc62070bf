#!/usr/bin/env python3
"""The real host and player on loopback when things go wrong: simulated loss with and without
parity, the rate control's answer to it, and the two ways a session ends from the host's side
(the host gone, the owner's kick). Loss comes from the player's ZEPA_DROP; a relay between the
two shows what the player sends."""
import os
import re
import sys
import time
import unittest

from sessions import Case, Player, Proxy, play, read_lines
from wire import Kind

WAITING = "ZEPA - waiting for video..."
TITLE = re.compile(r"^ZEPA  320x240 HEVC  \d+ fps .*  lost (\d+)  repaired (\d+)$", re.M)
STATS = re.compile(r"^@stats fps=(\d+) .* lost=(\d+) codec=HEVC$", re.M)
RATE = re.compile(r"^@rate mbps=(\d+\.\d) lost=(\d+) queue=(\d+)$", re.M)
KIND_PING, KIND_BYE, KIND_BITRATE = Kind.PING, Kind.BYE, Kind.BITRATE


def climbs(lines):
    """Increases of the wished bitrate after the first four lines (the fall to the floor)."""
    texts = RATE.findall("\n".join(lines))
    return rate_steps([mbps for mbps, _, _ in texts], 10000, 3000)[4:].count("up")


def rate_steps(texts, start, floor):
    """Replays the printed wishes from `start` kbps: each must be the 7/10 decrease (not below
    `floor`) or the 11/10 + 500 increase (not above `start`) of the one before. Gives the
    steps as "down" or "up", or None for the first text that is neither."""
    steps, kbps = [], start
    for text in texts:
        down, up = max(floor, kbps * 7 // 10), min(start, kbps * 11 // 10 + 500)
        if text == f"{down / 1000:.1f}" and down != kbps:
            steps.append("down")
            kbps = down
        elif text == f"{up / 1000:.1f}" and up != kbps:
            steps.append("up")
            kbps = up
        else:
            return steps + [None]
    return steps


class Faults(Case):
    def session(self, host_env=None):
        """A host with a log of its stand-ins, a player home, and the player's decoder log."""
        host_log = os.path.join(self.folder(), "host.log")
        host, pin = self.start_host(dict(host_env or {}, ZEPA_SIM_LOG=host_log))
        video_log = os.path.join(self.folder(), "video.log")
        words = ["--no-prompt", "--pin", pin, "--res", "320x240"]
        return host, host_log, video_log, words

    def assert_clean_decodes(self, video_log):
        decoder = read_lines(video_log)
        self.assertEqual([line for line in decoder if not line.startswith(("decode ", "decoder "))], [])
        return [line for line in decoder if line.startswith("decode ")]

    def test_loss_without_parity_asks_for_keyframes_lowers_the_rate_and_recovers(self):
        host, host_log, video_log, words = self.session()
        # 10 % of the video datagrams lost for the first 7 s: no keyframe of 174 shards gets
        # through, so the first second shows no picture.
        player = Player(self.folder(), host.port, *words, "--bitrate", "10", "--exit-after", "60",
                        env={"ZEPA_SIM_VIDEO_LOG": video_log, "ZEPA_DROP": "10:0:7"})
        self.addCleanup(player.stop)
        guest = host.wait_for(r"@guest token=(\d+) ")
        self.assertIsNotNone(guest, host.seen)
        # The climb takes about 4 s after the loss; a loaded machine queues frames and delays it.
        self.assertIsNotNone(player.wait_until(lambda lines: climbs(lines) >= 2, timeout=45), player.output.seen)
        # The owner's kick ends the player through the host's Bye.
        host.command(f"kick {guest.group(1)}")
        code, out, err, _ = player.finish(timeout=20)
        self.assertEqual((code, err), (0, "ZEPA: the PC ended the session\n"), out)
        self.assertIsNotNone(host.wait_for(r"@ended$", timeout=10), host.seen)

        titles = [line for line in out.splitlines() if line.startswith("ZEPA ")]
        self.assertEqual(titles[0], WAITING)
        self.assertTrue(TITLE.match(titles[-1]), titles)
        decodes = self.assert_clean_decodes(video_log)
        first = re.match(r"decode frame=(\d+) key=1 ", decodes[0])
        self.assertIsNotNone(first, decodes[0])
        self.assertGreater(int(first.group(1)), 1)
        log = read_lines(host_log)
        made = [line for line in log if line.startswith("encoder submit ")]
        self.assertGreater(log[log.index(made[0]):].count("encoder keyframe"), 0)
        # Recovered: the last frames made were shown, and no frame was lost at the end.
        last = int(re.match(r"decode frame=(\d+) ", decodes[-1]).group(1))
        self.assertLessEqual(len(made) - last, 30)
        stats = STATS.findall(out)
        self.assertGreater(int(stats[-1][1]), 0)
        self.assertEqual(len({lost for _, lost in stats[-2:]}), 1, stats)

        rates = RATE.findall(out)
        self.assertEqual([mbps for mbps, _, _ in rates[:4]], ["7.0", "4.9", "3.4", "3.0"], out)
        self.assertGreater(int(rates[0][1]), 0)
        self.assertNotIn(None, rate_steps([mbps for mbps, _, _ in rates], 10000, 3000), out)
        # The host's encoder followed the wishes down to the floor.
        self.assertIn("encoder bitrate 3000000", log)

    def test_parity_repairs_what_is_lost(self):
        host, _, video_log, words = self.session({"ZEPA_FEC": "1"})
        code, out, err, _ = play(self.folder(), host.port, *words, "--exit-after", "6",
                                 env={"ZEPA_SIM_VIDEO_LOG": video_log, "ZEPA_DROP": "2:0:100"})
        self.assertEqual((code, err), (0, ""), out)
        titles = TITLE.findall(out)
        self.assertTrue(titles, out)
        self.assertGreater(int(titles[-1][1]), 0, titles)
        self.assertGreater(len(self.assert_clean_decodes(video_log)), 60)

    def test_wishes_goodbyes_and_the_host_gone(self):
        # A player that steers the bitrate sends its wish; every player says goodbye three times.
        host, _, _, words = self.session()
        proxy = Proxy(host.port)
        self.addCleanup(proxy.close)
        code, out, err, _ = play(self.folder(), proxy.port, *words, "--exit-after", "2")
        self.assertEqual((code, err), (0, ""), out)
        time.sleep(0.2)
        self.assertGreater(proxy.kinds[KIND_BITRATE], 0)
        self.assertEqual(proxy.kinds[KIND_BYE], 3)

        # Killed: silence for more than 6 s ends the player; a fixed bitrate sends no wishes.
        host, _, _, words = self.session()
        proxy = Proxy(host.port)
        self.addCleanup(proxy.close)
        player = Player(self.folder(), proxy.port, *words, "--fixed-bitrate", "--exit-after", "60")
        self.addCleanup(player.stop)
        self.assertIsNotNone(player.wait_for(r"@stats "), player.output.seen)
        host.process.kill()
        killed = time.monotonic()
        host.stop()
        byes_before = proxy.kinds[KIND_BYE]
        code, out, err, ended = player.finish(timeout=20)
        self.assertEqual((code, err), (0, "ZEPA: lost connection to the PC\n"), out)
        self.assertTrue(5.5 <= ended - killed <= 9.5, ended - killed)
        time.sleep(0.2)
        self.assertEqual((byes_before, proxy.kinds[KIND_BYE]), (0, 3))
        self.assertGreater(proxy.kinds[KIND_PING], 0)
        self.assertEqual(proxy.kinds[KIND_BITRATE], 0)
        self.assertNotIn("@rate", out)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
