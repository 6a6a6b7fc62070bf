"""A real `zepa host` child and a test guest written from the wire formats, for the process
tests: PIN pairing with python3-spake2 as side A, Hellos and their Configs, sealed packets both
ways with python3-cryptography. Call `configure` with the program (and an emulator) first."""
import os
import re
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest

from spake2 import SPAKE2_A

import wire
from lines import Lines, match
from wire import MAGIC, Kind, Status

PROGRAM = None
EMULATOR = []


def configure(program, emulator=()):
    global PROGRAM, EMULATOR
    PROGRAM, EMULATOR = program, list(emulator)


def home_text(path):
    """The folder as the program sees it (Wine maps the Linux root to drive Z:)."""
    return "Z:" + path.replace("/", "\\") if EMULATOR else path


PLAYER_ID, HOST_ID = wire.LABELS["PLAYER_IDENTITY"], wire.LABELS["HOST_IDENTITY"]
# Lines of the running stream's threads and its statistics, which come at their own pace.
NOISE = re.compile(r"@hstats |@rate |@encoder |@target |@stream |\[stream\] ")
HELLO, CONFIG, PING, PONG, BYE, DISCOVER, DISCOVER_REPLY, PAIR_REQUEST, PAIR_REPLY, BITRATE = (
    Kind.HELLO, Kind.CONFIG, Kind.PING, Kind.PONG, Kind.BYE, Kind.DISCOVER, Kind.DISCOVER_REPLY, Kind.PAIR_REQUEST,
    Kind.PAIR_REPLY, Kind.BITRATE)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def system_local_ip():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            s.connect(("192.168.255.255", 9))
            return s.getsockname()[0]
        except OSError:
            return None


class Host:
    """One `zepa host` child with its output collected line by line."""

    def __init__(self, home, port, extra_env=None, name="E2E-PC"):
        env = dict(os.environ, ZEPA_HOME=home_text(home), ZEPA_PORT=str(port))
        env.pop("COMPUTERNAME", None)
        if name is not None:
            env["COMPUTERNAME"] = name
        env.update(extra_env or {})
        self.port = port
        self.process = subprocess.Popen(EMULATOR + [PROGRAM, "host"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env)
        self.output = Lines(self.process.stdout)
        self.errors = []
        self.error_reader = threading.Thread(target=lambda: self.errors.extend(
            raw.decode("utf-8", "replace") for raw in self.process.stderr), daemon=True)
        self.error_reader.start()

    @property
    def seen(self):
        return self.output.seen

    def next_line(self, timeout=5.0, noise=False):
        """The next line, by default past the stream's own lines; None at the end or time-out."""
        deadline = time.monotonic() + timeout
        while (line := self.output.next(deadline - time.monotonic())) is not None:
            if noise or not NOISE.match(line):
                return line
        return None

    def expect(self, pattern, timeout=5.0):
        """Skips lines until one matches; only lines that come from now on count."""
        deadline = time.monotonic() + timeout
        while (line := self.next_line(deadline - time.monotonic(), noise=True)) is not None:
            if found := match(pattern, line):
                return found
        raise AssertionError("no line matching %r; seen: %r" % (pattern, self.seen[-15:]))

    def wait_for(self, pattern, timeout=15):
        """The first line, also of those already seen, that matches; else None."""
        return self.output.wait_for(pattern, timeout)

    def expect_exact(self, *texts, timeout=5.0):
        for text in texts:
            line = self.next_line(timeout)
            if line != text:
                raise AssertionError("expected %r, got %r; seen %r" % (text, line, self.seen[-10:]))

    def quiet(self, seconds):
        """The lines printed within `seconds`."""
        got = []
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            line = self.next_line(max(0.0, deadline - time.monotonic()))
            if line is not None:
                got.append(line)
        return got

    def command(self, line):
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()

    def banner(self):
        self.expect(r'ZEPA host ".*" is ready\.\n', timeout=60)
        pin = int(self.expect(r"@host name=.* ip=.* pin=(\d{6})\n").group(1))
        self.expect(r"Waiting for players on the same network\.\.\.  \(Ctrl\+C to stop\)\n")
        return pin

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=10)
        self.error_reader.join(timeout=10)
        self.process.stdin.close()
        self.process.stdout.close()
        self.process.stderr.close()
        # In the sanitizer build a fault of the child shows only on its standard error.
        first = next((i for i, line in enumerate(self.errors) if "Sanitizer" in line or "runtime error:" in line), None)
        if first is not None:
            raise AssertionError("the host reported a fault:\n%s" % "".join(self.errors[first:first + 20]))


