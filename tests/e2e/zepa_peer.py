"""A small host peer for player tests, written from the wire formats alone: it answers Hellos
with scripted Configs, pairs with SPAKE2 side B (python3-spake2), proves Hello tags and opens
sealed packets with python3-cryptography. It listens on loopback (or in a test's own network
namespace) only."""
import socket
import struct
import threading
import time

from spake2 import SPAKE2_B

import wire
from wire import MAGIC, Kind

HELLO, CONFIG, PING, PONG, DISCOVER, DISCOVER_REPLY, BYE, PAIR_REQUEST, PAIR_REPLY = (
    Kind.HELLO, Kind.CONFIG, Kind.PING, Kind.PONG, Kind.DISCOVER, Kind.DISCOVER_REPLY, Kind.BYE, Kind.PAIR_REQUEST,
    Kind.PAIR_REPLY)


class Peer:
    """answer(peer, hello) decides the reply to a Hello: a wire.Status, None for silence, or
    raw bytes to send as they are. The default is an honest host: Accepted for a proven tag,
    else PairingNeeded."""

    def __init__(self, host_id=77, pin="123456", width=1280, height=720, fps=60, name="Test PC",
                 bind=("127.0.0.1", 0), answer=None, also_reply=()):
        self.host_id, self.pin, self.name = host_id, pin, name
        self.width, self.height, self.fps = width, height, fps
        self.answer = answer or Peer.honest
        self.also_reply = list(also_reply)  # peers that answer our Discovers too, from their sockets
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(bind)
        self.sock.settimeout(0.1)
        self.port = self.sock.getsockname()[1]
        self.paired = {}       # token -> key
        self.pending = {}      # token -> key
        self.admitted = {}     # player nonce -> (config bytes, session key, address)
        self.hellos = []       # (time, decoded hello, source)
        self.pair_requests = 0
        self.discovers = 0
        self.sealed = []       # (kind, payload) that opened
        self.sent = 0          # our sealed counter towards players
        self.sending = threading.Lock()
        self.plain_byes = 0
        self.unopened = 0
        self.running = True
        self.thread = threading.Thread(target=self.loop, daemon=True)
        self.thread.start()

    def close(self):
        self.running = False
        self.thread.join()
        self.sock.close()

    # --- wire helpers
    def tag(self, key, token, nonce):
        return wire.hello_tag(key, token, nonce)

    def session_key(self, key, player_nonce, host_nonce):
        return wire.session_key(key, player_nonce, host_nonce)

    def config(self, status, host_nonce=bytes(16)):
        w, h, f = (self.width, self.height, self.fps) if status == wire.Status.ACCEPTED else (0, 0, 0)
        return struct.pack("<BBHHH", CONFIG, status, w, h, f) + host_nonce + struct.pack("<Q", self.host_id)

    @staticmethod
    def seal(key, role, kind, counter, payload):
        return wire.seal(key, role, kind, counter, payload)

    @staticmethod
    def open(key, role, datagram):
        return wire.open_sealed(key, role, datagram)

    def proven_key(self, hello):
        for store in (self.paired, self.pending):
            key = store.get(hello["token"])
            if key is not None and self.tag(key, hello["token"], hello["nonce"]) == hello["tag"]:
                return key
        return None

    def admit(self, hello, source, key):
        """Accepted for this Hello: the same Config for every repeat of its nonce."""
        if hello["nonce"] not in self.admitted:
            host_nonce = bytes(range(16, 32))
            self.paired[hello["token"]] = key
            self.admitted[hello["nonce"]] = (self.config(wire.Status.ACCEPTED, host_nonce),
                                             self.session_key(key, hello["nonce"], host_nonce), source)
        return self.admitted[hello["nonce"]][0]

    @staticmethod
    def honest(peer, hello, source):
        key = peer.proven_key(hello)
        if key is None:
            peer.pending.pop(hello["token"], None)
            return wire.Status.PAIRING_NEEDED
        return peer.admit(hello, source, key)

    # --- the loop
    def loop(self):
        while self.running:
            try:
                data, source = self.sock.recvfrom(70000)
            except socket.timeout:
                continue
            except OSError:
                return
            kind = data[0] if data else None
            if kind == HELLO and len(data) >= 56 and data[1:5] == MAGIC:
                token, flags, w, h, fps, kbps = struct.unpack_from("<QBHHHI", data, 5)
                hello = dict(token=token, flags=flags, width=w, height=h, fps=fps, kbps=kbps,
                             nonce=data[24:40], tag=data[40:56], name=data[56:88].decode("utf-8", "replace"))
                self.hellos.append((time.monotonic(), hello, source))
                reply = self.answer(self, hello, source)
                if isinstance(reply, int):
                    reply = self.config(reply)
                if reply is not None:
                    self.sock.sendto(reply, source)
            elif kind == PAIR_REQUEST and len(data) >= 14 and data[1:5] == MAGIC:
                self.pair_requests += 1
                token = struct.unpack_from("<Q", data, 5)[0]
                side_b = SPAKE2_B(self.pin.encode(), idA=wire.LABELS["PLAYER_IDENTITY"],
                                  idB=wire.LABELS["HOST_IDENTITY"])
                message = side_b.start()
                try:
                    self.pending[token] = side_b.finish(data[13:])
                except Exception:
                    continue
                self.sock.sendto(bytes([PAIR_REPLY]) + message, source)
            elif kind == DISCOVER and len(data) >= 5 and data[1:5] == MAGIC:
                self.discovers += 1
                for peer in [self] + self.also_reply:
                    peer.sock.sendto(peer.discover_reply(), source)
            elif data == bytes([BYE]):
                self.plain_byes += 1
            else:
                self.sealed_packet(data, source)

    def discover_reply(self):
        return bytes([DISCOVER_REPLY]) + MAGIC + struct.pack("<Q", self.host_id) + self.name.encode()

    def sealed_packet(self, data, source):
        for _, session_key, address in list(self.admitted.values()):
            if address != source:
                continue
            opened = self.open(session_key, wire.PLAYER_ROLE, data)
            if opened is None:
                continue
            kind, payload = opened
            self.sealed.append((kind, payload))
            if kind == PING and len(payload) >= 8:
                self.send_sealed(PONG, payload[:8] + struct.pack("<Q", int(time.monotonic() * 1e6)),
                                 (session_key, source))
            return
        self.unopened += 1

    def send_sealed(self, kind, payload, to=None):
        """To (session key, address), by default the player admitted last."""
        session_key, address = to or list(self.admitted.values())[-1][1:]
        with self.sending:
            self.sent += 1
            self.sock.sendto(self.seal(session_key, wire.HOST_ROLE, kind, self.sent, payload), address)

    def sealed_kinds(self):
        return [kind for kind, _ in self.sealed]
