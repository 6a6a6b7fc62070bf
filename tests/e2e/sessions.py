"""Real `zepa host` and `zepa play` processes on loopback, each with a home of its own, and a
relay between them that can see what the player sends. The program under test is the test
script's first argument; the host child is the one of host_driver."""
import collections
import os
import select
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import host_driver
from host_driver import free_port
from lines import Lines

# The player's screen and the host's one small monitor.
SCREENS = {"ZEPA_SIM_SCREEN": "1920x1080", "ZEPA_SIM_HZ": "60", "ZEPA_SIM_SCREENS": "320x180@0,0"}


def program():
    return sys.argv[1]


def environment(home, port, extra=None):
    env = dict(os.environ, ZEPA_HOME=home, ZEPA_PORT=str(port), **SCREENS)
    env.pop("COMPUTERNAME", None)
    env.update(extra or {})
    return env


class Host(host_driver.Host):
    """A `zepa host` child on the stand-in screens, named by its system."""

    def __init__(self, home, port, env=None):
        host_driver.configure(program())
        super().__init__(home, port, dict(SCREENS, **(env or {})), name=None)
        self.home = home


def play(home, port, *words, stdin=b"", timeout=60, env=None, address="127.0.0.1"):
    started = time.monotonic()
    done = subprocess.run([program(), "play", f"{address}:{port}", *words], input=stdin, capture_output=True,
                          timeout=timeout, env=environment(home, port, env))
    return done.returncode, done.stdout.decode(), done.stderr.decode(), time.monotonic() - started


class Player:
    """A running `zepa play`, for tests that act while it streams."""

    def __init__(self, home, port, *words, env=None):
        self.process = subprocess.Popen([program(), "play", f"127.0.0.1:{port}", *words], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=environment(home, port, env))
        self.output = Lines(self.process.stdout)
        self.errors = []
        self.error_reader = threading.Thread(target=lambda: self.errors.append(self.process.stderr.read()),
                                             daemon=True)
        self.error_reader.start()

    def wait_for(self, pattern, timeout=15):
        return self.output.wait_for(pattern, timeout)

    def wait_until(self, check, timeout=15):
        return self.output.wait_until(check, timeout)

    def finish(self, timeout=30):
        """Waits for the end: (exit code, standard output, standard error, monotonic end time)."""
        code = self.process.wait(timeout=timeout)
        ended = time.monotonic()
        out = "".join(self.output.all())
        self.error_reader.join()
        self.process.stdout.close()
        self.process.stderr.close()
        return code, out, self.errors[0].decode(), ended

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.finish()


class Proxy:
    """Relays datagrams between one player and the host on loopback and counts the kinds the
    player sends: a sealed packet's kind byte travels in the clear."""

    BUFFER = 4 << 20  # a keyframe's burst of shards must fit while this thread is busy

    def __init__(self, host_port):
        self.host = ("127.0.0.1", host_port)
        self.front, self.back = (socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(2))
        for side in (self.front, self.back):
            side.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, self.BUFFER)
            side.bind(("127.0.0.1", 0))
            side.setblocking(False)
        self.port = self.front.getsockname()[1]
        self.player = None
        self.kinds = collections.Counter()
        self.running = True
        self.thread = threading.Thread(target=self.relay, daemon=True)
        self.thread.start()

    def relay(self):
        while self.running:
            ready, _, _ = select.select([self.front, self.back], [], [], 0.1)
            for side in ready:
                while True:
                    try:
                        data, source = side.recvfrom(70000)
                    except (BlockingIOError, InterruptedError):
                        break
                    except OSError:  # an ICMP error from a host that is gone
                        continue
                    try:
                        if side is self.front:
                            self.player = source
                            self.kinds[data[0] if data else None] += 1
                            self.back.sendto(data, self.host)
                        elif self.player:
                            self.front.sendto(data, self.player)
                    except OSError:
                        pass

    def close(self):
        self.running = False
        self.thread.join()
        self.front.close()
        self.back.close()


class Case(unittest.TestCase):
    def folder(self):
        folder = tempfile.TemporaryDirectory(prefix="zepa-e2e-")
        self.addCleanup(folder.cleanup)
        return folder.name

    def start_host(self, env=None):
        """A host with its own home on a free port, and its PIN; skips while the build has no host."""
        host = Host(self.folder(), free_port(), env)
        self.addCleanup(host.stop)
        started = host.wait_for(r"@host name=.* ip=\S* pin=(\d{6})$")
        if started is None and host.process.poll() is not None:
            host.error_reader.join()
            if "not available in this version" in "".join(host.errors):
                self.skipTest("this build has no host yet")
        self.assertIsNotNone(started, host.seen)
        return host, started.group(1)


def read_lines(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as file:
        return file.read().splitlines()
