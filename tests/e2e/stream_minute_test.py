#!/usr/bin/env python3
"""A minute of streaming from the real host to the real player on loopback: every frame the
stand-in encoder made reaches the stand-in decoder byte-exact (it checks each unit's CRC and
reference chain) and in order, and the player's statistics come once a second."""
import os
import re
import sys
import unittest

from sessions import Case, play, read_lines

SECONDS = 60
STATS = re.compile(r"^@stats fps=(\d+) mbps=\d+\.\d latency=(-1\.0|\d+\.\d) decode=\d+\.\d net=\d+\.\d "
                   r"lost=(\d+) codec=(H\.264|HEVC|HEVC 4:4:4)$", re.M)
TITLE = re.compile(r"^ZEPA  320x240 HEVC  \d+ fps  \d+\.\d Mbps  \|  capture-to-screen (\d+\.\d ms|-)  "
                   r"\(decode \d+\.\d ms, network \d+\.\d ms\)  lost (\d+)  repaired (\d+)$", re.M)
# Frames the host may still make between the player's last receive and the host taking in its
# goodbye: well under a second's worth.
TAIL = 30


class Minute(Case):
    def test_every_frame_is_decoded_in_order_with_statistics_each_second(self):
        host_log, video_log = os.path.join(self.folder(), "host.log"), os.path.join(self.folder(), "video.log")
        host, pin = self.start_host({"ZEPA_SIM_LOG": host_log})
        code, out, err, _ = play(self.folder(), host.port, "--no-prompt", "--pin", pin, "--res", "320x240",
                                 "--exit-after", str(SECONDS), timeout=SECONDS + 60,
                                 env={"ZEPA_SIM_VIDEO_LOG": video_log})
        self.assertEqual((code, err), (0, ""), out)
        self.assertIn("\n@connected w=320 h=240 fps=60 mbps=10\n", out)
        self.assertIsNotNone(host.wait_for(r"@ended$", timeout=10), host.seen)

        made = [line for line in read_lines(host_log) if line.startswith("encoder submit ")]
        decoder = read_lines(video_log)
        decoded = [re.fullmatch(r"decode frame=(\d+) key=([01]) bytes=\d+ rect=\S+", line) for line in decoder
                   if line.startswith("decode ")]
        self.assertEqual(decoder[0], "decoder hevc")
        self.assertEqual([line for line in decoder[1:] if not line.startswith("decode ")], [])
        self.assertNotIn(None, decoded)
        frames = [int(match.group(1)) for match in decoded]
        self.assertEqual(frames, list(range(1, len(frames) + 1)))
        # One keyframe: nothing was lost, so no frame was ever asked for again.
        self.assertEqual([frame for frame, match in zip(frames, decoded) if match.group(2) == "1"], [1])
        self.assertLessEqual(len(frames), len(made))
        self.assertLessEqual(len(made) - len(frames), TAIL)

        stats = STATS.findall(out)
        self.assertTrue(SECONDS - 6 <= len(stats) <= SECONDS, len(stats))
        self.assertEqual({lost for _, _, lost, _ in stats}, {"0"})
        self.assertEqual({codec for _, _, _, codec in stats}, {"HEVC"})
        # Pongs come four times a second, so every second after the first has a latency.
        self.assertNotIn("-1.0", {latency for _, latency, _, _ in stats[1:]})
        # The window title is printed with every statistics line.
        self.assertEqual(len(TITLE.findall(out)), len(stats))
        self.assertEqual(out.count("\nZEPA "), len(stats))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
