#!/usr/bin/env python3
"""The real player against the real host, both on loopback with homes of their own: PIN
pairing, stored keys, the host's clamps, the owner's decision, the same-PC case and the
orderly goodbye, and a running receive thread. Skipped while the program has no host yet."""
import os
import queue
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROGRAM = sys.argv[1]


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def environment(home, port, extra=None):
    env = dict(os.environ, ZEPA_HOME=home, ZEPA_PORT=str(port), ZEPA_SIM_SCREEN="1920x1080", ZEPA_SIM_HZ="60",
               ZEPA_SIM_SCREENS="320x180@0,0")
    env.pop("COMPUTERNAME", None)
    env.update(extra or {})
    return env


class Host:
    def __init__(self, home, port, env=None):
        self.process = subprocess.Popen([PROGRAM, "host"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=environment(home, port, env))
        self.lines = queue.Queue()
        self.seen = []
        self.errors = []  # standard error, line by line
        threading.Thread(target=self.read, daemon=True).start()
        self.error_reader = threading.Thread(target=lambda: self.errors.extend(
            raw.decode() for raw in self.process.stderr), daemon=True)
        self.error_reader.start()

    def read(self):
        for raw in self.process.stdout:
            self.lines.put(raw.decode().rstrip("\n"))

    def wait_for(self, pattern, timeout=15):
        deadline = time.monotonic() + timeout
        for line in self.seen:
            if re.match(pattern, line):
                return re.match(pattern, line)
        while time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=0.1)
            except queue.Empty:
                if self.process.poll() is not None:
                    break
                continue
            self.seen.append(line)
            match = re.match(pattern, line)
            if match:
                return match
        return None

    def command(self, line):
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.error_reader.join()
        self.process.stdout.close()
        self.process.stderr.close()
        self.process.stdin.close()


def play(home, port, *words, stdin=b"", timeout=60, env=None):
    started = time.monotonic()
    done = subprocess.run([PROGRAM, "play", f"127.0.0.1:{port}", *words], input=stdin, capture_output=True,
                          timeout=timeout, env=environment(home, port, env))
    return done.returncode, done.stdout.decode(), done.stderr.decode(), time.monotonic() - started


class WithRealHost(unittest.TestCase):
    def setUp(self):
        self.host_home = self.folder()
        self.home = self.folder()
        self.port = free_port()
        self.host = Host(self.host_home, self.port)
        self.addCleanup(self.host.stop)
        started = self.host.wait_for(r"@host name=.* ip=\S* pin=(\d{6})$")
        if started is None and self.host.process.poll() is not None:
            self.host.error_reader.join()
            if "not available in this version" in "".join(self.host.errors):
                self.skipTest("this build has no host yet")
        self.assertIsNotNone(started, self.host.seen)
        self.pin = started.group(1)

    def folder(self):
        folder = tempfile.TemporaryDirectory(prefix="zepa-e2e-")
        self.addCleanup(folder.cleanup)
        return folder.name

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
