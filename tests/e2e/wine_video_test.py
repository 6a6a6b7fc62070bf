#!/usr/bin/env python3
"""The Windows build's video path under Wine, which has no desktop duplication, no video
device and no hardware encoder: the diagnostics report exactly that, and a host whose guest
starts a stream ends it at once with the open-capture failure.

wine_video_test.py PROGRAM EMULATOR..."""
import re
import subprocess
import sys
import time
import unittest

import host_driver
from host_driver import HostCase

PROGRAM = sys.argv[1]
EMULATOR = sys.argv[2:]
host_driver.configure(PROGRAM, EMULATOR)
NONE = "(no hardware encoder found for this codec)"


def run(word):
    started = time.monotonic()
    done = subprocess.run(EMULATOR + [PROGRAM, word], capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
    return done, time.monotonic() - started


class Diagnostics(unittest.TestCase):
    def test_codecs_finds_no_encoder_and_no_video_device(self):
        done, seconds = run("codecs")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.decode(), "encoder H.264: none %s\nencoder HEVC: none %s\n" % (NONE, NONE))
        self.assertLess(seconds, 30)

    def test_444_cannot_make_ayuv_and_finds_no_encoder_for_rgb(self):
        done, seconds = run("test444")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.decode().splitlines(),
                         ["--- input AYUV", "cannot make a AYUV texture", "--- input RGB",
                          "profile 6: refused %s" % NONE, "profile 1: refused %s" % NONE])
        self.assertLess(seconds, 30)


class Stream(HostCase):
    def test_a_guest_sees_the_stream_stop_at_the_capture(self):
        self.start()
        self.paired_player(21001, "Viewer")
        # Other tests share the prefix's clipboard, so a "@clip" line may come first.
        self.host.expect(re.escape("[host] Viewer (127.0.0.1) left (the stream stopped)\n"), timeout=30)
        self.host.process.kill()
        self.host.process.wait(timeout=10)
        self.host.error_reader.join(timeout=10)
        errors = self.host.errors
        stopped = [line for line in errors if line.startswith("[stream] stopped: ")]
        self.assertEqual(len(stopped), 1, errors)
        self.assertRegex(stopped[0], r"^\[stream\] stopped: open capture: .*Not implemented.*0x80004001")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
