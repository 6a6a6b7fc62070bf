#!/usr/bin/env python3
"""A relay server for tests, written from the relay datagrams alone:

  Register  [1] "ZER1" [room 16] [token 16]   host -> relay, answered [4] (Accepted)
  Join      [2] "ZER1" [room 16]              player -> relay, answered [4]
  Data      [3] [guest number, 4 LE] [datagram]  host <-> relay
  Data      [3] [datagram]                    player <-> relay

Any answer not starting with 4 is a refusal. Each joined player gets a guest number of its
room, stable while it stays. Every datagram is logged with its time, direction and hex.

Use it in process (Relay(...).start()) or as a program: test_relay.py PORT [options].
"""
import argparse
import socket
import struct
import sys
import threading
import time

MAGIC = b"ZER1"
REGISTER, JOIN, DATA, ACCEPTED = 1, 2, 3, 4
REFUSED = 5


class Relay:
    """Options: silent (never answers), refuse (refuses every request), accept_nth (refuses the
    Joins before the Nth, accepts it and those after), stop_after (forwards and answers nothing
    after so many seconds), stray_first (each answer goes first from another port),
    refuse_registers (refuses that many Registers first)."""

    def __init__(self, port=0, host="127.0.0.1", silent=False, refuse=False, accept_nth=1,
                 stop_after=None, stray_first=False, log=None, refuse_registers=0):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((host, port))
        self.sock.settimeout(0.05)
        self.stray = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.stray.bind((host, 0))
        self.address = self.sock.getsockname()
        self.silent, self.refuse, self.accept_nth = silent, refuse, accept_nth
        self.stop_after, self.stray_first = stop_after, stray_first
        self.refuse_registers = refuse_registers
        self.log_file = log
        self.start_time = time.monotonic()
        self.lock = threading.RLock()
        self.records = []        # (seconds, direction, address, bytes)
        self.rooms = {}          # room id -> {"host": address, "tokens": set(), "guests": {address: number}}
        self.joins = 0
        self.next_number = 1
        self.running = False
        self.thread = None

    # The relay's side.
    def start(self):
        self.running = True
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()
        return self

    def stop(self):
        self.running = False
        if self.thread:
            self.thread.join()
        self.sock.close()
        self.stray.close()

    def log(self, direction, address, data):
        now = time.monotonic() - self.start_time
        with self.lock:
            self.records.append((now, direction, address, bytes(data)))
        if self.log_file:
            self.log_file.write(f"{now:9.3f} {direction} {address[0]}:{address[1]} {bytes(data).hex()}\n")
            self.log_file.flush()

    def send(self, data, address):
        self.log("out", address, data)
        self.sock.sendto(data, address)

    def answer(self, accepted, address):
        reply = bytes([ACCEPTED if accepted else REFUSED])
        if self.stray_first:
            self.log("stray", address, reply)
            self.stray.sendto(bytes([ACCEPTED]), address)
        self.send(reply, address)

    def stopped(self):
        return self.stop_after is not None and time.monotonic() - self.start_time > self.stop_after

    def serve(self):
        while self.running:
            try:
                data, address = self.sock.recvfrom(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            self.log("in", address, data)
            if not data or self.stopped():
                continue
            with self.lock:
                self.handle(data, address)

    def handle(self, data, address):
        kind = data[0]
        if kind in (REGISTER, JOIN) and self.silent:
            return
        if kind == REGISTER and len(data) == 37 and data[1:5] == MAGIC:
            if self.refuse or self.refuse_registers > 0:
                self.refuse_registers -= 1
                self.answer(False, address)
                return
            room = self.rooms.setdefault(data[5:21], {"host": None, "tokens": set(), "guests": {}})
            room["host"] = address
            room["tokens"].add(data[21:37])
            self.answer(True, address)
        elif kind == JOIN and len(data) == 21 and data[1:5] == MAGIC:
            self.joins += 1
            # A player may join before the room's host registers.
            room = self.rooms.setdefault(data[5:21], {"host": None, "tokens": set(), "guests": {}})
            accepted = not self.refuse and self.joins >= self.accept_nth
            if accepted and address not in room["guests"]:
                room["guests"][address] = self.next_number
                self.next_number += 1
            self.answer(accepted, address)
        elif kind == DATA:
            self.forward(data, address)

    def forward(self, data, address):
        for room in self.rooms.values():
            if address == room["host"] and len(data) >= 5:
                number = struct.unpack_from("<I", data, 1)[0]
                for player, n in room["guests"].items():
                    if n == number:
                        self.send(bytes([DATA]) + data[5:], player)
                return
            if address in room["guests"] and room["host"] is not None:
                header = struct.pack("<BI", DATA, room["guests"][address])
                self.send(header + data[1:], room["host"])
                return

    # What a test can make the relay send.
    def room_host(self, room_id=None):
        with self.lock:
            for key, room in self.rooms.items():
                if room_id in (None, key) and room["host"] is not None:
                    return room["host"]
        return None

    def to_host(self, number, payload, room_id=None):
        """[3][number][payload] to the room's host (a 5-byte Data when the payload is empty)."""
        self.send(struct.pack("<BI", DATA, number) + payload, self.room_host(room_id))

    def to_players(self, payload):
        """[3][payload] to every joined player (a 1-byte Data when the payload is empty)."""
        with self.lock:
            players = [p for room in self.rooms.values() for p in room["guests"]]
        for player in players:
            self.send(bytes([DATA]) + payload, player)

    def flood(self, count, first=100000, room_id=None):
        """Data with `count` fresh guest numbers to the room's host."""
        for number in range(first, first + count):
            self.to_host(number, b"\x00flood")

    def received(self, kind=None, source=None):
        """The datagrams that came in, optionally of one first byte and from one address."""
        with self.lock:
            return [(t, a, d) for t, direction, a, d in self.records
                    if direction == "in" and (kind is None or d[:1] == bytes([kind]))
                    and (source is None or a == source)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("port", type=int)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--refuse", action="store_true")
    parser.add_argument("--accept-nth", type=int, default=1)
    parser.add_argument("--stop-after", type=float)
    parser.add_argument("--stray-first", action="store_true")
    args = parser.parse_args()
    relay = Relay(args.port, args.host, args.silent, args.refuse, args.accept_nth, args.stop_after,
                  args.stray_first, log=sys.stdout)
    relay.start()
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        relay.stop()


if __name__ == "__main__":
    main()
