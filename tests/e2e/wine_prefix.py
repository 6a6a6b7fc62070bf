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
