#!/usr/bin/env python3
"""The browser bridge of a real process (bridge_peer serve) inside a network namespace of its
own: its answers to plain and upgrade requests, its limits, node `ws`, python3-websockets and
headless Chromium as its peers, and our WebSocket client against node and Python servers. The
landing page's screenshot is kept as build/screens/landing.png. Skipped where namespaces cannot
be made.

Usage: bridge_test.py BRIDGE_PEER SCREENSHOT"""
import asyncio
import base64
import http.server
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

import websockets

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import netns  # noqa: E402
from lines import Lines  # noqa: E402

TOOLS = os.path.join(HERE, "..", "..", "tools")
PEER = None
SCREENSHOT = None
BRIDGE = ("127.0.0.1", 47812)
PAGE_HEAD = (b"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 891\r\n"
             b"Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n")
KEY = "dGhlIHNhbXBsZSBub25jZQ=="
TAIL = f"Host: x\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: {KEY}\r\n\r\n"
DISCOVER = bytes([9]) + b"ZEPA"
NODE_ENV = dict(os.environ, NODE_PATH=os.path.join(TOOLS, "node_modules"))


def raw(request, wait=10):
    """Everything the bridge answers to `request` until it closes; None when it resets."""
    with socket.create_connection(BRIDGE, timeout=wait) as s:
        s.sendall(request.encode())
        out = b""
        try:
            while chunk := s.recv(65536):
                out += chunk
        except ConnectionResetError:
            return None
        return out


def upgrade(path="/zepa", header="Upgrade: websocket"):
    """A connected socket after sending an upgrade request (its answer not yet read)."""
    s = socket.create_connection(BRIDGE, timeout=10)
    s.sendall(f"GET {path} HTTP/1.1\r\n{header}\r\n{TAIL}".encode())
    return s


def answer_head(s):
    """The answer's head; what came before the end (or a reset) when there is none."""
    head = b""
    while b"\r\n\r\n" not in head:
        try:
            chunk = s.recv(1)
        except ConnectionResetError:
            return head
        if not chunk:
            return head
        head += chunk
    return head


def masked(payload, opcode=2):
    mask = os.urandom(4)
    header = bytes([0x80 | opcode])
    header += bytes([0x80 | len(payload)]) if len(payload) < 126 else bytes([0x80 | 126]) + len(payload).to_bytes(2, "big")
    return header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


