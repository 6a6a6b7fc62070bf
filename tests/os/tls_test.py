#!/usr/bin/env python3
"""The TLS client against local servers with a test CA: a trusted leaf connects and reads to the
server's close-notify; an untrusted root, a wrong name, a leaf whose issuer is not sent and a
server that never speaks TLS are refused. Natively the root comes through SSL_CERT_FILE, under
Wine from the prefix's Root store.

Usage: tls_test.py [EMULATOR] TLS_PEER"""
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import test_ca  # noqa: E402

PEER = sys.argv[1:]
WINE = len(PEER) > 1


class Server:
    """Answers "pong" to whatever arrives, then sends its close-notify; None: never speaks."""

    def __init__(self, context):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.context = context
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            connection, _ = self.listener.accept()
            threading.Thread(target=self.answer, args=(connection,), daemon=True).start()

    def answer(self, connection):
        if self.context is None:
            threading.Event().wait(10)
            connection.close()
            return
        try:
            with self.context.wrap_socket(connection, server_side=True) as tls:
                tls.recv(16)
                tls.sendall(b"pong")
                tls.unwrap()
        except (OSError, ssl.SSLError):
            pass


class TlsClient(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="zepa-tls-")
        root = test_ca.Authority(cls.folder)
        stranger = test_ca.Authority(cls.folder, "Stranger Root")
        cls.servers = {
            "trusted": Server(root.server_context("trusted", ["localhost"])),
            "untrusted": Server(stranger.server_context("untrusted", ["localhost"])),
            "wrong name": Server(root.server_context("wrong", ["wrong.example"])),
            "partial chain": Server(root.server_context("partial", ["localhost"], via_hidden_intermediate=True)),
            "silent": Server(None),
        }
        cls.environment = dict(os.environ, SSL_CERT_FILE=root.pem)
        if WINE:
            registry = os.path.join(cls.folder, "root.reg")
            root.wine_registry_file(registry)
            subprocess.run(PEER[:-1] + ["reg", "import", registry], check=True, capture_output=True, timeout=120)

    def probe(self, label):
        done = subprocess.run(PEER + [str(self.servers[label].port), "localhost"], env=self.environment,
                              capture_output=True, text=True, timeout=60)
        return done.stdout.strip()

    def test_trusted_leaf_connects_and_reads_to_close_notify(self):
        self.assertEqual(self.probe("trusted"), "ok pong")

    def test_refusals(self):
        for label in ("untrusted", "wrong name", "partial chain", "silent"):
            with self.subTest(label):
                answer = self.probe(label)
                self.assertTrue(answer.startswith("failed "), answer)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
