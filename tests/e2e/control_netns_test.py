#!/usr/bin/env python3
"""The control process where it owns the whole loopback: inside a network namespace of its
own, the default interface port is free to take and a discovery's broadcast cannot leave.
Skipped where namespaces cannot be made."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns  # noqa: E402
from interface import Home, document, free_port  # noqa: E402

PROGRAM = os.path.abspath(sys.argv[1])
DEFAULT_PORT = 47811


class Serve:
    def __init__(self, home, **env):
        self.process = subprocess.Popen([PROGRAM, "serve"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, env=dict(home.env, **env))
        self.line = self.process.stdout.readline().decode()

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


class ControlInItsOwnNetwork(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.addCleanup(self.home.cleanup)

    def test_an_unusable_port_variable_gives_the_default_port(self):
        for value in ("70000", "abc"):
            with self.subTest(value=value):
                serve = Serve(self.home, ZEPA_UI_PORT=value)
                try:
                    self.assertEqual(serve.line, f"ZEPA interface: http://127.0.0.1:{DEFAULT_PORT}/\n")
                    self.assertIn("settings", document(DEFAULT_PORT, "GET /api/state"))
                finally:
                    serve.stop()

    def test_discover_lists_the_hosts_that_answer(self):
        from zepa_peer import Peer
        peer = Peer(name="Den <PC>", bind=("0.0.0.0", 0))
        self.addCleanup(peer.close)
        port = free_port()
        serve = Serve(self.home, ZEPA_UI_PORT=str(port), ZEPA_PORT=str(peer.port))
        self.addCleanup(serve.stop)
        self.assertEqual(document(port, "GET /api/state")["hosts"], [])
        hosts = document(port, "POST /api/discover")["hosts"]
        self.assertEqual(hosts, [{"addr": f"127.0.0.1:{peer.port}", "name": "Den <PC>"}])
        self.assertEqual(peer.discovers, 1)


if __name__ == "__main__":
    netns.enter_or_skip()
    unittest.main(argv=sys.argv[:1], verbosity=2)
