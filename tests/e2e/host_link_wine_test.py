#!/usr/bin/env python3
"""The Windows host's internet link under Wine, inside a network namespace of its own with a
private prefix whose wineserver starts inside it: our fake of the tunnel program found along
PATH as cloudflared.exe, started with its arguments, read, killed and waited for; the bridge's
landing page; the name wait's query at the test resolver; the bridge port taken by a second host;
Registers at the test relay. The
fake is a Windows program on purpose: a Unix script named cloudflared.exe would write its
standard error past the pipe and survive TerminateProcess under Wine.

Usage: host_link_wine_test.py ZEPA_EXE FAKE_TUNNEL_EXE EMULATOR...; skipped without namespaces."""
import os
import shutil
import socket
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import host_driver  # noqa: E402
import netns  # noqa: E402
from host_driver import free_port, home_text  # noqa: E402
from test_dns import Dns  # noqa: E402
from test_relay import REGISTER, Relay  # noqa: E402
from wine_prefix import PrivateDesktop  # noqa: E402

PROGRAM, FAKE, EMULATOR = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3:]
ADDRESS = "https://calm-lake-7.trycloudflare.com"


def running_fakes(folder):
    """Processes whose command line names the fake in `folder`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                line = f.read().decode("utf-8", "replace")
        except OSError:
            continue
        if "cloudflared.exe" in line and os.path.basename(folder) in line:
            found.append(pid)
    return found


class WineLink(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory(dir=os.path.dirname(os.path.abspath(
            os.environ.get("WINEPREFIX", "/tmp/zepa-wine-prefix"))))
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        desktop = PrivateDesktop(self.folder, EMULATOR)
        self.addCleanup(desktop.stop)
        self.bin = os.path.join(self.folder, "bin")
        os.makedirs(self.bin)
        shutil.copy(FAKE, os.path.join(self.bin, "cloudflared.exe"))
        self.record = os.path.join(self.folder, "record.txt")
        script = os.path.join(self.folder, "script.txt")
        with open(script, "w") as f:
            f.write(f"INF location=lhr01\nINF |  {ADDRESS}  |\n")
        self.dns = Dns(["a"]).start()
        self.addCleanup(self.dns.stop)
        keep = ("WINEPREFIX", "WINEDEBUG", "DISPLAY")
        self.env = {name: desktop.env[name] for name in keep}
        self.env.update(WINEPATH=home_text(self.bin), ZEPA_FAKE_TUNNEL_SCRIPT=home_text(script),
                        ZEPA_FAKE_TUNNEL_RECORD=home_text(self.record), ZEPA_RESOLVER="%s:%d" % self.dns.address)
        host_driver.configure(PROGRAM, EMULATOR)

    def host(self, relay_text):
        home = tempfile.mkdtemp(dir=self.folder)
        with open(os.path.join(home, "settings.txt"), "w") as f:
            f.write(f"name=E2E-PC\nrelay_server={relay_text}\ncloud_server=127.0.0.1:9\n")
        host = host_driver.Host(home, free_port(), self.env)
        self.addCleanup(host.stop)
        host.banner()
        host.command("link on")
        return host

    def test_the_tunnel_program_is_found_started_read_and_stopped(self):
        host = self.host("")
        found = host.wait_for(r"@link (url|error)=(.*)$", timeout=90)
        self.assertIsNotNone(found, host.seen)
        self.assertRegex(found.group(2), "^" + ADDRESS.replace(".", r"\.") + r"/#k=[A-Za-z0-9_-]{22}$")
        self.assertIn("@link edge=lhr01\n", host.seen)
        # One query, answered at once: the name wait asked the resolver through Winsock.
        queries = self.dns.logged()
        self.assertEqual(len(queries), 1, queries)
        name = b"".join(bytes([len(label)]) + label for label in ADDRESS[8:].encode().split(b"."))
        self.assertEqual(queries[0][1][2:], b"\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00" + name + b"\x00\x00\x01\x00\x01")
        with open(self.record) as f:
            record = f.read().splitlines()
        self.assertEqual([line for line in record if line.startswith("arg ")],
                         ["arg tunnel", "arg --no-autoupdate", "arg --url", "arg http://127.0.0.1:47812"])

        with socket.create_connection(("127.0.0.1", 47812), timeout=5) as page:
            page.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertTrue(page.recv(64).startswith(b"HTTP/1.1 200"))

        second = self.host("")
        self.assertIsNotNone(second.wait_for(r"@link error=port 47812 is in use$", timeout=30), second.seen)

        self.assertTrue(running_fakes(self.folder))
        host.command("link off")
        self.assertIsNotNone(host.wait_for(r"@link state=off$", timeout=10), host.seen)
        self.assertEqual(running_fakes(self.folder), [])

    def test_registers_reach_the_relay(self):
        relay = Relay().start()
        self.addCleanup(relay.stop)
        host = self.host("%s:%d" % relay.address)
        found = host.wait_for(r"@link url=(ZEPA-\S+)$", timeout=30)
        self.assertIsNotNone(found, host.seen)
        self.assertTrue(relay.received(REGISTER))


if __name__ == "__main__":
    netns.enter_or_skip()
    unittest.main(argv=sys.argv[:1], verbosity=2)
