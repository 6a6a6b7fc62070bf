#!/usr/bin/env python3
"""Checks our QR encoder against independent tools: every matrix, drawn as a picture with its
quiet zone, must read back with zbarimg (zbar-tools) to the very bytes it was made from, and
must be the size libqrencode (qrencode -8 -l M) picks for the same bytes, which is the smallest
version that holds them at level M. Our side is the QR peer (natively or through the Wine
wrapper). Usage: qr_test.py [EMULATOR...] PEER"""
import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile
import unittest

PEER = sys.argv[1:]
QUIET, SCALE = 4, 3
LONGEST_AT_M = 2331  # bytes in version 40


class Peer:
    def __init__(self):
        self.process = subprocess.Popen(PEER, stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def encode(self, data):
        self.process.stdin.write((data.hex() or "-").encode() + b"\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline().decode().strip()
        if not line:
            raise AssertionError("the peer ended")
        if line == "none":
            return None
        size, modules = line.split(" ")
        size = int(size)
        assert len(modules) == size * size, "matrix of the wrong length"
        return size, modules

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=60)


def picture(size, modules, path):
    """A binary PGM, light quiet zone around, each module SCALE pixels."""
    side = (size + 2 * QUIET) * SCALE
    rows = []
    for y in range(-QUIET, size + QUIET):
        row = bytearray()
        for x in range(-QUIET, size + QUIET):
            dark = 0 <= x < size and 0 <= y < size and modules[y * size + x] == "1"
            row += (b"\x00" if dark else b"\xff") * SCALE
        rows += [bytes(row)] * SCALE
    with open(path, "wb") as out:
        out.write(b"P5 %d %d 255\n" % (side, side) + b"".join(rows))


def read_back(path):
    done = subprocess.run(["zbarimg", "--quiet", "--raw", "-Sbinary", "-Sdisable", "-Sqrcode.enable", path],
                          capture_output=True, timeout=60)
    return done.returncode, done.stdout


def reference_size(data):
    done = subprocess.run(["qrencode", "-8", "-l", "M", "-t", "ASCII", "-m", "0", "-o", "-"],
                          input=data, capture_output=True, timeout=60)
    return len(done.stdout.splitlines()) if done.returncode == 0 else None


def texts():
    """Texts of 1 to 300 bytes: authenticator links, Arabic and Latin UTF-8, and random bytes
    (no zero byte: the reference tool reads its input as a C string)."""
    chance = random.Random(34)
    link = "otpauth://totp/ZEPA:%D8%B9%D9%84%D9%8A?secret=JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP&issuer=ZEPA&"
    words = ("زيبا يلعب معك", "Ünïcödé ✓ ", "ABCDEFGHIJKLMNOP0123456789 ")
    for size in range(1, 301):
        kind = size % 4
        if kind == 0:
            data = (link * 4).encode()[:size]
        elif kind == 1:
            data = bytes(chance.randrange(1, 256) for _ in range(size))
        else:
            data = (words[kind - 2] * 40).encode()[:size]
        yield data


class Qr(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.peer = Peer()
        cls.folder = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.peer.close()
        cls.folder.cleanup()

    def test_texts_read_back_at_the_reference_size(self):
        cases = []
        for data in texts():
            matrix = self.peer.encode(data)
            self.assertIsNotNone(matrix, f"{len(data)} bytes")
            path = os.path.join(self.folder.name, f"{len(data)}.pgm")
            picture(*matrix, path)
            cases.append((data, matrix[0], path))
        with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
            decoded = list(pool.map(lambda case: read_back(case[2]), cases))
            sizes = list(pool.map(lambda case: reference_size(case[0]), cases))
        for (data, size, _), (code, text), reference in zip(cases, decoded, sizes):
            with self.subTest(size=len(data)):
                self.assertEqual(code, 0, "zbarimg found no code")
                self.assertEqual(text, data)
                self.assertEqual(size, reference)

    def test_capacity_of_version_40_at_m(self):
        longest = bytes([0x41]) * LONGEST_AT_M
        matrix = self.peer.encode(longest)
        self.assertIsNotNone(matrix)
        self.assertEqual(matrix[0], reference_size(longest))
        self.assertEqual(matrix[0], 177)
        path = os.path.join(self.folder.name, "longest.pgm")
        picture(*matrix, path)
        self.assertEqual(read_back(path), (0, longest))
        for size in (LONGEST_AT_M + 1, 3000):
            with self.subTest(size=size):
                self.assertIsNone(self.peer.encode(b"a" * size))
        self.assertIsNone(reference_size(b"a" * (LONGEST_AT_M + 1)))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