class Bridge(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.process = subprocess.Popen([PEER, "serve"], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        cls.output = Lines(cls.process.stdout)
        assert cls.output.wait_for(r"^ready$", timeout=10), cls.output.seen

    @classmethod
    def tearDownClass(cls):
        cls.process.kill()
        cls.process.wait()
        cls.process.stdout.close()

    def test_plain_requests_get_the_page_and_upgrades_of_zepa_are_upgraded(self):
        page = raw("GET / HTTP/1.1\r\nHost: x\r\n\r\n")
        self.assertTrue(page.startswith(PAGE_HEAD), page[:300])
        self.assertEqual(len(page), len(PAGE_HEAD) + 891)
        self.assertIn(b'dir="rtl"', page)
        for path, header in (("/zepa/", "Upgrade: websocket"), ("/zepa?x", "Upgrade: websocket"),
                             ("/zepa", "X-Nothing: 1"), ("/zepa", "Upgrade:websocket")):
            with self.subTest(path=path, header=header):
                self.assertEqual(raw(f"GET {path} HTTP/1.1\r\n{header}\r\n{TAIL}"), page)
        with upgrade(header="UPGRADE: WebSocket") as s:
            self.assertTrue(answer_head(s).startswith(b"HTTP/1.1 101 "))

    def test_a_seventh_websocket_is_closed_unanswered_until_one_ends(self):
        open_ones = [upgrade() for _ in range(6)]
        for s in open_ones:
            self.assertTrue(answer_head(s).startswith(b"HTTP/1.1 101 "))
        with upgrade() as seventh:
            self.assertEqual(answer_head(seventh), b"")
        open_ones[0].sendall(masked(b"", opcode=8))
        open_ones[0].close()
        time.sleep(0.3)
        with upgrade() as again:
            self.assertTrue(answer_head(again).startswith(b"HTTP/1.1 101 "))
        for s in open_ones[1:]:
            s.close()
        time.sleep(0.3)

    def test_at_most_sixteen_connections_wait_for_their_head(self):
        waiting = [socket.create_connection(BRIDGE, timeout=10) for _ in range(16)]
        time.sleep(0.3)
        with socket.create_connection(BRIDGE, timeout=10) as extra:
            started = time.monotonic()
            self.assertEqual(answer_head(extra), b"")
            self.assertLess(time.monotonic() - started, 1)
        for s in waiting:
            s.close()
        time.sleep(0.5)
        self.assertTrue(raw("GET / HTTP/1.1\r\n\r\n").startswith(PAGE_HEAD))

    def test_a_second_process_finds_the_port_in_use(self):
        second = subprocess.run([PEER, "serve"], capture_output=True, text=True, timeout=10)
        self.assertEqual((second.returncode, second.stdout), (1, "in use\n"))

    def test_a_silent_player_is_cut_after_twenty_seconds_while_the_host_sends(self):
        with upgrade() as s:
            self.assertTrue(answer_head(s).startswith(b"HTTP/1.1 101 "))
            s.sendall(masked(b"stream"))
            started = time.monotonic()
            s.settimeout(30)
            received = 0
            while chunk := s.recv(65536):
                received += len(chunk)
            took = time.monotonic() - started
        self.assertGreater(received, 100000)
        self.assertGreater(took, 19.5)
        self.assertLess(took, 22)
        time.sleep(0.3)

    def test_node_python_and_our_client_exchange_datagrams_with_the_bridge(self):
        script = ("const {WebSocket}=require('ws');const w=new WebSocket('ws://127.0.0.1:47812/zepa');"
                  "w.on('open',()=>w.send(Buffer.from('node')));"
                  "w.on('message',(m)=>{console.log(m.toString());w.close();});")
        node = subprocess.run(["node", "-e", script], env=NODE_ENV, capture_output=True, text=True, timeout=20)
        self.assertEqual(node.stdout.strip(), "node", node.stderr)

        async def python():
            async with websockets.connect("ws://127.0.0.1:47812/zepa", compression=None) as w:
                await w.send(b"python")
                first = await w.recv()
                await w.send(DISCOVER)
                return first, await w.recv()
        first, reply = asyncio.run(python())
        self.assertEqual(first, b"python")
        self.assertEqual(reply[0], 10)
        self.assertIn(b"bridge peer", reply)

        # A UDP datagram holds at most 65,507 bytes.
        ours = subprocess.run([PEER, "client", "ws://127.0.0.1:47812/zepa", "65507"], capture_output=True,
                              text=True, timeout=30)
        self.assertEqual(ours.stdout.strip(), "ok")

    def test_two_websockets_arrive_from_two_ports_of_127_0_0_2(self):
        while self.output.next(0.2) is not None:
            pass
        before = len(self.output.seen)
        sockets = [upgrade(), upgrade()]
        for s in sockets:
            self.assertTrue(answer_head(s).startswith(b"HTTP/1.1 101 "))
            s.sendall(masked(b"hi"))
        self.output.wait_until(lambda lines: len(lines) >= before + 2, 5)
        sources = {line.strip() for line in self.output.seen[before:] if line.startswith("from ")}
        for s in sockets:
            s.close()
        self.assertEqual(len(sources), 2, sources)
        self.assertTrue(all(line.startswith("from 127.0.0.2:") for line in sources), sources)

    def test_our_client_against_node_and_python_servers(self):
        node_server = ("const {WebSocketServer}=require('ws');const s=new WebSocketServer({host:'127.0.0.1',port:0});"
                       "s.on('listening',()=>console.log(s.address().port));"
                       "s.on('connection',(w)=>w.on('message',(m)=>w.send(m)));")
        node = subprocess.Popen(["node", "-e", node_server], env=NODE_ENV, stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (node.kill(), node.wait(), node.stdout.close()))
        port = int(node.stdout.readline())
        ours = subprocess.run([PEER, "client", f"ws://127.0.0.1:{port}/zepa"], capture_output=True, text=True,
                              timeout=30)
        self.assertEqual(ours.stdout.strip(), "ok")

        ready = threading.Event()
        loop = asyncio.new_event_loop()
        holder = {}

        async def echo(w, *_):
            async for m in w:
                await w.send(m)

        async def main():
            server = await websockets.serve(echo, "127.0.0.1", 0, compression=None)
            holder["port"] = server.sockets[0].getsockname()[1]
            holder["stop"] = asyncio.Event()
            ready.set()
            await holder["stop"].wait()
            server.close()
        thread = threading.Thread(target=lambda: loop.run_until_complete(main()), daemon=True)
        thread.start()
        ready.wait(10)
        ours = subprocess.run([PEER, "client", f"ws://127.0.0.1:{holder['port']}/zepa"], capture_output=True,
                              text=True, timeout=30)
        loop.call_soon_threadsafe(holder["stop"].set)
        thread.join(5)
        self.assertEqual(ours.stdout.strip(), "ok")

    def chromium(self, *words, wait=True):
        browser = shutil.which("chromium")
        if browser is None:
            self.skipTest("chromium is not installed")
        profile = tempfile.mkdtemp(prefix="zepa-chromium-")
        self.addCleanup(shutil.rmtree, profile, True)
        command = [browser, "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-quic",
                   f"--user-data-dir={profile}", *words]
        if not wait:
            return subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return subprocess.run(command, capture_output=True, text=True, timeout=60)

    def test_chromium_shows_the_page_and_speaks_to_the_bridge(self):
        os.makedirs(os.path.dirname(SCREENSHOT), exist_ok=True)
        shot = self.chromium("--window-size=800,600", f"--screenshot={SCREENSHOT}", "http://127.0.0.1:47812/")
        self.assertTrue(os.path.exists(SCREENSHOT), shot.stderr[-2000:])

        page = ("<!doctype html><title>wait</title><script>const w=new WebSocket('ws://127.0.0.1:47812/zepa');"
                "w.binaryType='arraybuffer';w.onopen=()=>w.send(new Uint8Array([9,90,69,80,65]));"
                "w.onmessage=(e)=>{const b=new Uint8Array(e.data);"
                "fetch('/reply?'+encodeURIComponent(b[0]+' '+new TextDecoder().decode(b.slice(13))));};</script>")
        replies = []
        folder = tempfile.mkdtemp(prefix="zepa-page-")
        self.addCleanup(shutil.rmtree, folder, True)
        with open(os.path.join(folder, "index.html"), "w") as f:
            f.write(page)

        class Quiet(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *a, **k):
                super().__init__(*a, directory=folder, **k)

            def log_message(self, *a):
                pass

            def do_GET(self):
                if self.path.startswith("/reply?"):
                    replies.append(urllib.parse.unquote(self.path[7:]))
                super().do_GET()
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.shutdown)
        browser = self.chromium(f"http://127.0.0.1:{server.server_address[1]}/index.html", wait=False)
        deadline = time.monotonic() + 30
        while not replies and time.monotonic() < deadline and browser.poll() is None:
            time.sleep(0.1)
        browser.kill()
        browser.wait()
        self.assertEqual(replies, ["10 bridge peer"])


if __name__ == "__main__":
    PEER, SCREENSHOT = sys.argv[1], sys.argv[2]
    netns.enter_or_skip()
    unittest.main(argv=sys.argv[:1], verbosity=2)
