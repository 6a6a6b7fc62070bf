#!/usr/bin/env python3
"""Checks our primitives against independent implementations: python3-cryptography for
ChaCha20-Poly1305, HKDF-SHA256, X25519 and Ed25519 on random inputs, and python3-spake2 for
SPAKE2 in both directions. Our side is the interop peer (natively or through the Wine wrapper)."""
import os
import subprocess
import sys
import unittest

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from spake2 import SPAKE2_A, SPAKE2_B

PEER = sys.argv[1:]
PLAYER = b"zepa-player"
HOST = b"zepa-host"
RAW = serialization.Encoding.Raw


def h(data):
    return data.hex() if data else "-"


class Peer:
    def __init__(self):
        self.process = subprocess.Popen(PEER, stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def ask(self, *words):
        self.process.stdin.write((" ".join(words) + "\n").encode())
        self.process.stdin.flush()
        line = self.process.stdout.readline().decode().strip()
        if not line:
            raise AssertionError("the peer ended")
        return line

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=60)


class Interop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.peer = Peer()

    @classmethod
    def tearDownClass(cls):
        cls.peer.close()

    def test_aead_matches_both_ways(self):
        for size in (0, 1, 15, 16, 17, 64, 1217, 1400):
            key, nonce, aad, plain = os.urandom(32), os.urandom(12), os.urandom(size % 13), os.urandom(size)
            expected = ChaCha20Poly1305(key).encrypt(nonce, plain, aad)
            with self.subTest(size=size):
                self.assertEqual(self.peer.ask("aead-seal", key.hex(), nonce.hex(), h(aad), h(plain)), expected.hex())
                self.assertEqual(self.peer.ask("aead-open", key.hex(), nonce.hex(), h(aad), expected.hex()), h(plain))
                tampered = bytearray(expected)
                tampered[size // 2] ^= 1
                self.assertEqual(self.peer.ask("aead-open", key.hex(), nonce.hex(), h(aad), tampered.hex()), "fail")

    def test_hkdf_matches(self):
        for size in (1, 16, 32, 42, 64, 255 * 32):
            salt, ikm, info = os.urandom(size % 40), os.urandom(1 + size % 70), os.urandom(size % 30)
            expected = HKDF(hashes.SHA256(), size, salt or None, info).derive(ikm)
            with self.subTest(size=size):
                self.assertEqual(self.peer.ask("hkdf", h(salt), h(ikm), h(info), str(size)), expected.hex())

    def test_x25519_matches(self):
        for _ in range(8):
            ours, theirs = os.urandom(32), X25519PrivateKey.generate()
            public = theirs.public_key().public_bytes(RAW, serialization.PublicFormat.Raw)
            expected = X25519PrivateKey.from_private_bytes(ours).exchange(X25519PublicKey.from_public_bytes(public))
            self.assertEqual(self.peer.ask("x25519", ours.hex(), public.hex()), expected.hex())

    def test_ed25519_verifies_their_signatures(self):
        for size in (0, 1, 100, 1000):
            key = Ed25519PrivateKey.generate()
            public = key.public_key().public_bytes(RAW, serialization.PublicFormat.Raw)
            message = os.urandom(size)
            signature = key.sign(message)
            with self.subTest(size=size):
                self.assertEqual(self.peer.ask("ed25519", public.hex(), h(message), signature.hex()), "1")
                bad = bytearray(signature)
                bad[size % 64] ^= 4
                self.assertEqual(self.peer.ask("ed25519", public.hex(), h(message), bad.hex()), "0")
                if message:
                    other = bytes([message[0] ^ 1]) + message[1:]
                    self.assertEqual(self.peer.ask("ed25519", public.hex(), h(other), signature.hex()), "0")

    def spake_with(self, our_side, our_password, their_password):
        theirs = (SPAKE2_B if our_side == "A" else SPAKE2_A)(their_password, idA=PLAYER, idB=HOST)
        their_message = theirs.start()
        our_message = bytes.fromhex(self.peer.ask("spake2-start", our_side, our_password.hex(), PLAYER.hex(), HOST.hex()))
        self.assertEqual(len(our_message), 33)
        self.assertEqual(our_message[:1], our_side.encode())
        their_key = theirs.finish(our_message)
        return self.peer.ask("spake2-finish", their_message.hex()), their_key.hex()

    def test_spake2_agrees_in_both_directions(self):
        for side in ("A", "B"):
            for password in (b"123456", b"000000", b"a link secret \xc3\xa9"):
                with self.subTest(side=side, password=password):
                    ours, theirs = self.spake_with(side, password, password)
                    self.assertEqual(ours, theirs)

    def test_spake2_wrong_password_gives_other_keys(self):
        for side in ("A", "B"):
            ours, theirs = self.spake_with(side, b"123456", b"123457")
            self.assertNotEqual(ours, "fail")
            self.assertNotEqual(ours, theirs)

    def test_spake2_refuses_their_malformed_messages(self):
        message = SPAKE2_B(b"123456", idA=PLAYER, idB=HOST).start()
        identity = bytes([1]) + bytes(31)
        for bad in (message[:32], message + b"\0", b"A" + message[1:], b"S" + message[1:], b"B" + identity):
            with self.subTest(bad=bad.hex()):
                self.peer.ask("spake2-start", "A", b"123456".hex(), PLAYER.hex(), HOST.hex())
                self.assertEqual(self.peer.ask("spake2-finish", bad.hex()), "fail")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
