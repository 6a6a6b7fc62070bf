"""A private Wine prefix beside the run's one: hard links to its files, registry files of its
own, and so a wineserver of its own (which a test may start inside a network namespace)."""
import os
import shutil
import subprocess


def make_prefix(shared, prefix, emulator):
    """A private prefix: hard links to the run's prefix, with its own registry files."""
    if not os.path.exists(os.path.join(shared, "system.reg")):
        env = dict(os.environ, WINEPREFIX=shared, WINEDEBUG="-all")
        subprocess.run(emulator + ["wineboot", "-i"], env=env, capture_output=True, timeout=300)
        subprocess.run(["wineserver", "-w"], env=env, capture_output=True, timeout=300)
    if subprocess.run(["cp", "-al", shared, prefix], capture_output=True).returncode != 0:
        shutil.rmtree(prefix, ignore_errors=True)
        subprocess.run(["cp", "-a", shared, prefix], check=True)
    for name in ("system.reg", "user.reg", "userdef.reg"):
        os.remove(os.path.join(prefix, name))
        shutil.copy(os.path.join(shared, name), os.path.join(prefix, name))
    # The run's wineserver lock: this prefix gets a server of its own.
    if os.path.exists(os.path.join(prefix, "wineserver")):
        os.remove(os.path.join(prefix, "wineserver"))


class PrivateDesktop:
    """A private prefix in `folder` with a wineserver and an X display (Xvfb, 1280 × 1024 unless
    `screen` says "WIDTHxHEIGHT") of its own: programs started with `env` share no windows,
    pointer or focus with other tests."""

    def __init__(self, folder, emulator, screen=None):
        shared = os.environ.get("WINEPREFIX", "/tmp/zepa-wine-prefix")
        prefix = os.path.join(folder, "prefix")
        make_prefix(shared, prefix, emulator)
        # Xvfb picks a free display number itself and tells it on the pipe.
        read_end, write_end = os.pipe()
        size = ["-screen", "0", screen + "x24"] if screen else []
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp"] + size,
                                     pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            self.display = ":" + pipe.readline().strip()
        # Nothing answers at the resolver named here: no test asks the public one.
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", DISPLAY=self.display,
                        ZEPA_RESOLVER="127.0.0.1:9")
        subprocess.run(["wineserver", "-p"], env=self.env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        # Wine's services would inherit a program's pipes: start them on /dev/null first.
        subprocess.run(emulator + ["cmd", "/c", "exit"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        self.xvfb.kill()
        self.xvfb.wait()
