#!/usr/bin/python3
"""The updater's apply (zepa_update_peer) through the real cloud client against the release
store of tools/cloud_server.py on loopback: the files beside the program afterwards, the
message and state, and a marker from the restarted copy. Under Wine a few cases only.

Usage: update_test.py PEER HELPER [EMULATOR...]
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import cloud_test  # noqa: E402

PEER, HELPER, EMULATOR = None, None, []
SEED = hashlib.sha256(b"update e2e").hexdigest()
KEY = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(SEED)).public_key().public_bytes(
    serialization.Encoding.Raw, serialization.PublicFormat.Raw).hex()
LABEL = "ZEPA-e2e-rel01"
WINE_CASES = ["test_success_swaps_and_restarts", "test_refused_manifest_changes_nothing"]


def windows(path):
    return "Z:" + path.replace("/", "\\") if EMULATOR else path


class Update(unittest.TestCase):
    def setUp(self):
        if EMULATOR and self._testMethodName not in WINE_CASES:
            self.skipTest("native only: each Wine start costs seconds")
        self.dir = tempfile.mkdtemp(prefix="zepa-update-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        with open(HELPER, "rb") as f:
            self.old = f.read()
        self.new = self.old + b"\0" * 70001  # two chunks and a bit; still runs as the helper
        self.program = os.path.join(self.dir, "zepa.exe")
        with open(self.program, "wb") as f:
            f.write(self.old)
        os.chmod(self.program, 0o755)

    def serve(self, release):
        path = os.path.join(self.dir, "release.bin")
        with open(path, "wb") as f:
            f.write(release)
        server = cloud_test.Server("--release", path, "--release-seed", SEED, "--release-label", LABEL, "--chunk", "35000")
        self.addCleanup(server.stop)
        home = os.path.join(self.dir, "home")
        os.makedirs(home, exist_ok=True)
        with open(os.path.join(home, "settings.txt"), "w") as f:
            f.write(f"relay_server=127.0.0.1:9\ncloud_server=127.0.0.1:{server.port}\ncloud_key={server.key}\n")
        self.home = home
        return server

    def apply(self):
        env = dict(os.environ, ZEPA_HOME=windows(self.home))
        env.pop("ZEPA_HANDOVER", None)
        done = subprocess.run(EMULATOR + [PEER, windows(self.program), KEY, LABEL], capture_output=True, env=env,
                              timeout=60)
        return done.returncode, done.stdout.decode().replace("\r\n", "\n")

    def file(self, name):
        path = os.path.join(self.dir, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def test_success_swaps_and_restarts(self):
        self.serve(self.new)
        code, out = self.apply()
        self.assertEqual((code, out), (0, "before restart\n"))
        self.assertEqual(self.file("zepa.exe"), self.new)
        self.assertEqual(self.file("zepa.old.exe"), self.old)
        self.assertIsNone(self.file("zepa.download"))
        deadline = time.monotonic() + 20
        while self.file("handover") is None and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.file("handover"), b"started")

    def test_refused_manifest_changes_nothing(self):
        server = self.serve(self.new)
        server.control("update refuse")
        self.assertEqual(self.apply(), (1, "error no release\nstate error:no release 0.00\n"))
        self.assertEqual(sorted(os.listdir(self.dir)), ["home", "release.bin", "zepa.exe"])

    def test_failures_leave_the_files_the_table_says(self):
        cases = [  # mode, message, download left
            ("upper", "the download does not match the signed release", False),
            ("extra", "the download does not match the signed release", False),
            ("empty", "the download stopped early", True),
            ("nottext", "bad download", True),
            ("badb64", "bad download", True),
        ]
        server = self.serve(self.new)
        for mode, message, left in cases:
            with self.subTest(mode):
                server.control("update " + mode)
                self.assertEqual(self.apply(), (1, f"error {message}\nstate error:{message} 0.00\n"))
                self.assertEqual(self.file("zepa.exe"), self.old)
                self.assertIsNone(self.file("zepa.old.exe"))
                self.assertEqual(self.file("zepa.download") is not None, left)
                if left:
                    os.remove(os.path.join(self.dir, "zepa.download"))

    def test_an_empty_release_downloads_but_cannot_start_so_the_old_program_returns(self):
        self.serve(b"")
        code, out = self.apply()
        self.assertEqual(code, 1)
        self.assertTrue(out.startswith("before restart\nerror "), out)
        self.assertNotIn("error none", out)
        self.assertEqual(self.file("zepa.exe"), self.old)
        self.assertEqual(self.file("zepa.old.exe"), None)


if __name__ == "__main__":
    PEER, HELPER = sys.argv.pop(1), sys.argv.pop(1)
    EMULATOR = sys.argv[1:]
    del sys.argv[1:]
    unittest.main()
