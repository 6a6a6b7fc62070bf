#!/usr/bin/env python3
"""The real player against the real host, both on loopback with homes of their own: PIN
pairing, stored keys, the host's clamps, the owner's decision, the same-PC case and the
orderly goodbye, and a running receive thread. Skipped while the program has no host yet."""
import os
import subprocess
import sys
import threading
import time
import unittest

from sessions import Case, environment, play, program

PROGRAM = program()


class WithRealHost(Case):
    def setUp(self):
        self.host, self.pin = self.start_host()
        self.host_home, self.port = self.host.home, self.host.port
        self.home = self.folder()

    def hosts_file(self):
        path = os.path.join(self.home, "hosts.txt")
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as file:
            return file.read()

    def test_pin_pairing_stored_key_clamps_and_goodbye(self):
        code, out, err, _ = play(self.home, self.port, "--no-prompt")
        self.assertEqual((code, out, err), (1, "@needpin\n", "ZEPA: the PC asked for its PIN\n"))
        wrong = "100000" if self.pin != "100000" else "100001"
        code, out, err, _ = play(self.home, self.port, "--no-prompt", "--pin", wrong)
        self.assertEqual((code, out, err), (1, "@needpin\n", "ZEPA: wrong PIN\n"))
        self.assertIsNone(self.hosts_file())

        code, out, err, took = play(self.home, self.port, "--no-prompt", "--pin", self.pin, "--exit-after", "4",
                                    "--h264", "--res", "8000x100", "--fps", "100")
        self.assertEqual((code, err), (0, ""))
        self.assertIn("Connected (encrypted): 4096x122 @ 100 fps, 20 Mbps\n@connected w=4096 h=122 fps=100 mbps=20\n",
                      out)
        self.assertGreater(took, 3.9)
        self.assertIsNotNone(self.host.wait_for(r"@left token=\d+$", timeout=5))
        with open(os.path.join(self.host_home, "host_id.txt"), encoding="utf-8") as file:
            host_id = file.read().strip()
        self.assertRegex(self.hosts_file(), rf"^{host_id} [0-9a-f]{{64}}\n$")

        # The stored key suffices, and the stream reaches the decoder: statistics every second.
        code, out, err, _ = play(self.home, self.port, "--no-prompt", "--exit-after", "3")
        self.assertEqual((code, err), (0, ""))
        self.assertIn("@connected", out)
        self.assertRegex(out, r"\n@stats fps=[1-9]\d* .* lost=\d+ codec=(H\.264|HEVC)\n")

    def test_same_pc(self):
        code, out, err, _ = play(self.host_home, self.port, "--no-prompt")
        self.assertEqual((code, out, err), (1, "@samepc\n", "ZEPA: that is this PC: play on it from another device\n"))

    def test_second_player_waits_for_the_owner(self):
        first = subprocess.Popen([PROGRAM, "play", f"127.0.0.1:{self.port}", "--no-prompt", "--pin", self.pin,
                                  "--exit-after", "20"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 env=environment(self.home, self.port))
        self.addCleanup(lambda: (first.kill(), first.wait(), first.stdout.close(), first.stderr.close()))
        self.assertIsNotNone(self.host.wait_for(r"@guest token="))
        for decision, code_expected in (("deny", 1), ("accept", 0)):
            with self.subTest(decision=decision):
                home = self.folder()
                self.host.seen.clear()
                second = threading.Thread(target=lambda: setattr(self, "result", play(
                    home, self.port, "--no-prompt", "--pin", self.pin, "--exit-after", "1")))
                second.start()
                # The second device pairs first; its pairing is proven by its next Hello, which
                # then waits for the owner.
                request = self.host.wait_for(r"@request token=(\d+) ")
                self.assertIsNotNone(request, self.host.seen)
                time.sleep(1)
                self.host.command(f"{decision} {request.group(1)}")
                second.join()
                code, out, err, _ = self.result
                self.assertEqual(code, code_expected, err)
                self.assertEqual(out.count("@waiting\n"), 1)
                if decision == "deny":
                    self.assertEqual(err, "ZEPA: the PC owner declined\n")
                else:
                    self.assertIn("@connected", out)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
