#!/usr/bin/env python3
"""The control process as a real `zepa serve`: its one line, the single-instance hand-over,
and its local HTTP interface spoken to over raw sockets."""
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROGRAM = sys.argv[1]
EMULATOR = sys.argv[2:]
# Wine takes its time to start a program.
SLACK = 4 if EMULATOR else 1
SETTINGS = "relay_server=127.0.0.1:9\ncloud_server=127.0.0.1:9\ncloud_key=\n"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def exchange(port, request, timeout=SLACK * 5.0):
    """Sends the bytes and reads until the server closes; b"" when it closed unanswered."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(request)
        chunks = []
        while True:
            try:
                chunk = s.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            chunks.append(chunk)
        return b"".join(chunks)


def get(port, path, headers=""):
    return exchange(port, f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n{headers}\r\n".encode())


def post(port, path, body=b"", headers="", timeout=SLACK * 5.0):
    return exchange(port, (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n{headers}"
                           f"Content-Length: {len(body)}\r\n\r\n").encode() + body, timeout)


def body_of(reply):
    return reply.split(b"\r\n\r\n", 1)[1]


class Home:
    def __init__(self):
        self.folder = tempfile.TemporaryDirectory()
        self.path = self.folder.name
        self.write("settings.txt", SETTINGS)

    def write(self, name, text):
        with open(os.path.join(self.path, name), "w") as f:
            f.write(text)

    def read(self, name):
        with open(os.path.join(self.path, name)) as f:
            return f.read()


class Serve:
    """One `zepa serve` on its own port and home."""

    def __init__(self, home, port, **env):
        self.port = port
        self.process = subprocess.Popen(EMULATOR + [PROGRAM, "serve"], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=dict(os.environ, ZEPA_HOME=home.path, ZEPA_UI_PORT=str(port), **env))
        self.started = time.monotonic()
        self.line = self.process.stdout.readline()
        self.ready = time.monotonic()

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()


class ControlServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = Home()
        cls.port = free_port()
        cls.home.write("windows", "101|Notes|C:\\Apps\\notes.exe|v|800|600|0|0\n")
        cls.serve = Serve(cls.home, cls.port, ZEPA_SIM_WINDOWS=os.path.join(cls.home.path, "windows"))

    @classmethod
    def tearDownClass(cls):
        cls.serve.stop()
        cls.home.folder.cleanup()

    def test_one_interface_line(self):
        self.assertEqual(self.serve.line, f"ZEPA interface: http://127.0.0.1:{self.port}/\n".encode())

    def test_host_and_origin_checks(self):
        p = self.port
        forbidden = (b"HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
                     b"Cache-Control: no-store\r\nConnection: close\r\n\r\nforbidden")
        cases = [
            (f"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:{p}\r\n\r\n", True),
            (f"GET / HTTP/1.1\r\nHost: localhost:{p}\r\n\r\n", False),
            (f"GET /api/state HTTP/1.1\r\nHost: evil.test:{p}\r\n\r\n", False),
            (f"POST /api/offer_dismiss HTTP/1.1\r\nHost: 127.0.0.1:{p}\r\nOrigin: http://127.0.0.1:{p}\r\n\r\n", True),
            (f"POST /api/offer_dismiss HTTP/1.1\r\nHost: 127.0.0.1:{p}\r\nOrigin: http://127.0.0.2:{p}\r\n\r\n", False),
            (f"POST /api/offer_dismiss HTTP/1.1\r\nHost: 127.0.0.1:{p}\r\nOrigin: null\r\n\r\n", False),
            (f"POST /api/offer_dismiss HTTP/1.1\r\nHost: 127.0.0.1:{p}\r\nOrigin: http://127.0.0.1:{p}/\r\n\r\n", False),
        ]
        for request, served in cases:
            with self.subTest(request=request):
                reply = exchange(p, request.encode())
                if served:
                    self.assertTrue(reply.startswith(b"HTTP/1.1 200 OK\r\n"), reply[:80])
                else:
                    self.assertEqual(reply, forbidden)

    def test_body_limit_and_half_closed_request(self):
        p = self.port
        head = f"POST /api/unpair HTTP/1.1\r\nHost: 127.0.0.1:{p}\r\nContent-Length: "
        self.assertTrue(exchange(p, (head + "4096\r\n\r\n").encode() + b"i" * 4096).startswith(b"HTTP/1.1 200"))
        self.assertTrue(exchange(p, (head + "4097\r\n\r\n").encode() + b"i" * 4097).startswith(b"HTTP/1.1 403"))
        with socket.create_connection(("127.0.0.1", p), timeout=5) as s:
            s.sendall(f"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:{p}\r\n".encode())
            s.shutdown(socket.SHUT_WR)
            self.assertTrue(s.recv(16).startswith(b"HTTP/1.1 200"))

    def test_whoami(self):
        expected_head = (b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                         b"Cache-Control: no-store\r\nAccess-Control-Allow-Origin: https://zepa.app\r\n"
                         b"Access-Control-Allow-Private-Network: true\r\nAccess-Control-Allow-Methods: GET\r\n"
                         b"Vary: Origin\r\nConnection: close\r\n\r\n")
        p = self.port
        self.assertEqual(get(p, "/api/whoami"), expected_head % 14 + b'{"host_id":""}')
        self.home.write("host_id.txt", " 12345\n")
        try:
            for method in ("GET", "OPTIONS"):
                reply = exchange(p, f"{method} /api/whoami HTTP/1.1\r\nHost: 127.0.0.1:{p}\r\n\r\n".encode())
                self.assertEqual(reply, expected_head % 19 + b'{"host_id":"12345"}')
        finally:
            os.remove(os.path.join(self.home.path, "host_id.txt"))
        self.assertTrue(post(p, "/api/whoami").startswith(b"HTTP/1.1 404 Not Found"))

    def test_state_document_and_routes(self):
        p = self.port
        state = json.loads(body_of(get(p, "/api/state")))
        self.assertEqual(state["cloud"], {"status": "off"})
        self.assertEqual(state["update"], {"available": "", "current": "0.7.4", "progress": 0.0, "state": ""})
        self.assertIn(b'"progress":0.0,', body_of(get(p, "/api/state-unused")))
        self.assertTrue(get(p, "/api/state?x").startswith(b"HTTP/1.1 404"))
        self.assertTrue(get(p, "/api/show").startswith(b"HTTP/1.1 404"))
        self.assertTrue(post(p, "/").startswith(b"HTTP/1.1 404"))
        page = get(p, "/")
        self.assertIn(b"\r\nX-Frame-Options: DENY\r\nContent-Security-Policy: frame-ancestors 'none'\r\n", page)

    @unittest.skipIf(EMULATOR, "the fake desktop is the native build's")
    def test_windows_list(self):
        self.assertEqual(body_of(get(self.port, "/api/windows")),
                         b'[{"hwnd":"101","title":"Notes","exe":"notes.exe","w":800,"h":600,"min":false}]')

    def test_settings_posts(self):
        p = self.port
        before = self.home.read("settings.txt") if os.path.exists(os.path.join(self.home.path, "settings.txt")) else ""
        reply = json.loads(body_of(post(p, "/api/settings", b"lang=en&bogus=1&accent=zzz")))
        self.assertEqual(reply["settings"]["lang"], "en")
        self.assertEqual(reply["settings"]["accent"], "c9f02e")
        self.assertNotIn("bogus", self.home.read("settings.txt"))
        # Twenty posts at once, each of its own key: every change is kept.
        keys = ["gamepad", "rumble", "swap_ab", "swap_xy", "capture_keys", "adaptive", "full_color", "clipboard",
                "mic", "fullscreen", "audio", "overlay", "autostart_host", "stay_online", "friends_can_join",
                "virtual_display", "match_res", "intro", "theme", "codec"]
        values = {k: "0" for k in keys[:18]}
        values.update(theme="light", codec="h264")
        # Each waits its turn for the settings file, so a loaded machine takes its time.
        threads = [threading.Thread(target=post, args=(p, "/api/settings", f"{k}={v}".encode(), "", 30.0))
                   for k, v in values.items()]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        final = json.loads(body_of(get(p, "/api/state")))["settings"]
        for key, value in values.items():
            self.assertEqual(final[key], value, key)
        self.home.write("settings.txt", before or SETTINGS)

    def test_stalled_clients_are_cut_while_others_are_served(self):
        p = self.port
        with socket.create_connection(("127.0.0.1", p), timeout=5) as slow:
            slow.sendall(b"GET /api/state HTTP/1.1\r\n")
            self.assertTrue(get(p, "/api/state").startswith(b"HTTP/1.1 200"))
        self.assertEqual(exchange(p, b"GET /" + b"a" * 9 * 1024 + b" HTTP/1.1\r\n\r\n"), b"")
        many = "".join(f"X-{i}: y\r\n" for i in range(101))
        self.assertEqual(exchange(p, f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{p}\r\n{many}\r\n".encode()), b"")

    def test_connection_limit(self):
        p = self.port
        idle = [socket.create_connection(("127.0.0.1", p), timeout=5) for _ in range(64)]
        try:
            time.sleep(0.3)
            with socket.create_connection(("127.0.0.1", p), timeout=2) as extra:
                extra.sendall(f"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:{p}\r\n\r\n".encode())
                started = time.monotonic()
                try:
                    self.assertEqual(extra.recv(16), b"")
                except ConnectionResetError:
                    pass
                self.assertLess(time.monotonic() - started, 1.0)
        finally:
            for s in idle:
                s.close()
        deadline = time.monotonic() + 5
        while not get(p, "/api/state").startswith(b"HTTP/1.1 200"):
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.1)

    @unittest.skipUnless(os.geteuid() == 0, "needs to start a client as another user")
    @unittest.skipIf(EMULATOR, "Wine names no owner of a connection, so every user is served there")
    def test_another_user_is_refused(self):
        client = ("import socket,sys; s=socket.create_connection(('127.0.0.1', %d)); "
                  "s.sendall(b'GET /api/state HTTP/1.1\\r\\nHost: 127.0.0.1:%d\\r\\n\\r\\n'); "
                  "sys.stdout.buffer.write(s.recv(64))") % (self.port, self.port)
        done = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                               client], capture_output=True, timeout=30)
        self.assertTrue(done.stdout.startswith(b"HTTP/1.1 403 Forbidden\r\n"), done)
        self.assertTrue(get(self.port, "/api/state").startswith(b"HTTP/1.1 200"))

    def test_second_start_asks_the_first_and_ends(self):
        files = sorted(os.listdir(self.home.path))
        started = time.monotonic()
        done = subprocess.run(EMULATOR + [PROGRAM, "ui"], capture_output=True, timeout=30, stdin=subprocess.DEVNULL,
                              env=dict(os.environ, ZEPA_HOME=self.home.path, ZEPA_UI_PORT=str(self.port)))
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        self.assertLess(time.monotonic() - started, SLACK * 1.0)
        self.assertEqual(sorted(os.listdir(self.home.path)), files)


class StartUp(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.port = free_port()

    def tearDown(self):
        self.home.folder.cleanup()

    def test_handover_waits_for_the_port(self):
        holder = socket.socket()
        holder.bind(("127.0.0.1", self.port))
        holder.listen(8)
        posted = []

        def release():
            holder.setblocking(False)
            try:
                posted.append(holder.accept())
            except BlockingIOError:
                pass
            holder.close()

        threading.Timer(1.5, release).start()
        serve = Serve(self.home, self.port, ZEPA_HANDOVER="1")
        self.assertEqual(posted, [])
        try:
            self.assertEqual(serve.line, f"ZEPA interface: http://127.0.0.1:{self.port}/\n".encode())
            self.assertGreater(serve.ready - serve.started, 1.4)
            self.assertLess(serve.ready - serve.started, SLACK * 3.0)
        finally:
            serve.stop()

    def test_restart_after_served_requests_binds_at_once(self):
        serve = Serve(self.home, self.port)
        for _ in range(20):
            get(self.port, "/api/state")
        serve.stop()
        again = Serve(self.home, self.port)
        try:
            self.assertEqual(again.line, f"ZEPA interface: http://127.0.0.1:{self.port}/\n".encode())
            self.assertLess(again.ready - again.started, SLACK * 2.0)
        finally:
            again.stop()

    @unittest.skipIf(EMULATOR, "the installed copy's folder is the prefix's own under Wine")
    def test_install_hands_over_to_the_installed_copy(self):
        folders = {name: os.path.join(self.home.path, name) for name in ("local", "programs", "desktop")}
        for folder in folders.values():
            os.mkdir(folder)
        env = dict(LOCALAPPDATA=folders["local"], ZEPA_SIM_PROGRAMS=folders["programs"],
                   ZEPA_SIM_DESKTOP=folders["desktop"], ZEPA_SIM_LOG=os.path.join(self.home.path, "sim.log"),
                   ProgramFiles=self.home.path)
        installed = os.path.join(folders["local"], "Programs", "ZEPA", "zepa.exe")
        serve = Serve(self.home, self.port, **env)
        try:
            # The copy of a sanitizer build is large: the route answers once it is written.
            self.assertEqual(body_of(post(self.port, "/api/install", timeout=60.0)), b'{"installed":true}')
            self.assertEqual(serve.process.wait(timeout=10), 0)
            self.assertTrue(os.path.isfile(installed))
            self.assertTrue(os.path.isfile(os.path.join(folders["desktop"], "ZEPA.lnk")))
            # The installed copy takes the port over once it is free.
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                try:
                    if b'"installed":true' in body_of(get(self.port, "/api/state")):
                        break
                except OSError:
                    pass
                time.sleep(0.1)
            else:
                self.fail("the installed copy never served")
        finally:
            serve.stop()
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    if os.readlink(f"/proc/{pid}/exe") == installed:
                        os.kill(int(pid), 9)
                except OSError:
                    pass

    def test_port_held_by_a_silent_program(self):
        holder = socket.socket()
        holder.bind(("127.0.0.1", self.port))
        holder.listen(8)
        try:
            started = time.monotonic()
            done = subprocess.run(EMULATOR + [PROGRAM, "serve"], capture_output=True, timeout=60,
                                  stdin=subprocess.DEVNULL,
                                  env=dict(os.environ, ZEPA_HOME=self.home.path, ZEPA_UI_PORT=str(self.port)))
            took = time.monotonic() - started
        finally:
            holder.close()
        message = f"ZEPA: the ZEPA interface port 127.0.0.1:{self.port} is in use by another program\n"
        self.assertEqual((done.returncode, done.stdout, done.stderr), (1, b"", message.encode()))
        self.assertGreater(took, 29)
        self.assertLess(took, 35)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
