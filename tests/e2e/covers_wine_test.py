#!/usr/bin/env python3
"""Game covers in the Windows build under Wine: the cover peer runs curl by its full path in
the system folder, where a private prefix holds our fake curl.exe (Wine has none), which logs
its path and arguments and fetches the address's path from a local HTTP image server; the
pictures are real (ffmpeg's JPEG, a PNG made here) and decoded by WIC.
Usage: covers_wine_test.py COVER_PEER FAKE_CURL EMULATOR..."""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from covers_test import ImageServer, Peer, header, library, until  # noqa: E402
from wine_prefix import make_prefix  # noqa: E402

PEER, FAKE_CURL, EMULATOR = sys.argv[1], sys.argv[2], sys.argv[3:]
HOST = "https://cdn.cloudflare.steamstatic.com"


def real_jpeg(width, height, folder):
    path = os.path.join(folder, f"{width}x{height}.jpg")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", f"testsrc=size={width}x{height}",
                    "-frames:v", "1", "-y", path], check=True, timeout=60)
    with open(path, "rb") as picture:
        return picture.read()


def real_png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + bytes((x * 7 + y) % 256 for x in range(width * 3)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class CoversWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.prefix = os.path.join(cls.folder.name, "prefix")
        make_prefix(os.environ.get("WINEPREFIX", "/tmp/zepa-wine-prefix"), cls.prefix, EMULATOR)
        cls.system32 = os.path.join(cls.prefix, "drive_c", "windows", "system32")
        cls.server = ImageServer()
        cls.header = real_jpeg(920, 430, cls.folder.name)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=cls.prefix), capture_output=True)
        cls.server.close()
        cls.folder.cleanup()

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="ho me \u0634", dir=self.folder.name)
        self.log = os.path.join(self.folder.name, "curl.log")
        if os.path.exists(self.log):
            os.remove(self.log)
        self.server.replies.clear()
        self.server.requests.clear()
        shutil.copy(FAKE_CURL, os.path.join(self.system32, "curl.exe"))
        env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all", ZEPA_HOME=self.home,
                   ZEPA_FAKE_CURL_LOG=self.log, ZEPA_FAKE_CURL_PORT=str(self.server.port))
        self.peer = Peer(EMULATOR + [PEER], env)

    def tearDown(self):
        self.peer.close()

    def cover(self, appid):
        return os.path.join(self.home, "covers", f"{appid}.jpg")

    def runs(self):
        with open(self.log, encoding="utf-8") as lines:
            return [json.loads(line) for line in lines]

    def test_system_curl_by_full_path_with_the_real_host_and_wic_decoding(self):
        self.server.replies[header(10)] = (200, self.header)
        self.assertEqual(self.peer.frame("10"), ["none"])
        self.assertTrue(until(lambda: self.peer.frame("10") == [[920, 430]], 60))
        self.assertEqual(self.server.seen(), [library(10), header(10)])
        runs = self.runs()
        self.assertEqual(len(runs), 2)
        for run, address in zip(runs, (HOST + library(10), HOST + header(10))):
            self.assertEqual(run["path"].lower(), "c:\\windows\\system32\\curl.exe")
            self.assertEqual(run["args"][:4], ["-fsSL", "--max-time", "20", "-o"])
            self.assertTrue(run["args"][4].endswith("10.part"), run["args"][4])
            self.assertIn("ho me \u0634", run["args"][4])
            self.assertEqual(run["args"][5], address)
            self.assertEqual(len(run["args"]), 6)

    def test_png_after_a_lost_target_and_an_undecodable_file_deleted(self):
        os.makedirs(os.path.dirname(self.cover(14)))
        with open(self.cover(14), "wb") as cover:
            cover.write(self.header)
        self.assertEqual(self.peer.frame("14"), [[920, 430]])
        with open(self.cover(14), "wb") as cover:
            cover.write(real_png(600, 900))
        self.assertEqual(self.peer.frame("14"), [[920, 430]])
        self.peer.ask("drop")
        self.assertEqual(self.peer.frame("14"), [[600, 900]])
        with open(self.cover(16), "wb") as cover:
            cover.write(b"<html>" + b"e" * 1994)
        self.assertEqual(self.peer.frame("16"), ["none"])
        self.assertFalse(os.path.exists(self.cover(16)))

    def test_without_curl_no_request_and_the_part_file_goes(self):
        os.remove(os.path.join(self.system32, "curl.exe"))
        os.makedirs(os.path.dirname(self.cover(12)))
        part = os.path.join(self.home, "covers", "12.part")
        with open(part, "wb") as stale:
            stale.write(b"x" * 5000)
        self.assertEqual(self.peer.frame("12"), ["none"])
        self.assertTrue(until(lambda: not os.path.exists(part), 60))
        self.assertEqual(self.server.seen(), [])
        self.assertFalse(os.path.exists(self.log))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
