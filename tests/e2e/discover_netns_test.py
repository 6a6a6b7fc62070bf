#!/usr/bin/env python3
"""LAN discovery end to end, inside a network namespace of its own that has only the loopback
interface: the player's broadcast never leaves it. Skipped where namespaces cannot be made."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns  # noqa: E402

PROGRAM = sys.argv[1]


def player(home, port, *words, stdin=b""):
    env = dict(os.environ, ZEPA_HOME=home, ZEPA_PORT=str(port), ZEPA_SIM_SCREEN="1920x1080", ZEPA_SIM_HZ="60")
    started = time.monotonic()
    done = subprocess.run([PROGRAM, "play", *words], input=stdin, capture_output=True, timeout=60, env=env)
    return done.returncode, done.stdout.decode(), done.stderr.decode(), time.monotonic() - started


class Discovery(unittest.TestCase):
    def setUp(self):
        from zepa_peer import Peer
        self.Peer = Peer
        folder = tempfile.TemporaryDirectory(prefix="zepa-discover-")
        self.addCleanup(folder.cleanup)
        self.home = folder.name
        self.peers = []

    def tearDown(self):
        for peer in self.peers:
            peer.close()

    def test_nobody_answers(self):
        code, out, err, took = player(self.home, 47999, "--no-prompt")
        self.assertEqual(code, 1)
        self.assertEqual(out, "Searching the network for an ZEPA host...\n")
        self.assertEqual(err, "ZEPA: no ZEPA host found. Start ZEPA on the gaming PC (same network), or pass its IP: "
                              "zepa play 192.168.x.x\n")
        self.assertGreater(took, 1.5)
        self.assertLess(took, 3)

    def test_the_one_host_found_is_used(self):
        peer = self.Peer(name="Den PC", bind=("0.0.0.0", 0))
        self.peers.append(peer)
        code, out, err, _ = player(self.home, peer.port, "--no-prompt", "--pin", "123456", "--exit-after", "1")
        self.assertEqual((code, err), (0, ""))
        self.assertTrue(out.startswith("Searching the network for an ZEPA host...\n"
                                       'Found "Den PC" at 127.0.0.1\n'
                                       "Connected (encrypted): 1280x720 @ 60 fps, 20 Mbps\n"), out)
        self.assertEqual(peer.discovers, 1)  # the loopback probe; the broadcast has no route here

        # The discovered host's stored key is used from the first Hello on.
        peer.hellos.clear()
        code, out, err, _ = player(self.home, peer.port, "--no-prompt", "--exit-after", "1")
        self.assertEqual((code, err), (0, ""))
        self.assertNotEqual(peer.hellos[0][1]["tag"], bytes(16))
        self.assertEqual(peer.pair_requests, 1)

    def test_several_hosts_give_a_choice(self):
        second = self.Peer(host_id=2, name="Attic PC")
        same_id = self.Peer(host_id=1, name="Copy of Den PC")  # a copied folder: dropped
        first = self.Peer(host_id=1, name="Den PC", bind=("0.0.0.0", 0), also_reply=[second, same_id])
        self.peers += [first, second, same_id]
        listing = ("Searching the network for an ZEPA host...\n"
                   "  1) Den PC  (127.0.0.1)\n"
                   "  2) Attic PC  (127.0.0.1)\n"
                   "Which PC? ")
        for typed, chosen in ((b"7\n", second), (b"zero\n", first)):
            with self.subTest(typed=typed):
                chosen.hellos.clear()
                code, out, err, _ = player(self.home, first.port, "--no-prompt", stdin=typed)
                self.assertEqual((code, err), (1, "ZEPA: the PC asked for its PIN\n"))
                self.assertEqual(out, listing + f'Found "{chosen.name}" at 127.0.0.1\n@needpin\n')
                self.assertTrue(chosen.hellos)
        self.assertFalse(same_id.hellos)


if __name__ == "__main__":
    netns.enter_or_skip()
    unittest.main(argv=sys.argv[:1], verbosity=2)
