#!/usr/bin/env python3
"""The shell's doors into the control process as real processes: `open` and `launch` with
their refusals and hand-overs, start at login and the URL scheme in the registry (natively the
stand-in's file and log, under Wine the prefix's registry read back with `reg query`)."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import interface  # noqa: E402
from interface import document, free_port  # noqa: E402

PROGRAM = os.path.abspath(sys.argv[1])
EMULATOR = sys.argv[2:]
SLACK = 4 if EMULATOR else 1
CODE = "ABCDEFGHJKMNPQRSTVWXYZ0123"
SHOWN = "ZEPA-ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-23"
DAMAGED = "ZEPA: that shortcut is damaged; make it again from ZEPA\n"
# The running program's path as it writes it.
WRITTEN_PATH = "Z:" + PROGRAM.replace("/", "\\") if EMULATOR else PROGRAM


def offer(port):
    return document(port, "GET /api/state", timeout=SLACK * 5.0)["offer"]


def post(port, path, body=b""):
    return document(port, f"POST {path}", body, timeout=SLACK * 5.0)


class Home(interface.Home):
    def run(self, *words):
        started = time.monotonic()
        done = subprocess.run(EMULATOR + [PROGRAM, *words], capture_output=True, timeout=60, env=self.env,
                              stdin=subprocess.DEVNULL)
        return done.returncode, done.stdout, done.stderr.decode(), time.monotonic() - started


class PrivatePrefix:
    """Under Wine, a prefix of the test's own: other tests' starts rewrite the scheme in the run's."""

    def __init__(self, env):
        from wine_prefix import make_prefix
        shared = os.environ.get("WINEPREFIX", "/tmp/zepa-wine-prefix")
        # Beside the run's prefix, so that its files can be linked rather than copied.
        self.folder = tempfile.TemporaryDirectory(dir=os.path.dirname(os.path.abspath(shared)))
        prefix = os.path.join(self.folder.name, "prefix")
        make_prefix(shared, prefix, EMULATOR)
        env["WINEPREFIX"] = prefix
        self.env = env
        # Wine's services would inherit a program's pipes: start them on /dev/null first.
        subprocess.run(EMULATOR + ["cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        self.folder.cleanup()


def reg_query(env, *words):
    """`reg query` in the prefix of `env`: (exit code, text with "\n" line ends)."""
    done = subprocess.run(EMULATOR + ["reg", "query", *words], capture_output=True, timeout=120, env=env,
                          stdin=subprocess.DEVNULL)
    lines = done.stdout.decode("utf-8", "replace").replace("\r\n", "\n").split("\n")
    return done.returncode, "\n".join(line.rstrip() for line in lines)


class Refusals(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.addCleanup(self.home.cleanup)

    def test_open_takes_only_invites(self):
        for words in (["open", "junk"], ["open"], ["open", "zepa://join/ABCD"]):
            with self.subTest(words=words):
                code, out, err, _ = self.home.run(*words)
                self.assertEqual((code, out, err), (1, b"", "ZEPA: that is not an ZEPA invite\n"))

    def test_launch_takes_only_whole_shortcuts(self):
        for device, game in (("D" * 33, "steam:570"), ("ab-c", "steam:570"), ("", "steam:570"),
                             ("D", "Steam:1"), ("D", ""), ("D\u00e9", "gog:1")):
            with self.subTest(device=device, game=game):
                code, out, err, _ = self.home.run("launch", device, game)
                self.assertEqual((code, out, err), (1, b"", DAMAGED))
        self.assertEqual(self.home.read("log"), "")

    def test_launch_hands_over_and_returns_at_once(self):
        listener = socket.socket()
        listener.bind(("127.0.0.1", self.home.port))
        listener.listen(1)
        received = []

        def answer():
            connection, _ = listener.accept()
            with connection:
                connection.settimeout(SLACK * 10.0)
                data = b""
                while not data.endswith(b"%3A570"):
                    chunk = connection.recv(4096)
                    if not chunk:
                        break
                    data += chunk
                received.append(data)
                connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")

        thread = threading.Thread(target=answer)
        thread.start()
        try:
            code, out, err, took = self.home.run("launch", "D", "steam:570")
        finally:
            thread.join(timeout=30)
            listener.close()
        p = self.home.port
        body = b"action=connect&device=D&game=steam%3A570"
        self.assertEqual(received, [(f"POST /api/cloud HTTP/1.1\r\nHost: 127.0.0.1:{p}\r\nOrigin: http://127.0.0.1:{p}"
                                     f"\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                                     f"{len(body)}\r\nConnection: close\r\n\r\n").encode() + body])
        self.assertEqual((code, out, err), (0, b"", ""))
        self.assertLess(took, SLACK * 2.0)


class WithAControlProcess(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = Home("run_at_login=1\n")  # written again at every start
        cls.prefix = PrivatePrefix(cls.home.env) if EMULATOR else None
        cls.serve = subprocess.Popen(EMULATOR + [PROGRAM, "serve"], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=cls.home.env)
        cls.line = cls.serve.stdout.readline()

    @classmethod
    def tearDownClass(cls):
        cls.serve.kill()
        cls.serve.wait()
        cls.serve.stdout.close()
        if cls.prefix:
            cls.prefix.close()
        cls.home.cleanup()

    def test_open_hands_the_code_to_the_running_process(self):
        self.assertTrue(self.line.startswith(b"ZEPA interface: "), self.line)
        code, out, err, took = self.home.run("open", "zepa://join/abcd-efgh-jkmn-pqrs-tvwx-yz01-23")
        self.assertEqual((code, out, err), (0, b"", ""))
        self.assertLess(took, SLACK * 2.0)
        self.assertEqual(offer(self.home.port), SHOWN)
        post(self.home.port, "/api/offer_dismiss")
        # Asked for again by `open`, a dismissed code shows again.
        self.assertEqual(self.home.run("open", CODE.lower())[:3], (0, b"", ""))
        self.assertEqual(offer(self.home.port), SHOWN)
        post(self.home.port, "/api/offer_dismiss")

    def test_start_at_login_is_written_once_and_removed(self):
        p = self.home.port
        run_key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
        post(p, "/api/settings", b"run_at_login=0")
        if EMULATOR:
            self.assertNotEqual(reg_query(self.home.env, run_key, "/v", "ZEPA")[0], 0)
        post(p, "/api/settings", b"run_at_login=1")
        post(p, "/api/settings", b"run_at_login=1")
        if EMULATOR:
            code, text = reg_query(self.home.env, run_key, "/v", "ZEPA")
            self.assertEqual(code, 0, text)
            self.assertIn(f'    ZEPA    REG_SZ    "{WRITTEN_PATH}"\n', text)
        else:
            adds = [line for line in self.home.read("log").splitlines() if line.startswith('"reg.exe" "add"')]
            # One at start, one for the switch back on; the second post changes nothing.
            self.assertEqual(len(adds), 2, adds)
            self.assertTrue(adds[-1].endswith(f'"/d" "\\"{PROGRAM}\\"" "/f"'), adds[-1])
            self.assertIn(f'hkcu\tSoftware\\Microsoft\\Windows\\CurrentVersion\\Run\tZEPA\tsz\t"{PROGRAM}"\n',
                          self.home.read("registry"))
        post(p, "/api/settings", b"run_at_login=0")
        if EMULATOR:
            self.assertNotEqual(reg_query(self.home.env, run_key, "/v", "ZEPA")[0], 0)
        else:
            self.assertNotIn("\tZEPA\tsz", self.home.read("registry"))

    @unittest.skipUnless(EMULATOR, "only a Windows path can lie in a packaged installation")
    def test_a_packaged_copy_leaves_the_scheme_to_its_package(self):
        folder = self.home.file("WindowsApps")
        os.mkdir(folder)
        packaged = os.path.join(folder, "zepa.exe")
        shutil.copy(PROGRAM, packaged)
        serve = subprocess.Popen(EMULATOR + [packaged, "serve"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, env=dict(self.home.env, ZEPA_UI_PORT=str(free_port())))
        try:
            self.assertTrue(serve.stdout.readline().startswith(b"ZEPA interface: "))
        finally:
            serve.kill()
            serve.wait()
            serve.stdout.close()
        code, text = reg_query(self.home.env, "HKCU\\Software\\Classes\\zepa", "/s")
        self.assertEqual(code, 0, text)
        self.assertNotIn("WindowsApps", text)

    def test_the_scheme_points_at_the_program(self):
        self.assertTrue(self.line.startswith(b"ZEPA interface: "), self.line)
        values = [("Software\\Classes\\zepa", "", "URL:ZEPA invite"),
                  ("Software\\Classes\\zepa", "URL Protocol", ""),
                  ("Software\\Classes\\zepa\\DefaultIcon", "", f'"{WRITTEN_PATH}",0'),
                  ("Software\\Classes\\zepa\\shell\\open\\command", "", f'"{WRITTEN_PATH}" open "%1"')]
        if EMULATOR:
            code, text = reg_query(self.home.env, "HKCU\\Software\\Classes\\zepa", "/s")
            self.assertEqual(code, 0, text)
            for key, name, data in values:
                self.assertIn(f"HKEY_CURRENT_USER\\{key}\n", text)
                self.assertIn(f"    {name or '(Default)'}    REG_SZ    {data}".rstrip() + "\n", text)
        else:
            registry = self.home.read("registry")
            for key, name, data in values:
                self.assertIn(f"hkcu\t{key}\t{name}\tsz\t{data.replace('%', '%25')}\n", registry)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
