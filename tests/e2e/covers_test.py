#!/usr/bin/env python3
"""Game covers end to end, natively: the cover peer (a headless window record asking for covers
frame by frame) runs Debian's curl in curl's place against a local HTTPS image server with a
test CA, which logs every request. Usage: covers_test.py COVER_PEER
(covers_wine_test.py reuses the server and the peer for the Windows build.)"""
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_ca import Authority  # noqa: E402

CURL = shutil.which("curl") or "/usr/bin/curl"


def jpeg(width, height, size):
    """A JPEG's segments up to the frame header, padded by a comment to `size` bytes."""
    frame = b"\xff\xc0\x00\x11\x08" + height.to_bytes(2, "big") + width.to_bytes(2, "big") + b"\x03" + b"\x01\x22\x00" * 3
    pad = size - 2 - len(frame) - 2 - 4
    return b"\xff\xd8" + b"\xff\xfe" + (pad + 2).to_bytes(2, "big") + b"c" * pad + frame + b"\xff\xd9"


def png(width, height):
    header = b"\x89PNG\r\n\x1a\n" + b"\x00\x00\x00\x0dIHDR" + width.to_bytes(4, "big") + height.to_bytes(4, "big")
    return header + b"\x08\x06\x00\x00\x00" + b"\x00" * 1200


HEADER = jpeg(920, 430, 4000)


class ImageServer:
    """Replies by path, 404 for the rest; over TLS with `context`, else plain HTTP."""

    def __init__(self, context=None):
        self.replies, self.requests, self.lock = {}, [], threading.Lock()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                with server.lock:
                    server.requests.append(self.path)
                    status, body = server.replies.get(self.path, (404, b"<html>not found</html>"))
                self.send_response(status)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        if context:
            self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def seen(self):
        with self.lock:
            return list(self.requests)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def library(appid):
    return f"/steam/apps/{appid}/library_600x900.jpg"


def header(appid):
    return f"/steam/apps/{appid}/header.jpg"


class Peer:
    def __init__(self, command, env):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)

    def ask(self, line):
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()
        answer = self.process.stdout.readline()
        if not answer:
            raise AssertionError("the cover peer ended")
        return json.loads(answer)

    def frame(self, *steam):
        return self.ask("frame " + " ".join(steam))

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)
        self.process.stdout.close()


