#!/usr/bin/env python3
"""`zepa setup` as a process with the native build's headless window (ZEPA_SIM_WINDOW): the
choosing page's regions (the sound stand-in has a "CABLE Input", so the microphone driver counts
as installed), "Start with Windows" and a double press on "Install now" giving one
run, the elevated `drivers` run of the installed copy (the stand-in starts it at once; with
no download program every driver fails), the result page, and Open ZEPA ending the window.

Usage: setup_test.py PROGRAM"""
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = os.path.abspath(sys.argv[1])
SETTINGS = "relay_server=127.0.0.1:9\ncloud_server=127.0.0.1:9\ncloud_key=\n"


def texts(frame):
    return [op["text"] for op in frame["ops"] if "text" in op]


def centre(hit):
    x, y, w, h = hit["r"]
    return int(x + w / 2), int(y + h / 2)


class SetupProcess(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        root = self.folder.name
        self.paths = {name: os.path.join(root, name) for name in ("home", "local", "programs", "desktop", "temp")}
        for path in self.paths.values():
            os.mkdir(path)
        self.registry, self.log = os.path.join(root, "registry.txt"), os.path.join(root, "sim.log")
        self.commands = os.path.join(root, "window.txt")
        for path in (self.registry, self.commands):
            open(path, "w").close()
        self.env = dict(os.environ, ZEPA_HOME=self.paths["home"], LOCALAPPDATA=self.paths["local"],
                        ZEPA_SIM_PROGRAMS=self.paths["programs"], ZEPA_SIM_DESKTOP=self.paths["desktop"],
                        TMPDIR=self.paths["temp"], ZEPA_SIM_REGISTRY=self.registry, ZEPA_SIM_LOG=self.log,
                        ZEPA_SIM_WINDOW=self.commands, ZEPA_SIM_ELEVATE="yes")
        self.env.pop("ZEPA_SIM_CURL", None)
        self.installed = os.path.join(self.paths["local"], "Programs", "ZEPA", "zepa.exe")

    def start(self, lang):
        with open(os.path.join(self.paths["home"], "settings.txt"), "w") as f:
            f.write(SETTINGS + (f"lang={lang}\n" if lang else ""))
        process = subprocess.Popen([PROGRAM, "setup"], env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        self.addCleanup(process.stderr.close)
        return process

    def frames(self):
        try:
            with open(os.path.join(self.paths["home"], "window-frames.jsonl"), encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def frame_with(self, text, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for frame in reversed(self.frames()):
                if text in texts(frame):
                    return frame
            time.sleep(0.1)
        self.fail(f"no frame shows {text!r}")

    def send(self, *lines):
        with open(self.commands, "a") as f:
            f.write("".join(line + "\n" for line in lines))

    def hit(self, frame, act, name=None):
        return next(h for h in frame["hits"] if h["act"] == act and (name is None or h.get("name") == name))

    def test_install_runs_once_and_ends_on_open(self):
        process = self.start("en")
        frame = self.frame_with("Install ZEPA")
        self.assertFalse(frame["arabic"])
        self.assertEqual([(h["act"], h.get("name")) for h in frame["hits"]],
                         [(22, None), (21, "desktop"), (21, "autostart"), (21, "vigem"), (21, "vdd"), (23, None)])
        self.assertIn("Microphone  \u00b7  installed", texts(frame))
        # "Start with Windows" on, then "Install now" twice before the window repaints.
        install = centre(self.hit(frame, 23))
        self.send("click %d %d" % centre(self.hit(frame, 21, "autostart")))
        self.frame_with("Install ZEPA")
        self.send("click %d %d" % install, "click %d %d" % install)
        done = self.frame_with("All set!", 60)

        self.assertTrue(os.path.isfile(self.installed))
        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(self.installed), "zepa.old.exe")), "one run")
        with open(self.log, encoding="utf-8") as f:
            runs = [line for line in f if line.startswith("runas ")]
        self.assertEqual(len(runs), 1, runs)
        self.assertIn("drivers vigem,vdd ", runs[0])
        with open(self.registry, encoding="utf-8") as f:
            self.assertIn(f'\\Run\tZEPA\tsz\t"{self.installed}"', f.read())
        with open(os.path.join(self.paths["home"], "settings.txt")) as f:
            self.assertIn("run_at_login=1\n", f.read())
        failed = [t for t in texts(done) if t.split(": ")[0] in ("Controllers", "Virtual screen", "Microphone")]
        self.assertEqual(len(failed), 2, texts(done))
        self.assertTrue(all(": " in t and t.split(": ", 1)[1] for t in failed), failed)
        self.assertEqual(os.listdir(self.paths["temp"]), [], "the progress file is gone")

        # Open ZEPA ends the window. (The copy it starts ends with it here: natively a child dies
        # with its parent, as in a job; the unit tests see it started with ZEPA_HANDOVER=1.)
        self.send("click %d %d" % centre(self.hit(done, 24)))
        self.assertEqual(process.wait(timeout=30), 0)

    def test_arabic_mirrors_the_page(self):
        process = self.start(None)
        frame = self.frame_with("ثبّت ZEPA")
        self.assertTrue(frame["arabic"])
        panel = next(op for op in frame["ops"] if op["op"] == "fill" and op["colour"] == "070707")
        self.assertEqual(panel["r"], [640, 0, 360, 680])
        self.assertAlmostEqual(self.hit(frame, 22)["r"][0], 48, places=3)
        self.send("close")
        self.assertEqual(process.wait(timeout=30), 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
