#!/usr/bin/python3
"""`zepa publish` as a process against tools/cloud_server.py on loopback: the requests as the
server receives them (the upload rebuilt from its chunks), the console text and exit code.
Natively the published program is a small script that prints its version, padded to size;
under Wine it is the helper program (zepa_update_helper), and only a whole upload is checked.

Usage: publish_test.py ZEPA [HELPER EMULATOR...]
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import cloud_test  # noqa: E402

PROGRAM, HELPER, EMULATOR = None, None, []
with open(os.path.join(HERE, "..", "..", "src", "update", "release.hpp")) as header:
    RELEASE_KEY = re.search(r'RELEASE_KEY = "([0-9a-f]{64})"', header.read()).group(1)
PROMPT = 'Code from "ZEPA Publish" in your authenticator: '


def windows(path):
    return "Z:" + path.replace("/", "\\") if EMULATOR else path


class Publish(unittest.TestCase):
    def setUp(self):
        if EMULATOR and self._testMethodName != "test_wine_sends_the_helper_whole":
            self.skipTest("native only: each Wine start costs seconds")
        self.home = tempfile.mkdtemp(prefix="zepa-publish-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.server = cloud_test.Server("--publish-public", RELEASE_KEY, "--uploads", self.home)
        self.addCleanup(self.server.stop)
        self.settings(f"cloud_server=127.0.0.1:{self.server.port}\ncloud_key={self.server.key}\n")
        self.release = os.path.join(self.home, "release.exe")
        self.write_release(300001)

    def settings(self, cloud):
        with open(os.path.join(self.home, "settings.txt"), "w") as f:
            f.write("relay_server=127.0.0.1:9\n" + cloud)

    def write_release(self, size):
        script = b"#!/bin/sh\necho 0.7.4\nexit 0\n"
        with open(self.release, "wb") as f:
            f.write(script + b"#" * (size - len(script) - 1) + b"\n")
        os.chmod(self.release, 0o755)

    def publish(self, *words, typed=b""):
        env = dict(os.environ, ZEPA_HOME=windows(self.home))
        done = subprocess.run(EMULATOR + [PROGRAM, "publish", windows(self.release), *words], input=typed,
                              capture_output=True, env=env, timeout=60)
        return done.returncode, done.stdout.decode(), done.stderr.decode()

    def requests(self, op):
        time.sleep(0.1)
        found = []
        while True:
            try:
                found.append(json.loads(self.server.frame(op, timeout=0.5)))
            except AssertionError:
                return found

    def test_sends_the_file_in_three_chunks_with_integer_progress(self):
        code, out, err = self.publish("0.7.4", typed=b"123 456\n")
        with open(self.release, "rb") as f:
            data = f.read()
        digest = hashlib.sha256(data).hexdigest()
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out, PROMPT + "\rsending 49%\rsending 99%\rsending 100%\n"
                         f"published ZEPA 0.7.4 (300001 bytes, sha256 {digest}); every ZEPA will update within a few hours\n")
        begin = self.requests("publish_begin")
        self.assertEqual([{k: b[k] for k in ("code", "version", "size", "sha256")} for b in begin],
                         [{"code": "123456", "version": "0.7.4", "size": 300001, "sha256": digest}])
        chunks = self.requests("publish_chunk")
        self.assertEqual([c["offset"] for c in chunks], [0, 150000, 300000])
        self.assertEqual(len(chunks[0]["data"]), 200000)
        self.assertEqual([e["upload"] for e in self.requests("publish_end")], ["u1"])
        self.assertEqual(self.server.out.expect(r"^published "), f"published u1 0.7.4 300001 {digest}")
        with open(os.path.join(self.home, "u1"), "rb") as f:
            self.assertEqual(f.read(), data)

    def test_wine_sends_the_helper_whole(self):
        if not EMULATOR:
            self.skipTest("the helper is a Windows program")
        shutil.copyfile(HELPER, self.release)
        with open(self.release, "rb") as f:
            data = f.read()
        digest = hashlib.sha256(data).hexdigest()
        code, out, err = self.publish("0.7.4", "123 456")
        self.assertEqual((code, err), (0, ""))
        self.assertTrue(out.endswith("\rsending 100%\n"
                                     f"published ZEPA 0.7.4 ({len(data)} bytes, sha256 {digest}); every ZEPA will "
                                     "update within a few hours\n"), out[-300:])
        self.assertEqual(self.server.out.expect(r"^published ", 30), f"published u1 0.7.4 {len(data)} {digest}")
        with open(os.path.join(self.home, "u1"), "rb") as f:
            self.assertEqual(f.read(), data)

    def test_a_code_given_as_argument_keeps_its_blank(self):
        self.write_release(100)
        code, out, _ = self.publish("0.7.4", " 123 456 ")
        self.assertEqual(code, 0)
        self.assertFalse(out.startswith(PROMPT))
        self.assertEqual([b["code"] for b in self.requests("publish_begin")], ["123 456"])

    def test_refusals(self):
        self.write_release(100)
        self.server.control("reply publish_begin " + json.dumps({"public": RELEASE_KEY.upper(), "upload": "u1"}))
        self.assertEqual(self.publish("0.7.4", "1"), (
            1, "", "ZEPA: the server's publish key is not the one built into ZEPA (was publishing set up again?)\n"))
        self.assertEqual(self.requests("publish_chunk"), [])
        self.assertEqual(self.publish("0.7.5", "1"), (1, "", f"ZEPA: {self.release} is version 0.7.4, not 0.7.5\n"))

    def test_without_cloud_settings_nothing_is_contacted(self):
        self.settings("cloud_server=\ncloud_key=\n")
        self.assertEqual(self.publish("0.7.4", "1"), (1, "", "ZEPA: set cloud_server and cloud_key in the settings first\n"))
        with self.assertRaises(AssertionError):
            self.server.out.expect(r"^conn ", timeout=1)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    if len(sys.argv) > 1:
        HELPER, EMULATOR = sys.argv[1], sys.argv[2:]
        del sys.argv[1:]
    unittest.main()
