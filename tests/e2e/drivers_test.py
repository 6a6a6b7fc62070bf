#!/usr/bin/env python3
"""`zepa drivers` as a process over the native stand-ins: downloads through Debian's curl from
tools/driver_server.py on loopback, the presence checks, PowerShell's signature answer and the
setup's exit code scripted, and the exact progress lines on standard output and in the file.

Usage: drivers_test.py PROGRAM
"""
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
from driver_server import DriverServer  # noqa: E402

PROGRAM = os.path.abspath(sys.argv[1])
VDD = b"vdd setup bytes"
VIGEM = b"vigem setup bytes"
VENDOR = "Valid|CN=Vincent Burel, O=Vincent Burel, L=Paris, C=FR"
ALL_STAGES = ["download", "verify", "install", "done"]


def lines(name, stages):
    return "".join(f"{name} {stage}\n" for stage in stages)


class Drivers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.served = tempfile.TemporaryDirectory()
        root = cls.served.name
        files = {
            "vdd/parsec-vdd-0.45.0.0.exe": VDD,
            "nefarius/ViGEmBus/releases/download/v1.22.0/ViGEmBus_1.22.0_x64_x86_arm64.exe": VIGEM,
        }
        for path, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "wb") as f:
                f.write(data)
        os.makedirs(os.path.join(root, "Download_CABLE"))
        with zipfile.ZipFile(os.path.join(root, "Download_CABLE", "VBCABLE_Driver_Pack46.zip"), "w") as pack:
            pack.writestr("VBCABLE_Setup_x64.exe", b"x64")
            pack.writestr("arm/VBCABLE_Setup_ARM64.exe", b"arm")
        cls.server = DriverServer(root)
        cls.origin = cls.server.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        cls.served.cleanup()

    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.tmp = os.path.join(self.temp.name, "tmp")
        home = os.path.join(self.temp.name, "home")
        os.makedirs(self.tmp)
        os.makedirs(home)
        with open(os.path.join(home, "settings.txt"), "w") as f:
            f.write("relay_server=127.0.0.1:9\ncloud_server=127.0.0.1:9\n")
        self.log = os.path.join(self.temp.name, "log.txt")
        self.progress = os.path.join(self.temp.name, "progress file.txt")
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("ZEPA_") and k != "PROCESSOR_ARCHITECTURE"}
        self.env.update({
            "ZEPA_HOME": home, "TMPDIR": self.tmp, "ZEPA_SIM_LOG": self.log,
            "ZEPA_SIM_REGISTRY": os.path.join(self.temp.name, "registry.txt"),
            "ZEPA_SIM_OUTPUTS": "Speakers (Test Audio)", "ZEPA_SIM_CURL": "/usr/bin/curl",
            "ZEPA_SIM_DRIVER_ORIGIN": self.origin,
            "ZEPA_SIM_DIGEST_VDD": hashlib.sha256(VDD).hexdigest(),
            "ZEPA_SIM_DIGEST_VIGEM": hashlib.sha256(VIGEM).hexdigest(),
            "ZEPA_SIM_POWERSHELL": VENDOR,
        })

    def tearDown(self):
        self.temp.cleanup()

    def run_drivers(self, *words, **env):
        self.env.update(env)
        done = subprocess.run([PROGRAM, "drivers", *words], env=self.env, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, b"")
        self.assertEqual(os.listdir(self.tmp), [], "the working folder is left")
        return done.stdout.decode()

    def logged(self, prefix):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return [line for line in f.read().splitlines() if line.startswith(prefix)]

    def test_known_names_in_order_with_progress_file(self):
        with open(self.progress, "w") as f:
            f.write("earlier\n")
        out = self.run_drivers("vdd,bogus,,cable", self.progress)
        self.assertEqual(out, lines("vdd", ALL_STAGES) + lines("cable", ALL_STAGES))
        with open(self.progress) as f:
            self.assertEqual(f.read(), "earlier\n" + out)
        setups = self.logged("setup ")
        self.assertEqual(len(setups), 2, setups)
        self.assertIn('parsec-vdd-0.45.0.0.exe" "/S" in ', setups[0])
        self.assertIn('VBCABLE_Setup_x64.exe" "-i" "-h" in ', setups[1])
        self.assertIn("Get-AuthenticodeSignature -LiteralPath '", "\n".join(self.logged('"powershell.exe"')))

    def test_nothing_asked_prints_nothing(self):
        self.assertEqual(self.run_drivers(), "")
        self.assertEqual(self.run_drivers("bogus"), "")

    def test_present_driver_is_done_at_once_each_time_it_is_named(self):
        out = self.run_drivers("vdd,vdd,cable", ZEPA_SIM_VDD="version=1",
                               ZEPA_SIM_OUTPUTS="CABLE Input (VB-Audio Virtual Cable)")
        self.assertEqual(out, "vdd done\nvdd done\ncable done\n")
        self.assertEqual(self.logged('"curl.exe"'), [])

    def test_a_name_twice_is_installed_twice(self):
        self.assertEqual(self.run_drivers("vigem,vigem"), lines("vigem", ALL_STAGES) * 2)
        self.assertEqual(len(self.logged('"curl.exe"')), 2)

    def test_setup_exit_codes(self):
        self.assertEqual(self.run_drivers("vdd", ZEPA_SIM_SETUP_EXIT="3010"), lines("vdd", ALL_STAGES))
        self.assertEqual(self.run_drivers("vdd", ZEPA_SIM_SETUP_EXIT="4294967295"),
                         lines("vdd", ALL_STAGES[:3]) + "vdd fail the setup ended with code -1\n")

    def test_digest_mismatch_installs_nothing(self):
        out = self.run_drivers("vigem", ZEPA_SIM_DIGEST_VIGEM="0" * 64)
        self.assertEqual(out, lines("vigem", ALL_STAGES[:2]) + "vigem fail the downloaded file is not the expected one\n")
        self.assertEqual(self.logged("setup "), [])

    def test_signature_must_be_valid_and_the_vendors(self):
        cases = [
            ("NotSigned|CN=Vincent Burel, O=Vincent Burel", "(CN=Vincent Burel, O=Vincent Burel)"),
            ("Valid", "()"),
            ("Valid|CN=Someone, O=Vincent Burel vb-audio", "(CN=Someone, O=Vincent Burel vb-audio)"),
        ]
        for report, subject in cases:
            with self.subTest(report=report):
                out = self.run_drivers("cable", ZEPA_SIM_POWERSHELL=report)
                self.assertEqual(out, lines("cable", ALL_STAGES[:2]) +
                                 f"cable fail the setup's signature is not VB-Audio's {subject}\n")

    def test_arm64_in_any_case_takes_the_arm64_setup(self):
        self.assertEqual(self.run_drivers("cable", PROCESSOR_ARCHITECTURE="ARM64"), lines("cable", ALL_STAGES))
        self.assertIn("VBCABLE_Setup_ARM64.exe", self.logged("setup ")[0])

    def test_download_failures(self):
        out = self.run_drivers("vdd", ZEPA_SIM_DRIVER_ORIGIN=self.origin + "/missing")
        self.assertEqual(out, "vdd download\nvdd fail download failed (curl: (22) The requested URL returned error: 404)\n")
        self.env.pop("ZEPA_SIM_CURL")
        out = self.run_drivers("cable")
        self.assertRegex(out, r"\Acable download\ncable fail cannot download: [^\n]+\n\Z")

    def test_progress_link_is_not_followed(self):
        target = os.path.join(self.temp.name, "target.txt")
        with open(target, "w") as f:
            f.write("precious\n")
        os.symlink(target, self.progress)
        self.assertEqual(self.run_drivers("vdd", self.progress), lines("vdd", ALL_STAGES))
        with open(target) as f:
            self.assertEqual(f.read(), "precious\n")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