def until(condition, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return False


class Covers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        authority = Authority(cls.folder.name)
        cls.ca = authority.pem
        cls.server = ImageServer(authority.server_context("images", ["localhost"]))

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.folder.cleanup()

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="ho me \u0634", dir=self.folder.name)  # blanks, non-ASCII
        self.covers = os.path.join(self.home, "covers")
        self.log = os.path.join(self.home, "sim.log")
        self.server.replies.clear()
        self.server.requests.clear()
        self.env = dict(os.environ, ZEPA_HOME=self.home, ZEPA_SIM_LOG=self.log, ZEPA_SIM_CURL=CURL,
                        ZEPA_SIM_IMAGE_BASE=f"https://localhost:{self.server.port}", CURL_CA_BUNDLE=self.ca,
                        ZEPA_RELAY="127.0.0.1:9", ZEPA_CLOUD="127.0.0.1:9")
        self.env.pop("http_proxy", None), self.env.pop("https_proxy", None)
        self.peers = []

    def tearDown(self):
        for peer in self.peers:
            peer.close()

    def peer(self, **env):
        chosen = dict(self.env)
        for key, value in env.items():
            if value is None:
                chosen.pop(key, None)
            else:
                chosen[key] = value
        peer = Peer([PEER], chosen)
        self.peers.append(peer)
        return peer

    def path(self, appid, extension="jpg"):
        return os.path.join(self.covers, f"{appid}.{extension}")

    def curl_runs(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as lines:
            return [line.rstrip("\n") for line in lines if line.startswith('"curl.exe" ')]

    def test_missing_library_picture_gives_the_header_with_curls_arguments(self):
        self.server.replies[header(10)] = (200, HEADER)
        peer = self.peer()
        self.assertEqual(peer.frame("10"), ["none"])
        self.assertTrue(until(lambda: peer.frame("10") == [[920, 430]]))
        self.assertEqual(self.server.seen(), [library(10), header(10)])
        with open(self.path(10), "rb") as cover:
            self.assertEqual(cover.read(), HEADER)
        self.assertFalse(os.path.exists(self.path(10, "part")))
        base = f"https://localhost:{self.server.port}"
        part = self.path(10, "part")
        # Each argument on its own, the part file's path whole.
        quoted = " ".join(f'"{word}"' for word in ["curl.exe", "-fsSL", "--max-time", "20", "-o", part])
        self.assertEqual(self.curl_runs(), [f'{quoted} "{base}{library(10)}"', f'{quoted} "{base}{header(10)}"'])

    def test_replies_of_1000_bytes_are_refused_and_not_tried_again(self):
        self.server.replies[library(11)] = (200, jpeg(600, 900, 1000))
        self.server.replies[header(11)] = (200, jpeg(920, 430, 1000))
        peer = self.peer()
        self.assertEqual(peer.frame("11"), ["none"])
        self.assertTrue(until(lambda: len(self.server.seen()) == 2 and not os.path.exists(self.path(11, "part"))))
        for _ in range(3):
            self.assertEqual(peer.frame("11"), ["none"])
        self.assertEqual(self.server.seen(), [library(11), header(11)])
        self.assertFalse(os.path.exists(self.path(11)))
        self.assertTrue(peer.ask("asked 11"))

    def test_curl_missing_removes_the_part_file_once_per_process(self):
        os.makedirs(self.covers)
        with open(self.path(12, "part"), "wb") as stale:
            stale.write(b"x" * 5000)
        peer = self.peer(ZEPA_SIM_CURL=None)
        self.assertEqual(peer.frame("12"), ["none"])
        self.assertTrue(until(lambda: not os.path.exists(self.path(12, "part"))))
        for _ in range(3):
            self.assertEqual(peer.frame("12"), ["none"])
        self.assertEqual(len(self.curl_runs()), 2)  # one start per address, in one process
        self.assertEqual(self.server.seen(), [])

    def test_two_tiles_of_one_game_start_one_download(self):
        self.server.replies[library(13)] = (200, jpeg(600, 900, 3000))
        peer = self.peer()
        self.assertEqual(peer.frame("13", "13"), ["none", "none"])
        self.assertTrue(until(lambda: peer.frame("13", "13") == [[600, 900], [600, 900]]))
        self.assertEqual(self.server.seen(), [library(13)])

    def test_a_dropped_target_decodes_the_files_again(self):
        os.makedirs(self.covers)
        with open(self.path(14), "wb") as cover:
            cover.write(HEADER)
        peer = self.peer()
        self.assertEqual(peer.frame("14"), [[920, 430]])
        with open(self.path(14), "wb") as cover:
            cover.write(png(600, 900))
        self.assertEqual(peer.frame("14"), [[920, 430]])  # cached for this target
        peer.ask("drop")
        self.assertEqual(peer.frame("14"), [[600, 900]])
        self.assertEqual(self.server.seen(), [])

    def test_a_non_image_is_deleted_and_asked_for_again_by_the_next_process(self):
        self.server.replies[library(15)] = (200, b"<html>" + b"e" * 1994)
        first = self.peer()
        self.assertEqual(first.frame("15"), ["none"])
        self.assertTrue(until(lambda: os.path.exists(self.path(15))))
        self.assertEqual(first.frame("15"), ["none"])
        self.assertFalse(os.path.exists(self.path(15)))
        self.assertEqual(first.frame("15"), ["none"])
        self.assertEqual(self.server.seen(), [library(15)])
        second = self.peer()
        self.assertEqual(second.frame("15"), ["none"])
        self.assertTrue(until(lambda: len(self.server.seen()) == 2))
        self.assertEqual(self.server.seen(), [library(15), library(15)])

    def test_only_a_json_integer_of_32_bits_is_an_appid(self):
        peer = self.peer()
        # 4294968026 is 730 beyond 2^32: a cast would fetch that game's cover.
        words = ["4294968026", "-1", "1.5", '"570"', "true", "null", "4294967295"]
        self.assertEqual(peer.frame(*words), ["tile"] * 6 + ["none"])
        self.assertTrue(until(lambda: len(self.server.seen()) == 2))
        time.sleep(0.2)
        self.assertEqual(self.server.seen(), [library(4294967295), header(4294967295)])
        self.assertFalse(peer.ask("asked 730"))


if __name__ == "__main__":
    PEER = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=1)
