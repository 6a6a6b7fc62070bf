#!/usr/bin/env python3
"""A scripted DNS resolver on UDP for tests: answers each query by the next word of its script
and logs every query. Words: "none" (no reply), "wrong-id", "short" (12 bytes), "nxdomain"
(response code 3), "empty" (no answers), "a" (one A record), "stray" (a good answer from
another port); past the script's end the last word repeats.

Usage: test_dns.py PORT SCRIPT-WORDS... (prints "listening on HOST:PORT")."""
import socket
import struct
import sys
import threading
import time


class Dns:
    def __init__(self, script, host="127.0.0.1", port=0):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((host, port))
        self.sock.settimeout(0.05)
        self.stray = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.stray.bind((host, 0))
        self.address = self.sock.getsockname()
        self.script = list(script) or ["none"]
        self.queries = []  # (seconds since start, bytes)
        self.start_time = time.monotonic()
        self.running = False
        self.lock = threading.Lock()

    def start(self):
        self.running = True
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()
        return self

    def stop(self):
        self.running = False
        self.thread.join()
        self.sock.close()
        self.stray.close()

    def logged(self):
        with self.lock:
            return list(self.queries)

    def serve(self):
        while self.running:
            try:
                query, peer = self.sock.recvfrom(512)
            except socket.timeout:
                continue
            with self.lock:
                word = self.script[min(len(self.queries), len(self.script) - 1)]
                self.queries.append((time.monotonic() - self.start_time, query))
            reply = self.reply(word, query)
            if reply is not None:
                (self.stray if word == "stray" else self.sock).sendto(reply, peer)

    @staticmethod
    def reply(word, query):
        if word == "none" or len(query) < 12:
            return None
        ident = query[:2]
        if word == "wrong-id":
            ident = bytes([ident[0] ^ 0xFF, ident[1]])
        rcode, answers = {"nxdomain": (3, 0), "empty": (0, 0)}.get(word, (0, 1))
        head = ident + struct.pack(">HHHHH", 0x8180 | rcode, 1, answers, 0, 0)
        if word == "short":
            return head[:12]
        record = b"\xc0\x0c" + struct.pack(">HHIH", 1, 1, 60, 4) + bytes([192, 0, 2, 1]) if answers else b""
        return head + query[12:] + record


def main():
    dns = Dns(sys.argv[2:], port=int(sys.argv[1])).start()
    print("listening on %s:%d" % dns.address, flush=True)
    try:
        while True:
            time.sleep(1)
    except KeyboardInterrupt:
        dns.stop()


if __name__ == "__main__":
    main()
