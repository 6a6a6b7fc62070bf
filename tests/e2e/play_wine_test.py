#!/usr/bin/env python3
"""The Windows player under Wine against the native host on loopback: asked for full colour on
a PC without an HEVC decoder it settles for normal colour, and without a video device it ends
its session in order with one line about the decoder.

Usage: play_wine_test.py ZEPA_EXE NATIVE_ZEPA EMULATOR...; skipped without the native program."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import sessions  # noqa: E402
from host_driver import free_port  # noqa: E402

PROGRAM, NATIVE, EMULATOR = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3:]
NO_SERVERS = "relay_server=127.0.0.1:9\ncloud_server=127.0.0.1:9\n"


class WinePlayerAgainstNativeHost(sessions.Case):
    def test_full_colour_falls_back_and_a_missing_video_device_ends_the_session_in_order(self):
        sessions.program = lambda: NATIVE
        host, pin = self.start_host()
        home = self.folder()
        with open(os.path.join(home, "settings.txt"), "w") as f:
            f.write(NO_SERVERS)
        env = dict(os.environ, ZEPA_HOME="Z:" + home.replace("/", "\\"))
        env.pop("COMPUTERNAME", None)
        done = subprocess.run(EMULATOR + [PROGRAM, "play", f"127.0.0.1:{host.port}", "--full-color", "--no-prompt",
                                          "--pin", pin, "--exit-after", "10"],
                              env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        out = done.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        err = done.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
        self.assertEqual(done.returncode, 0, (out, err))
        self.assertIn("This device cannot show full colour 4:4:4; using normal colour.\n", out)
        self.assertIn("@connected ", out)
        lines = err.splitlines()
        self.assertEqual(len(lines), 1, err)
        self.assertTrue(lines[0].startswith("ZEPA: cannot start the hardware decoder: "), err)
        self.assertIn("0x80004002", lines[0])
        # The player's Byes reach the host, which lets the guest go at once.
        self.assertIsNotNone(host.wait_for(r"@left token=\d+$", timeout=5), host.seen)


if __name__ == "__main__":
    if not os.path.exists(NATIVE):
        print(f"no native program at {NATIVE}: skipped")
        sys.exit(0)
    unittest.main(argv=sys.argv[:1], verbosity=2)
