#!/usr/bin/env python3
"""The Windows installer and driver installation in a private Wine prefix with a display of its
own: install_with(true) twice, both shortcuts read back through IShellLinkW, the uninstall entry
as `reg query` shows it, a game shortcut with an em dash, the uninstall's boxes answered by
window_peer-style pressing, and the drivers command (Wine has no curl.exe; then tools/
fake_curl.cpp in system32 fetching from a local server) directly and through the elevation verb.

Not checked: the removal script deleting itself (Wine's cmd skips `(goto) 2>nul & del "%~f0"`),
and the unpacking and signature check (Wine's powershell.exe is a stub that does nothing).

Usage: install_wine_test.py ZEPA.EXE INSTALL_PEER.EXE FAKE_CURL.EXE EMULATOR...
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
from wine_prefix import PrivateDesktop  # noqa: E402
from driver_server import DriverServer  # noqa: E402

ZEPA, PEER, FAKE_CURL = (os.path.abspath(p) for p in sys.argv[1:4])
EMULATOR = sys.argv[4:]
KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZEPA"
GAME = "Chess \u2014 Pro: 2"


def windows(path):
    return "Z:" + path.replace("/", "\\")


class InstallWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory()
        cls.desktop = PrivateDesktop(cls.temp.name, EMULATOR)
        prefix = cls.desktop.env["WINEPREFIX"]
        cls.drive = os.path.join(prefix, "drive_c")
        users = [u for u in os.listdir(os.path.join(cls.drive, "users")) if u != "Public"]
        cls.user = users[0]
        cls.profile = os.path.join(cls.drive, "users", cls.user)
        # A fresh prefix links Desktop and Documents to the real home folder: make them its own.
        for name in ("Desktop", "Documents"):
            path = os.path.join(cls.profile, name)
            if os.path.islink(path):
                os.remove(path)
                os.makedirs(path)
        home = os.path.join(cls.temp.name, "home")
        os.makedirs(home)
        with open(os.path.join(home, "settings.txt"), "w") as f:
            f.write("lang=en\nrelay_server=127.0.0.1:9\ncloud_server=127.0.0.1:9\n")
        cls.served = os.path.join(cls.temp.name, "served")
        vigem = os.path.join(cls.served, "nefarius/ViGEmBus/releases/download/v1.22.0")
        os.makedirs(vigem)
        with open(os.path.join(vigem, "ViGEmBus_1.22.0_x64_x86_arm64.exe"), "wb") as f:
            f.write(b"not the published setup")
        os.makedirs(os.path.join(cls.served, "Download_CABLE"))
        with open(os.path.join(cls.served, "Download_CABLE", "VBCABLE_Driver_Pack46.zip"), "wb") as f:
            f.write(b"PK\x05\x06" + b"\0" * 18)
        cls.server = DriverServer(cls.served)
        origin = cls.server.__enter__()
        cls.env = dict(cls.desktop.env, WINEDLLOVERRIDES="winemenubuilder.exe=d", LC_ALL="C.UTF-8",
                       ZEPA_HOME=windows(home), ZEPA_FAKE_CURL_PORT=origin.rsplit(":", 1)[1])
        cls.folder = os.path.join(cls.profile, "AppData", "Local", "Programs", "ZEPA")
        cls.programs = os.path.join(cls.profile, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs")

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        cls.desktop.stop()
        cls.temp.cleanup()

    def wine(self, *words, program=PEER, timeout=120):
        done = subprocess.run(EMULATOR + [program, *words], env=self.env, capture_output=True, timeout=timeout)
        return done.returncode, done.stdout.decode("utf-8", "replace").replace("\r\n", "\n")

    def win_path(self, *parts):
        return "C:\\users\\" + self.user + "\\" + "\\".join(parts)

    def reg_query(self):
        return self.wine("query", KEY, program="reg")

    def test_1_install_twice_links_and_entry(self):
        first = self.wine("install")
        second = self.wine("install")
        installed = self.win_path("AppData", "Local", "Programs", "ZEPA", "zepa.exe")
        self.assertEqual(first, (0, installed + "\n"))
        self.assertEqual(second, (0, installed + "\n"))
        self.assertEqual(sorted(os.listdir(self.folder)), ["zepa.exe", "zepa.old.exe"])
        folder = installed.rsplit("\\", 1)[0]
        for link in (self.win_path("Desktop", "ZEPA.lnk"),
                     self.win_path("AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs", "ZEPA.lnk")):
            with self.subTest(link=link):
                self.assertEqual(self.wine("link", link), (0, f"{installed}||{folder}||0|ZEPA\n"))
        code, out = self.reg_query()
        self.assertEqual(code, 0, out)
        size = os.path.getsize(os.path.join(self.folder, "zepa.exe")) // 1024
        values = [line.split(None, 2) for line in out.splitlines() if line.startswith("    ")]
        # reg query lists the values by name; their order of writing is checked natively.
        self.assertEqual(sorted(values), sorted([
            ["DisplayName", "REG_SZ", "ZEPA"], ["DisplayVersion", "REG_SZ", "0.7.4"], ["Publisher", "REG_SZ", "ZEPA"],
            ["DisplayIcon", "REG_SZ", installed], ["InstallLocation", "REG_SZ", folder],
            ["UninstallString", "REG_SZ", f'"{installed}" uninstall'], ["URLInfoAbout", "REG_SZ", "https://zepa.app"],
            ["NoModify", "REG_DWORD", "0x1"], ["EstimatedSize", "REG_DWORD", hex(size)], ["NoRepair", "REG_DWORD", "0x1"]]))

    def test_2_game_shortcut_keeps_its_em_dash(self):
        path = self.win_path("Desktop", "Chess \u2014 Pro 2 (ZEPA).lnk")
        self.assertEqual(self.wine("game", GAME, "desk 1", "42"), (0, path + "\n"))
        self.assertTrue(os.path.exists(os.path.join(self.profile, "Desktop", "Chess \u2014 Pro 2 (ZEPA).lnk")))
        installed = self.win_path("AppData", "Local", "Programs", "ZEPA", "zepa.exe")
        self.assertEqual(self.wine("link", path),
                         (0, f'{installed}|launch "desk 1" 42||{installed}|0|{GAME} \u2014 ZEPA\n'))

    def drivers_run(self, *words):
        code, out = self.wine(*words, program=ZEPA)
        self.assertEqual(code, 0)
        self.assertEqual(glob.glob(os.path.join(self.drive, "windows", "temp", "zepa-drivers-*")), [])
        return out

    def test_3_drivers_without_curl_then_with_a_fake_one(self):
        out = self.drivers_run("drivers", "vigem")
        self.assertRegex(out, r"\Avigem download\nvigem fail cannot download: [^\n]+\n\Z")
        system32 = os.path.join(self.drive, "windows", "system32")
        shutil.copy(FAKE_CURL, os.path.join(system32, "curl.exe"))
        try:
            out = self.drivers_run("drivers", "vigem,cable")
            self.assertEqual(out, "vigem download\nvigem verify\nvigem fail the downloaded file is not the expected one\n"
                                  "cable download\ncable verify\ncable fail VBCABLE_Setup_x64.exe is missing from the package\n")
            progress = os.path.join(self.profile, "Temp", "zepa-drivers-test.txt")
            out = self.wine("elevate", windows(ZEPA), "vigem", self.win_path("Temp", "zepa-drivers-test.txt"))
            self.assertEqual(out, (0, "ok\n"))
            with open(progress) as f:
                self.assertEqual(f.read(), "vigem download\nvigem verify\n"
                                           "vigem fail the downloaded file is not the expected one\n")
        finally:
            os.remove(os.path.join(system32, "curl.exe"))

    def uninstall(self, *answers):
        child = subprocess.Popen(EMULATOR + [ZEPA, "uninstall"], env=self.env, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        texts = [self.wine("press", caption, answer) for caption, answer in answers]
        child.communicate(timeout=120)
        self.assertEqual(child.returncode, 0)
        return texts

    def test_4_uninstall_no_then_yes(self):
        question = "Remove ZEPA from this PC?\n\nYour settings and account stay saved in case you install it again.\n"
        self.assertEqual(self.uninstall(("Uninstall ZEPA", "no")), [(0, question)])
        self.assertEqual(sorted(os.listdir(self.folder)), ["zepa.exe", "zepa.old.exe"])
        self.assertEqual(self.reg_query()[0], 0)
        self.assertEqual(self.uninstall(("Uninstall ZEPA", "yes"), ("Uninstall ZEPA", "ok")),
                         [(0, question), (0, "ZEPA was removed.\n")])
        self.assertNotEqual(self.reg_query()[0], 0)
        self.assertFalse(os.path.exists(os.path.join(self.programs, "ZEPA.lnk")))
        self.assertEqual([n for n in os.listdir(os.path.join(self.profile, "Desktop")) if n.endswith(".lnk")], [])
        for _ in range(60):
            if not os.path.exists(self.folder):
                break
            time.sleep(0.5)
        self.assertFalse(os.path.exists(self.folder), "the removal script left the install folder")
        self.assertTrue(os.path.exists(os.path.join(self.temp.name, "home", "settings.txt")))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
