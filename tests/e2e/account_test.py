#!/usr/bin/python3
"""`zepa account ...` as a process against tools/cloud_server.py: the requests as the server
receives them, the exact output and exit code of each action, the approval wait, and a
brokered connection through the test relay to a real `zepa host`. Natively inside a network
namespace of its own (skipped where none can be made); under Wine a few process runs on
loopback, among them a remembered sign-in kept by DPAPI.

Usage: account_test.py ZEPA [EMULATOR...]
"""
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
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import cloud_test  # noqa: E402
import host_driver  # noqa: E402
import netns  # noqa: E402
import sessions  # noqa: E402
from test_relay import Relay  # noqa: E402

PROGRAM, EMULATOR = None, []
WINE_CASES = ["test_no_word_settles_prints_the_status_and_fails", "test_login_sends_every_field_and_prints_the_view",
              "test_reset_checks_the_password_before_asking"]
PASSWORD = "Pa55-word-xyz"
ROOM = "00112233445566778899aabbccddeeff"
SECRET = "5a" * 32
compact = cloud_test.compact


def view_text(reply):
    return json.dumps(reply, indent=2, ensure_ascii=False, sort_keys=True)


class Runs:
    """Homes for `zepa account` runs against one test cloud server."""
    SERVER_OPTIONS = ()

    def setUp(self):
        self.server = cloud_test.Server(*self.SERVER_OPTIONS)
        self.addCleanup(self.server.stop)
        self.homes = []
        self.fresh_home()

    def fresh_home(self, relay="127.0.0.1:9"):
        self.home = tempfile.mkdtemp(prefix="zepa-account-")
        self.homes.append(self.home)
        self.addCleanup(shutil.rmtree, self.home, True)
        self.write_settings(f"127.0.0.1:{self.server.port}", relay)

    def write_settings(self, cloud, relay="127.0.0.1:9"):
        with open(os.path.join(self.home, "settings.txt"), "w") as f:
            f.write(f"cloud_server={cloud}\ncloud_key={self.server.key}\nrelay_server={relay}\nname=PC\nlang=en\n")

    def start(self, *words):
        home = "Z:" + self.home.replace("/", "\\") if EMULATOR else self.home
        env = dict(os.environ, ZEPA_HOME=home, **sessions.SCREENS)
        env.pop("COMPUTERNAME", None)
        env.pop("ZEPA_PORT", None)
        process = subprocess.Popen(EMULATOR + [PROGRAM, "account", *words], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    def finish(self, process, timeout=40):
        out, err = process.communicate(timeout=timeout)
        text = out.decode() + err.decode()
        self.assertNotIn(PASSWORD, text)
        return process.returncode, out.decode(), err.decode()

    def run_account(self, *words, timeout=40):
        return self.finish(self.start(*words), timeout)

    def frames(self):
        """Every request text the server received so far, in order."""
        time.sleep(0.1)
        lines = self.server.out.seen + list(iter_queue(self.server.out.queue))
        self.server.out.seen = lines
        return [line.split(" ", 2)[2] for line in lines if line and line.startswith("frame ")]

    def sent(self, op):
        return [text for text in self.frames() if f'"op":"{op}"' in text]

    def tearDown(self):
        # The password is in no file the program left behind either.
        for home in self.homes:
            for folder, _, files in os.walk(home):
                for name in files:
                    with open(os.path.join(folder, name), "rb") as f:
                        self.assertNotIn(PASSWORD.encode(), f.read(), name)


class Account(Runs, unittest.TestCase):
    def test_no_word_settles_prints_the_status_and_fails(self):
        self.assertEqual(self.run_account(), (1, "server: signed-out\n", 'ZEPA: unknown account command ""\n'))
        self.assertEqual(self.run_account("LOGIN")[2], 'ZEPA: unknown account command "LOGIN"\n')

    def test_login_sends_every_field_and_prints_the_view(self):
        self.server.control('reply login {"token":"tok-1","recovery":"RC-1"}')
        view = {"user": "u", "ünï": "ç", "devices": [], "friends": [{"user": "b", "online": False}], "n": 1.5}
        self.server.control("reply state " + compact(view))
        code, out, err = self.run_account("login", "u", PASSWORD, "-", "123456")
        self.assertEqual(code, 0, err)
        login = json.loads(self.sent("login")[0])
        device = compact(login["device"])
        self.assertEqual(self.sent("login")[0],
                         '{"device":%s,"email":"","email_code":"","id":%d,"op":"login","pass":"%s",'
                         '"recovery":"","totp":"123456","user":"u"}' % (device, login["id"], PASSWORD))
        state = json.loads(self.sent("state")[-1])
        shown = dict(view, ok=True, id=state["id"])
        self.assertEqual(out, "server: signed-out\n\tsign-in: on (recovery code RC-1)\n" + view_text(shown) + "\n")
        # Remembered: the next process resumes from the file, which DPAPI sealed under Wine.
        with open(os.path.join(self.home, "cloud_session.bin"), "rb") as f:
            self.assertEqual(b"tok-1" in f.read(), not EMULATOR)
        self.server.control('reply state {"user":"u"}')
        code, out, _ = self.run_account("state")
        self.assertEqual(out.splitlines()[0], "server: on")
        self.assertIn('"token":"tok-1"', self.sent("resume")[0])

    def test_requests_of_the_other_words(self):
        self.server.control('reply register {"verify_email":"a@b.c"}')
        cases = [
            (["register", "u", PASSWORD, "a@b.c", "654321"], "register",
             '"email":"a@b.c","email_code":"654321"', "email code sent to a@b.c\n\tsign-in: signed-out\n"),
            (["forgot", " A@B.c "], "reset_password", '"email":" A@B.c "',
             "if that email has an account, a code was sent\n"),
            (["email", "New@X.y"], "email_set", '"email":"New@X.y"', "email code sent to New@X.y\n"),
            (["email", "New@X.y", "42"], "email_set", '"code":"42","email":"new@x.y"', ""),
            (["add", "bob"], "friend_add", '"op":"friend_add","user":"bob"', ""),
            (["accept", "bob"], "friend_accept", '"op":"friend_accept","user":"bob"', ""),
            (["remove", "bob"], "friend_remove", '"op":"friend_remove","user":"bob"', ""),
            (["approve", "ap-7", "trust"], "approve", '"approval":"ap-7"', ""),
            (["delete", PASSWORD, "111222"], "delete_account", '{"code":"111222","id":2,"op":"delete_account"',
             "account deleted\n"),
        ]
        for words, op, fragment, printed in cases:
            with self.subTest(words=words[0]):
                code, out, err = self.run_account(*words)
                self.assertEqual(code, 0, err)
                self.assertIn(fragment, self.sent(op)[-1])
                self.assertTrue(out.startswith("server: signed-out\n" + printed), out)
                self.assertTrue(out.endswith('\n  "ok": true\n}\n'), out)

    def test_reset_checks_the_password_before_asking(self):
        self.assertEqual(self.run_account("reset", "a@b.c", "1", "short77"), (1, "server: signed-out\n",
                                                                            "ZEPA: bad password\n"))
        self.assertEqual(self.sent("reset_password"), [])
        self.server.control('reply reset_password {"user":"bob"}')
        self.server.control('reply login {"token":"t","recovery":"R"}')
        code, out, _ = self.run_account("reset", " A@B.c", "77", PASSWORD)
        self.assertEqual(code, 0)
        self.assertTrue(out.startswith("server: signed-out\n\tsign-in: on\n"), out)
        self.assertIn('"code":"77","email":"a@b.c"', self.sent("reset_password")[0])
        self.assertIn('"user":"bob"', self.sent("login")[0])

    def test_a_login_waits_for_the_other_devices_answer(self):
        self.server.control('reply login {"pending":"p-1","totp":false}')
        for answer, status in (('{"ev":"approved","token":"t-2","remember":false}', "on"),
                               ('{"ev":"denied"}', "signed-out")):
            with self.subTest(answer=answer):
                process = self.start("login", "u", PASSWORD)
                self.server.frame("login")
                started = time.monotonic()
                time.sleep(3)
                self.server.control('push {"ev":"incoming","from":"bob"}')
                self.server.control('push {"ev":"incoming","from":5}')
                self.server.control("push " + answer)
                code, out, err = self.finish(process)
                self.assertEqual(code, 0, err)
                lines = out.splitlines()
                self.assertEqual(lines[:4], ["server: signed-out", "incoming connection from bob",
                                             "incoming connection from ?", f"\tsign-in: {status}"])
                self.assertLess(time.monotonic() - started, 6)

    def test_unusable_settings_and_a_server_that_is_down(self):
        self.write_settings("")
        self.assertEqual(self.run_account("login", "u", PASSWORD),
                         (1, "", "ZEPA: set cloud_server and cloud_key in the settings first\n"))
        self.assertFalse([line for line in self.server.out.seen if line.startswith("conn")])
        self.write_settings(f"127.0.0.1:{host_driver.free_port()}")
        started = time.monotonic()
        code, out, err = self.run_account("login", "u", PASSWORD)
        self.assertEqual((code, out), (1, "server: offline\n"))
        self.assertTrue(err.endswith("ZEPA: the ZEPA server is not reachable right now\n"), err)
        self.assertGreater(time.monotonic() - started, 9.5)

    def test_connect_sends_the_game_and_hands_the_link_to_the_player(self):
        self.server.control('reply connect {"name":"PC1","own":false,"relay":"127.0.0.1:9","room":"r","secret":"s"}')
        code, out, err = self.run_account("connect", "bob", "pc1", "--start", "steam:70", "--nope")
        self.assertEqual(self.sent("connect"), ['{"device":"pc1","game":"steam:70","id":2,"op":"connect","user":"bob"}'])
        self.assertEqual(out, "server: signed-out\nConnecting to PC1...\n")
        self.assertEqual(code, 1)
        self.assertIn("--nope", err)

    def test_connect_reaches_a_host_through_the_relay(self):
        relay = Relay().start()
        self.addCleanup(relay.stop)
        text = "%s:%d" % relay.address
        host_home = tempfile.mkdtemp(prefix="zepa-account-host-")
        self.addCleanup(shutil.rmtree, host_home, True)
        with open(os.path.join(host_home, "settings.txt"), "w") as f:
            f.write(f"name=E2E-PC\nrelay_server={text}\ncloud_server=127.0.0.1:9\n")
        host = sessions.Host(host_home, host_driver.free_port())
        self.addCleanup(host.stop)
        self.assertIsNotNone(host.wait_for(r"@host name=.* ip=\S* pin=(\d{6})$"), host.seen)
        for own, user, room, secret in ((True, "alice", ROOM, SECRET), (False, "bob", ROOM[::-1], "6b" * 32)):
            with self.subTest(own=own):
                self.fresh_home(text)  # a device the host has not met
                host.command(f"cloud {room} {secret} {int(own)} {text} {user}")
                reply = {"name": "E2E-PC", "own": own, "relay": text, "room": room, "secret": secret}
                self.server.control("reply connect " + compact(reply))
                process = self.start("connect", user, "dev-1", "--start", "steam:70", "--fps", "30", "--exit-after", "8",
                                     "--no-prompt")
                if not own:
                    request = host.wait_for(r"@request token=(\d+) ip=\S+ net=1 name=bob$")
                    self.assertIsNotNone(request, host.seen)
                    host.command(f"accept {request.group(1)}")
                code, out, err = self.finish(process, 60)
                self.assertEqual(code, 0, err + out)
                lines = out.splitlines()
                self.assertEqual(lines[:2], ["server: signed-out", "Connecting to E2E-PC..."])
                self.assertIn('"game":"steam:70"', self.sent("connect")[-1])
                # The options after the game reach the player.
                self.assertTrue(any(re.match(r"@connected .* fps=30 ", line) for line in lines), out)
                self.assertTrue(re.search(r"^@stats fps=[1-9]", out, re.M), out)
                shown = re.escape(user + (" (you)" if own else ""))
                guest = host.wait_for(r"@guest token=\d+ ip=127\.0\.0\.2 .* net=1 name=%s$" % shown)
                self.assertIsNotNone(guest, host.seen)


class Model(Runs, unittest.TestCase):
    """The same runs against the server's account model: codes by e-mail, another device's
    approval, a reset."""
    SERVER_OPTIONS = ("--accounts",)

    def view(self, out):
        return json.loads(out[out.index("\n{") + 1:])

    def mailed(self, email):
        return self.server.out.expect(r"^mail %s \d{6}$" % re.escape(email)).split()[2]

    def test_sign_up_by_code_then_a_second_device_waits_for_the_first(self):
        code, out, err = self.run_account("register", "u", PASSWORD, "A@b.c")
        self.assertEqual((code, out.splitlines()[1:3]), (0, ["email code sent to A@b.c", "\tsign-in: signed-out"]))
        code, out, err = self.run_account("register", "u", PASSWORD, "A@b.c", self.mailed("a@b.c"))
        self.assertEqual(code, 0, err)
        line = out.splitlines()[1]
        self.assertRegex(line, r"^\tsign-in: on \(recovery code [0-9a-f]{8}\)$")
        self.assertEqual((self.view(out)["user"], self.view(out)["email"]), ("u", "a@b.c"))
        first = self.home
        for mode, status in (("allow", "on"), ("deny", "signed-out")):
            with self.subTest(mode=mode):
                self.fresh_home()
                self.write_settings(f"127.0.0.1:{self.server.port}")
                waiting = self.start("login", "u", PASSWORD)
                self.server.frame("login")
                self.home = first
                approvals = []
                for _ in range(50):
                    approvals = self.view(self.run_account("state")[1])["approvals"]
                    if approvals:
                        break
                    time.sleep(0.1)
                self.assertEqual(len(approvals), 1)
                code, out, err = self.run_account("approve", approvals[0]["id"], mode)
                self.assertEqual(code, 0, err)
                code, out, err = self.finish(waiting)
                self.assertEqual((code, out.splitlines()[:2]), (0, ["server: signed-out", f"\tsign-in: {status}"]))

    def test_a_forgotten_password_is_reset_by_the_mailed_code(self):
        self.server.control(f"user bob {PASSWORD[::-1]} bob@x.y")
        self.assertEqual(self.run_account("forgot", " Bob@X.y")[1].splitlines()[1],
                         "if that email has an account, a code was sent")
        code, out, err = self.run_account("reset", "bob@x.y", self.mailed("bob@x.y"), PASSWORD)
        self.assertEqual(code, 0, err)
        self.assertEqual(out.splitlines()[1], "\tsign-in: on")
        self.assertEqual(self.view(out)["user"], "bob")
        self.assertEqual(self.run_account("login", "bob", PASSWORD[::-1])[2], "ZEPA: wrong user name or password\n")


def iter_queue(q):
    while True:
        try:
            line = q.get_nowait()
        except Exception:
            return
        if line is None:
            return
        yield line


if __name__ == "__main__":
    PROGRAM, EMULATOR = sys.argv[1], sys.argv[2:]
    sessions.program = lambda: PROGRAM
    if EMULATOR:
        unittest.main(argv=sys.argv[:1] + ["Account." + name for name in WINE_CASES], verbosity=2)
    netns.enter_or_skip()
    unittest.main(argv=sys.argv[:1], verbosity=2)
