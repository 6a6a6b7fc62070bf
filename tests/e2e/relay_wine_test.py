#!/usr/bin/env python3
"""The Windows player under Wine takes the relay route to a native host through the test relay,
inside a network namespace of its own. The player's prefix is private and its wineserver starts
inside the namespace: one started outside would make the player's sockets outside it. (A Wine
host's rooms are not tried: Wine 8 sends from a socket bound to 127.0.0.2 with 127.0.0.1.)

Usage: relay_wine_test.py ZEPA_EXE NATIVE_ZEPA EMULATOR...; skipped without namespaces or
without the native program."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import netns  # noqa: E402
import sessions  # noqa: E402
from host_driver import free_port  # noqa: E402
from test_relay import Relay  # noqa: E402
from wine_prefix import PrivateDesktop  # noqa: E402

ROOM = "00112233445566778899aabbccddeeff"
SECRET = "5a" * 32
PROGRAM, NATIVE, EMULATOR = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3:]


def settings(home, relay_text):
    with open(os.path.join(home, "settings.txt"), "w") as f:
        f.write(f"name=E2E-PC\nrelay_server={relay_text}\ncloud_server=127.0.0.1:9\n")


class WinePlayer(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory(dir=os.path.dirname(os.path.abspath(
            os.environ.get("WINEPREFIX", "/tmp/zepa-wine-prefix"))))
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        desktop = PrivateDesktop(self.folder, EMULATOR)
        self.addCleanup(desktop.stop)
        self.env = desktop.env

    def test_the_windows_player_reaches_a_native_host_through_the_relay(self):
        relay = Relay().start()
        self.addCleanup(relay.stop)
        text = "%s:%d" % relay.address
        host_home = os.path.join(self.folder, "host")
        player_home = os.path.join(self.folder, "player")
        for home in (host_home, player_home):
            os.makedirs(home)
            settings(home, text)
        sessions.program = lambda: NATIVE
        host = sessions.Host(host_home, free_port())
        self.addCleanup(host.stop)
        self.assertIsNotNone(host.wait_for(r"@host name="), host.seen)
        host.command(f"cloud {ROOM} {SECRET} 1 {text} alice")
        self.assertIsNotNone(host.wait_for(r"\[host\] alice \(your account\) is connecting through the relay$"))

        env = dict(self.env, ZEPA_HOME="Z:" + player_home.replace("/", "\\"))
        done = subprocess.run(EMULATOR + [PROGRAM, "play", f"zepa://{text}/#c={SECRET}&r={ROOM}", "--no-prompt",
                                          "--exit-after", "3"],
                              env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        out = done.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        lines = out.splitlines()
        self.assertEqual(lines[:3], ["@linking", f"Connecting through the relay server {text}...",
                                     f"@route relay={text}"], (out, done.stderr))
        self.assertTrue(any(line.startswith("@connected ") for line in lines), (out, done.stderr))
        self.assertIsNotNone(host.wait_for(r"@guest token=\d+ ip=127\.0\.0\.2 kbm=1 .* net=1 name=alice \(you\)$"),
                             host.seen)
        self.assertFalse(os.path.exists(os.path.join(player_home, "hosts.txt")))


if __name__ == "__main__":
    if not os.path.exists(NATIVE):
        print(f"no native program at {NATIVE}: skipped")
        sys.exit(0)
    netns.enter_or_skip()
    unittest.main(argv=sys.argv[:1], verbosity=2)
