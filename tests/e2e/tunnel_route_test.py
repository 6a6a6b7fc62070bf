#!/usr/bin/env python3
"""The player's tunnel route, inside a network namespace of its own: tools/tunnel_proxy.js
stands for the quick tunnel (https with a test CA, each WebSocket carried as datagrams from
127.0.0.2 to a native host's session port). The owner's device is admitted by the cloud key;
an untrusted CA, a wrong name, a leaf with an unknown issuer and a server that never speaks TLS
each end the route after 45 s. Skipped where namespaces cannot be made.

Usage: tunnel_route_test.py ZEPA                          (the native player)
       tunnel_route_test.py ZEPA_EXE NATIVE_ZEPA EMULATOR  (the Windows player under Wine; only
       the admitted route, with the root in a private prefix whose wineserver starts inside)"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import netns  # noqa: E402
import sessions  # noqa: E402
import test_ca  # noqa: E402
from host_driver import free_port  # noqa: E402
from lines import Lines  # noqa: E402
from test_relay import Relay  # noqa: E402

ROOM = "00112233445566778899aabbccddeeff"
SECRET = "5a" * 32
TOOLS = os.path.join(HERE, "..", "..", "tools")
WINE = len(sys.argv) > 2
PROGRAM = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else None
NATIVE = sys.argv[2] if WINE else PROGRAM
EMULATOR = sys.argv[3:]
UNREACHABLE = re.compile(r"^ZEPA: cannot reach the link \((.+)\)\. It may have expired\.\n$")


class Tunnel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="zepa-tunnel-")
        cls.root = test_ca.Authority(cls.folder)
        cls.stranger = test_ca.Authority(cls.folder, "Stranger Root")

    def setUp(self):
        self.relay = Relay().start()
        self.addCleanup(self.relay.stop)
        self.relay_text = "%s:%d" % self.relay.address
        self.env = dict(os.environ, SSL_CERT_FILE=self.root.pem)
        if WINE:
            self.wine_setup()

    def wine_setup(self):
        from wine_prefix import PrivateDesktop
        shared = os.environ.get("WINEPREFIX", "/tmp/zepa-wine-prefix")
        folder = tempfile.mkdtemp(dir=os.path.dirname(os.path.abspath(shared)))
        self.addCleanup(shutil.rmtree, folder, True)
        desktop = PrivateDesktop(folder, EMULATOR)
        self.addCleanup(desktop.stop)
        self.env = desktop.env
        registry = os.path.join(folder, "root.reg")
        self.root.wine_registry_file(registry)
        subprocess.run(EMULATOR + ["reg", "import", registry], env=self.env, check=True, capture_output=True,
                       timeout=120)

    def home(self):
        home = tempfile.mkdtemp(dir=self.folder)
        with open(os.path.join(home, "settings.txt"), "w") as f:
            f.write(f"name=E2E-PC\nrelay_server={self.relay_text}\ncloud_server=127.0.0.1:9\n")
        return home

    def proxy(self, *words):
        process = subprocess.Popen(["node", os.path.join(TOOLS, "tunnel_proxy.js"), *words],
                                   env=dict(os.environ, NODE_PATH=os.path.join(TOOLS, "node_modules")),
                                   stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (process.kill(), process.wait(), process.stdout.close()))
        line = process.stdout.readline()
        self.assertTrue(line.startswith("listening "), line)
        return int(line.split()[1])

    def tls_proxy(self, authority, label, names, udp_port, **options):
        chain, key = authority.leaf(label, names, **options)
        return self.proxy("--cert", chain, "--key", key, "--udp", str(udp_port))

    def host(self):
        sessions.program = lambda: NATIVE
        host = sessions.Host(self.home(), free_port())
        self.addCleanup(host.stop)
        self.assertIsNotNone(host.wait_for(r"@host name="), host.seen)
        host.command(f"cloud {ROOM} {SECRET} 1 {self.relay_text} alice")
        self.assertIsNotNone(host.wait_for(r"\[host\] alice \(your account\) is connecting through the relay$"))
        return host

    def play(self, port, *words, env=None):
        home = self.home()
        environment = dict(self.env, ZEPA_HOME=("Z:" + home.replace("/", "\\")) if WINE else home, **(env or {}))
        environment.pop("ZEPA_PORT", None)
        environment.pop("ZEPA_DEBUG", None) if not env or "ZEPA_DEBUG" not in env else None
        return subprocess.Popen(EMULATOR + [PROGRAM, "play", f"https://localhost:{port}/#c={SECRET}", "--no-prompt",
                                            *words],
                                env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def test_the_owners_device_is_admitted_through_the_tunnel(self):
        host = self.host()
        port = self.tls_proxy(self.root, "tunnel", ["localhost"], host.port)
        player = self.play(port, "--exit-after", "3")
        out, err = player.communicate(timeout=120)
        out = out.decode("utf-8", "replace").replace("\r\n", "\n")
        lines = out.splitlines()
        self.assertEqual(lines[:3], ["@linking", f"Connecting through Cloudflare (localhost:{port})...",
                                     "@route cloudflare"], (out, err))
        self.assertTrue(any(line.startswith("@connected ") for line in lines), (out, err))
        self.assertIsNotNone(host.wait_for(r"@guest token=\d+ ip=127\.0\.0\.2 .* name=alice \(you\)$"), host.seen)

    @unittest.skipIf(WINE, "the refusals are checked natively; under Wine by the TLS client's own test")
    def test_refused_certificates_and_a_silent_server_end_the_route_after_45_seconds(self):
        target = free_port()
        cases = {
            "untrusted CA": self.tls_proxy(self.stranger, "stranger", ["localhost"], target),
            "wrong name": self.tls_proxy(self.root, "wrong", ["wrong.example"], target),
            "unknown issuer": self.tls_proxy(self.root, "hidden", ["localhost"], target, via_hidden_intermediate=True),
            "silent": self.proxy("--silent", "1"),
        }
        started = time.monotonic()
        players = {label: self.play(port, env={"ZEPA_DEBUG": ""} if label == "untrusted CA" else None)
                   for label, port in cases.items()}
        results = {}

        def finish(label, process):
            out, err = process.communicate(timeout=90)
            results[label] = (process.returncode, out.decode(), err.decode(), time.monotonic() - started)
        threads = [threading.Thread(target=finish, args=item) for item in players.items()]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for label, (code, out, err, took) in results.items():
            with self.subTest(label):
                self.assertEqual(code, 1, (out, err))
                self.assertRegex(err, UNREACHABLE)
                self.assertGreater(took, 45)
                self.assertLess(took, 47.5)
                retries = [line for line in out.splitlines() if line.startswith("[link] retrying: ")]
                if label == "untrusted CA":
                    # About one try every 800 ms, each refused at once.
                    self.assertGreater(len(retries), 45, out)
                    self.assertTrue(all(line == retries[0] for line in retries), retries[:2])
                else:
                    self.assertEqual(retries, [], out)


if __name__ == "__main__":
    if not os.path.exists(NATIVE or ""):
        print(f"no native program at {NATIVE}: skipped")
        sys.exit(0)
    netns.enter_or_skip()
    unittest.main(argv=sys.argv[:1], verbosity=2)