class Player:
    """A test player socket on a loopback address."""

    def __init__(self, host, token, address="127.0.0.1"):
        self.host = host
        self.token = token
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        # Room for a burst of video with a few 60 KB clipboard messages while a test looks away.
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        self.sock.bind((address, 0))
        self.sock.settimeout(2.0)
        self.key = None
        self.link_key = None
        self.counter = 0
        self.nonce = None

    def close(self):
        self.sock.close()

    def send(self, data):
        self.sock.sendto(data, ("127.0.0.1", self.host.port))

    def receive(self, timeout=2.0):
        self.sock.settimeout(timeout)
        try:
            return self.sock.recv(70000)
        except socket.timeout:
            return None

    def pair(self, pin):
        side_a = SPAKE2_A(str(pin).encode(), idA=PLAYER_ID, idB=HOST_ID)
        self.send(bytes([PAIR_REQUEST]) + MAGIC + struct.pack("<Q", self.token) + side_a.start())
        reply = self.receive()
        if reply is None or reply[0] != PAIR_REPLY:
            return reply
        self.key = side_a.finish(reply[1:])
        return reply

    def hello(self, width=1280, height=720, fps=60, kbps=20000, flags=0, name="Test Player", nonce=None,
              key=None, wait=5.0):
        self.nonce = nonce or os.urandom(16)
        key = key if key is not None else self.key
        tag = wire.hello_tag(key, self.token, self.nonce) if key else bytes(16)
        self.used_key = key
        data = bytes([HELLO]) + MAGIC + struct.pack("<QBHHHI", self.token, flags, width, height, fps, kbps)
        self.send(data + self.nonce + tag + name.encode())
        return self.config(wait)

    def config(self, wait=5.0):
        # The host opens its capture and encoder before it answers: a slow build on a busy
        # machine takes its time.
        while True:
            reply = self.receive(wait)
            if reply is None:
                return None
            if reply[0] == CONFIG:
                status, w, h, fps = struct.unpack_from("<BHHH", reply, 1)
                host_nonce = reply[8:24]
                host_id = struct.unpack_from("<Q", reply, 24)[0]
                if status == Status.ACCEPTED:
                    self.link_key = wire.session_key(self.used_key, self.nonce, host_nonce)
                    self.counter = 0
                return dict(status=status, w=w, h=h, fps=fps, nonce=host_nonce, id=host_id, raw=reply)

    def sealed(self, kind, payload=b""):
        self.counter += 1
        self.send(wire.seal(self.link_key, wire.PLAYER_ROLE, kind, self.counter, payload))

    def open(self, packet):
        opened = wire.open_sealed(self.link_key, wire.HOST_ROLE, packet)
        if opened is None:
            raise AssertionError("a packet from the host that does not open: %r" % packet[:16])
        return opened

    def opened(self, seconds):
        """Yields (kind, payload) of the sealed packets that arrive within `seconds`."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            packet = self.receive(max(0.05, deadline - time.monotonic()))
            if packet is not None and packet[0] not in (CONFIG, PAIR_REPLY, DISCOVER_REPLY):
                yield self.open(packet)

    def sealed_packets(self, seconds, kinds=None):
        """(arrival time, kind, payload) of the sealed packets of `kinds` (all when None)."""
        return [(time.monotonic(), kind, payload) for kind, payload in self.opened(seconds)
                if kinds is None or kind in kinds]

    def wait_sealed(self, kind, timeout=3.0):
        return next((payload for got, payload in self.opened(timeout) if got == kind), None)


class HostCase(unittest.TestCase):
    extra_env = {}

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.home = os.path.join(self.folder.name, "home")
        os.makedirs(self.home)
        with open(os.path.join(self.home, "client_token.txt"), "w") as f:
            f.write("777")
        # Wine sets its own COMPUTERNAME, so the host's name comes from the settings.
        with open(os.path.join(self.home, "settings.txt"), "w") as f:
            f.write("name=E2E-PC\n")
        self.host = None
        self.players = []

    def tearDown(self):
        for player in self.players:
            player.close()
        if self.host:
            self.host.stop()
        self.folder.cleanup()

    def start(self, **kwargs):
        if self.host:
            self.host.stop()
        self.host = Host(self.home, kwargs.pop("port", None) or free_port(), dict(self.extra_env, **kwargs.pop("env", {})),
                         **kwargs)
        self.pin = self.host.banner()
        return self.host

    def player(self, token, address="127.0.0.1"):
        player = Player(self.host, token, address)
        self.players.append(player)
        return player

    def paired_player(self, token, name="Test Player", **hello):
        """A player paired by PIN and admitted as the room's first guest."""
        player = self.player(token)
        self.assertEqual(player.pair(self.pin)[0], PAIR_REPLY)
        self.assertEqual(player.hello(name=name, **hello)["status"], Status.ACCEPTED)
        self.host.expect(r"@guest token=%d .*\n" % token)
        return player

    def read(self, name):
        with open(os.path.join(self.home, name), encoding="utf-8") as f:
            return f.read()
