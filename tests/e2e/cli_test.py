#!/usr/bin/env python3
"""Runs the real program file (natively, or through the Wine wrapper) and checks the exact bytes
of the command words that print, fail or parse options."""
import os
import re
import shutil
import socket
import subprocess
import tempfile
import sys
import unittest

PROGRAM = sys.argv[1]
EMULATOR = sys.argv[2:]
SOURCE = __file__.rsplit("/tests/", 1)[0] + "/src/app/dispatch.cpp"


def usage_text():
    source = open(SOURCE, encoding="utf-8").read()
    body = source.split("const std::string_view USAGE =", 1)[1].split(";\n", 1)[0]
    pieces = re.findall(r'"((?:[^"\\]|\\.)*)"', body)
    return "".join(p.encode().decode("unicode_escape") for p in pieces).encode("latin-1").decode("utf-8").encode()


def run(*words, program=PROGRAM, env=None):
    done = subprocess.run(EMULATOR + [program, *words], capture_output=True, timeout=120, stdin=subprocess.DEVNULL,
                          env=dict(os.environ, **(env or {})))
    return done.returncode, done.stdout, done.stderr


class Cli(unittest.TestCase):
    def test_version(self):
        self.assertEqual(run("version"), (0, b"0.7.4\n", b""))

    def test_help_words(self):
        usage = usage_text()
        self.assertEqual(len(usage), 1426)
        for word in ("help", "-h", "--help"):
            with self.subTest(word=word):
                self.assertEqual(run(word), (0, usage + b"\n", b""))

    def test_unknown_words(self):
        usage = usage_text()
        for word in ("Help", "HOST", "frobnicate"):
            with self.subTest(word=word):
                expected = b'ZEPA: unknown command "' + word.encode() + b'"\n\n' + usage + b"\n"
                self.assertEqual(run(word), (1, b"", expected))

    def test_play_option_failures(self):
        cases = [
            (["--fps"], "--fps needs a value"),
            (["--fps", "sixty"], "--fps must be a number"),
            (["--pin", "--trusted"], "--pin must be a number"),
            (["--res", "1920"], "--res looks like 1920x1080"),
            (["a.b.c.d", "e.f.g.h"], 'unknown option "e.f.g.h"'),
            (["--Fullscreen"], 'unknown option "--Fullscreen"'),
        ]
        for word in ("play", "client"):
            for arguments, message in cases:
                with self.subTest(word=word, arguments=arguments):
                    self.assertEqual(run(word, *arguments), (1, b"", ("ZEPA: " + message + "\n").encode()))

    def test_non_ascii_arguments_survive_the_system(self):
        word = "--\u0632\u064a\u0628-\U0001f3ae"
        self.assertEqual(run("play", word), (1, b"", ('ZEPA: unknown option "' + word + '"\n').encode()))

    def test_setup_rule_follows_the_program_file_name(self):
        with tempfile.TemporaryDirectory() as folder:
            suffix = os.path.splitext(PROGRAM)[1]
            setup = os.path.join(folder, "ZEPA-Setup" + suffix)
            plain = os.path.join(folder, "zepa" + suffix)
            shutil.copy(PROGRAM, setup)
            shutil.copy(PROGRAM, plain)
            home = os.path.join(folder, "home")
            os.mkdir(home)
            with open(os.path.join(home, "settings.txt"), "w") as settings:
                settings.write("relay_server=127.0.0.1:9\ncloud_server=127.0.0.1:9\ncloud_key=\n")
            with socket.socket() as probe:
                probe.bind(("127.0.0.1", 0))
                port = probe.getsockname()[1]
            # The window cannot be made (natively by its stand-in's switch, under Wine for want of
            # a display), so each takes the fallback.
            env = {"ZEPA_HOME": home, "ZEPA_UI_PORT": str(port), "ZEPA_SIM_WINDOW_FAIL": "create", "DISPLAY": ""}
            setup_code, _, setup_err = run(program=setup, env=env)
            ui_code, _, ui_err = run("ui", program=setup, env=env)
            plain_code, _, plain_err = run(program=plain, env=env)
        # Without a window or a browser the control process ends at once.
        self.assertEqual((setup_code, ui_code, plain_code), (1, 0, 0))
        # Until the window exists, setup ends with its error where "ui" falls back.
        self.assertIn(b"ZEPA: ", setup_err)
        self.assertTrue(ui_err.startswith(b"ZEPA window: "), ui_err)
        self.assertEqual(ui_err, plain_err)
        self.assertNotEqual(setup_err, plain_err)

    def test_failing_command_reports_cleanly(self):
        code, out, err = run("open", "junk")
        self.assertEqual((code, out), (1, b""))
        self.assertEqual(err, b"ZEPA: that is not an ZEPA invite\n")


@unittest.skipIf(EMULATOR, "steers the native stand-in encoder")
class StandInDiagnostics(unittest.TestCase):
    NONE = "none (no hardware encoder found for this codec)"

    def lines(self, word, **env):
        code, out, err = run(word, env=dict({"ZEPA_SIM_ENCODER_REFUSE": ""}, **env))
        self.assertEqual((code, err), (0, b""))
        return out.decode().splitlines()

    def test_codecs_without_encoders_still_lists_the_decoder(self):
        self.assertEqual(self.lines("codecs", ZEPA_SIM_ENCODER_REFUSE="h264,hevc"),
                         ["encoder H.264: " + self.NONE, "encoder HEVC: " + self.NONE,
                          "decoder (this GPU) outputs: NV12 (4:2:0)"])

    def test_a_refused_profile_has_no_line(self):
        full = self.lines("codecs")
        self.assertIn("  profile 6: inputs AYUV, 00000015", full)
        refused = self.lines("codecs", ZEPA_SIM_ENCODER_REFUSE="444")
        self.assertEqual([line for line in full if not line.startswith("  profile 6:")], refused)

    def test_444_reads_the_profile_back_from_the_stream_or_its_media_type(self):
        main = "profile 1: stream says profile_idc 1 (Main), chroma 4:2:0"
        full = "profile 6: stream says profile_idc 4 (range extensions), chroma 4:4:4"
        for sets in ("1", "0"):
            with self.subTest(inline_parameter_sets=sets):
                self.assertEqual(self.lines("test444", ZEPA_SIM_ENCODER_PARAMS=sets, ZEPA_SIM_DECODE="hevc"),
                                 ["--- input AYUV", full, "full colour on this device: false",
                                  "full colour from the built-in sample: false", main, "--- input RGB", full, main])
        refused = "profile 6: refused (the encoder does not accept this input type)"
        self.assertEqual(self.lines("test444", ZEPA_SIM_ENCODER_REFUSE="444"),
                         ["--- input AYUV", refused, main, "--- input RGB", refused, main])

if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
