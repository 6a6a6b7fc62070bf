#!/usr/bin/python3
"""A cloud server for tests: the channel's handshake and sealed frames, the request/reply ops
and pushed events, each scriptable, with faults a real server could show.

Usage: cloud_server.py [--port N] [--secret HEX] [--accounts [--relay HOST:PORT]]
         [--release FILE --release-version V --release-seed HEX --release-label TEXT --chunk N]
         [--publish-public HEX --uploads DIR]
(port 0: a free one on 127.0.0.1; --accounts answers with the account model of
cloud_accounts.py where no reply is scripted, and --relay is the relay its connections name)

With --release, "update_info" answers the file's manifest signed with the Ed25519 key of the
seed over "LABEL|version|size|sha256", and "update_chunk" {"offset"} up to N bytes of it in base64.
With --publish-public, "publish_begin" answers that "public" and a new "upload" name, chunks
must come in order, and "publish_end" writes the upload to DIR/NAME and prints
"published NAME VERSION SIZE SHA256" (the digest of what arrived).

Prints "port N" and "key HEX" (the static public key), then one line per event:
  "conn N"            a client connected (N counts from 1)
  "frame N TEXT"      the text of a frame client N sent, exactly as received
  "bad N WHY"         a frame of client N that did not open
  "ended N"           client N went away
Control lines on standard input (each applies to every later request or connection):
  reply OP JSON       the fields of OP's reply, "ok" true unless they say otherwise
  error OP TEXT       OP fails with "err" TEXT
  delay OP SECONDS    OP's reply waits that long
  drop OP             OP gets no reply
  hold N              the next N requests are answered together, in reverse order
  push JSON           JSON goes to every connected client as one frame
  user NAME PASS [EMAIL]  with --accounts: adds that user
  fault NAME          the next connection shows NAME (see FAULTS); "fault none" clears it
  send FAULT          the live connections get one bad frame: oversized, big, forged, empty, text
  update MODE         the release store from now on: upper (upper-case sha256, signed so), extra
                      (one byte more than the size), empty (an empty chunk), nottext ("data" a
                      number), badb64 ("data" not base64), refuse (update_info fails), normal
  quit
"""
import argparse
import base64
import hashlib
import json
import os
import select
import socket
import struct
import sys
import threading
import time

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cloud_accounts import Accounts  # noqa: E402

SALT = b"vurn-drift-w7"
MAX_BODY = 262144
# Handshake faults; "noread" completes the handshake and then stops reading.
FAULTS = {"pieces", "short", "silent", "otherkey", "noread"}

out_lock = threading.Lock()


def say(line):
    with out_lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def raw(key):
    return key.public_bytes(Encoding.Raw, PublicFormat.Raw)


def nonce(counter):
    return struct.pack("<Q", counter) + b"\0\0\0\0"


def compact(value):
    return json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False)


def read_exact(sock, size):
    data = b""
    while len(data) < size:
        piece = sock.recv(size - len(data))
        if not piece:
            raise EOFError
        data += piece
    return data


class Releases:
    """The update store: one release file served as a signed manifest and chunks."""

    MODES = {"normal", "upper", "extra", "empty", "nottext", "badb64", "refuse"}

    def __init__(self, path, version, seed, label, chunk):
        with open(path, "rb") as f:
            self.data = f.read()
        self.version, self.label, self.chunk = version, label, chunk
        self.key = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(seed))
        self.mode = "normal"

    def answer(self, op, request):
        if op == "update_info":
            if self.mode == "refuse":
                return {"ok": False, "err": "no release"}
            digest = hashlib.sha256(self.data).hexdigest()
            if self.mode == "upper":
                digest = digest.upper()
            text = f"{self.label}|{self.version}|{len(self.data)}|{digest}".encode()
            return {"ok": True, "version": self.version, "size": len(self.data), "sha256": digest,
                    "sig": self.key.sign(text).hex()}
        offset = request.get("offset", 0)
        part = self.data[offset:offset + self.chunk]
        if self.mode == "extra" and offset + len(part) >= len(self.data):
            part += b"!"
        data = base64.b64encode(part).decode()
        if self.mode == "empty" and offset > 0:
            data = ""
        elif self.mode == "nottext":
            data = 5
        elif self.mode == "badb64":
            data = "bm-3"
        return {"ok": True, "data": data}


class Uploads:
    """The publishing store: uploads in order, kept as files once ended."""

    def __init__(self, public, folder):
        self.public, self.folder, self.uploads = public, folder, {}

    def answer(self, op, request):
        if op == "publish_begin":
            name = f"u{len(self.uploads) + 1}"
            self.uploads[name] = {"version": request.get("version"), "data": b""}
            return {"ok": True, "public": self.public, "upload": name}
        upload = self.uploads.get(request.get("upload"))
        if upload is None:
            return {"ok": False, "err": "no such upload"}
        if op == "publish_chunk":
            if request.get("offset") != len(upload["data"]):
                return {"ok": False, "err": "chunk out of order"}
            upload["data"] += base64.b64decode(request.get("data", ""), validate=True)
            return {"ok": True}
        name = request["upload"]
        with open(os.path.join(self.folder, name), "wb") as f:
            f.write(upload["data"])
        say(f"published {name} {upload['version']} {len(upload['data'])} {hashlib.sha256(upload['data']).hexdigest()}")
        return {"ok": True}


class Script:
    def __init__(self):
        self.lock = threading.Lock()
        self.replies, self.errors, self.delays, self.dropped = {}, {}, {}, set()
        self.hold, self.held = 0, []
        self.fault = None


class Client:
    def __init__(self, server, sock, number):
        self.server, self.sock, self.number = server, sock, number
        self.send_lock = threading.Lock()
        self.sent = 0
        self.to_client = None

    def seal(self, text_bytes):
        with self.send_lock:
            body = ChaCha20Poly1305(self.to_client).encrypt(nonce(self.sent), text_bytes, None)
            self.sent += 1
            return struct.pack("<I", len(body)) + body

    def send_text(self, text):
        self.send_bytes(self.seal(text.encode("utf-8")))

    def send_json(self, value):
        self.send_text(compact(value))

    def send_bytes(self, data):
        try:
            with self.send_lock:
                self.sock.sendall(data)
        except OSError:
            pass

    def send_fault(self, name):
        if name == "oversized":
            self.send_bytes(struct.pack("<I", MAX_BODY + 1))
        elif name == "big":
            # A whole event of exactly the largest body: 16 bytes of it are the tag.
            text = b'{"ev":"x","pad":"' + b"p" * (MAX_BODY - 16 - 19) + b'"}'
            self.send_bytes(self.seal(text))
        elif name == "forged":
            self.send_bytes(struct.pack("<I", 24) + os.urandom(24))
        elif name == "empty":
            self.send_bytes(struct.pack("<I", 0))
        elif name == "text":
            self.send_bytes(self.seal(b"\xff\xfe"))

    def run(self, fault):
        try:
            self.serve(fault)
        except (EOFError, OSError):
            pass
        finally:
            self.server.forget(self)
            say(f"ended {self.number}")
            try:
                self.sock.close()
            except OSError:
                pass

    def serve(self, fault):
        hello = read_exact(self.sock, 36)
        if hello[:4] != b"ZEP1":
            return
        client_key = X25519PublicKey.from_public_bytes(hello[4:])
        if fault == "silent":
            while self.sock.recv(4096):
                pass
            return
        ephemeral = X25519PrivateKey.generate()
        answer = raw(ephemeral.public_key())
        if fault == "short":
            self.sock.sendall(answer[:31])
            return
        if fault == "pieces":
            self.sock.sendall(answer[:1])
            time.sleep(0.2)
            self.sock.sendall(answer[1:])
        else:
            self.sock.sendall(answer)
        static = X25519PrivateKey.generate() if fault == "otherkey" else self.server.secret
        material = static.exchange(client_key) + ephemeral.exchange(client_key)
        keys = HKDF(algorithm=hashes.SHA256(), length=64, salt=SALT, info=hello[4:] + answer).derive(material)
        to_server, self.to_client = keys[:32], keys[32:]
        if fault == "noread":
            self.server.add(self)
            threading.Event().wait()
        self.server.add(self)
        received = 0
        while True:
            size = struct.unpack("<I", read_exact(self.sock, 4))[0]
            body = read_exact(self.sock, size)
            try:
                text = ChaCha20Poly1305(to_server).decrypt(nonce(received), body, None)
            except Exception:
                # A client that holds another key: nothing to answer, the channel is over.
                say(f"bad {self.number} forged")
                return
            received += 1
            say(f"frame {self.number} {text.decode('utf-8', 'replace')}")
            self.answer(json.loads(text))

    def answer(self, request):
        op, ident = request.get("op"), request.get("id")
        script, accounts = self.server.script, self.server.accounts
        with script.lock:
            scripted = op in script.dropped or op in script.errors or op in script.replies
        modelled = accounts.answer(self, request) if accounts and not scripted else None
        with script.lock:
            if op in script.dropped:
                return
            if op in script.errors:
                reply = {"err": script.errors[op], "ok": False}
            elif self.server.releases and op in ("update_info", "update_chunk"):
                reply = self.server.releases.answer(op, request)
            elif self.server.uploads and op in ("publish_begin", "publish_chunk", "publish_end") and op not in script.replies:
                reply = self.server.uploads.answer(op, request)
            else:
                reply = dict(script.replies.get(op, modelled or {"ok": True}))
            reply["id"] = ident
            delay = script.delays.get(op, 0)
            if script.hold > 0:
                script.held.append(reply)
                if len(script.held) < script.hold:
                    return
                batch, script.held, script.hold = script.held[::-1], [], 0
            else:
                batch = [reply]
        def later():
            time.sleep(delay)
            for one in batch:
                self.send_text(compact(one))
        if delay:
            threading.Thread(target=later, daemon=True).start()
        else:
            later()


class Server:
    def __init__(self, port, secret, accounts=None, releases=None, uploads=None):
        self.secret, self.releases, self.uploads = secret, releases, uploads
        self.accounts = accounts
        if accounts:
            accounts.server = self
        self.script = Script()
        self.clients, self.lock, self.count = [], threading.Lock(), 0
        self.listener = socket.create_server(("127.0.0.1", port))

    def add(self, client):
        with self.lock:
            self.clients.append(client)

    def forget(self, client):
        with self.lock:
            if client in self.clients:
                self.clients.remove(client)

    def live(self):
        with self.lock:
            return list(self.clients)

    def accept_loop(self):
        while True:
            sock, _ = self.listener.accept()
            with self.lock:
                self.count += 1
                number = self.count
            with self.script.lock:
                fault = self.script.fault
            say(f"conn {number}")
            threading.Thread(target=Client(self, sock, number).run, args=(fault,), daemon=True).start()

    def control(self, line):
        word, _, rest = line.strip().partition(" ")
        s = self.script
        if word == "reply":
            op, _, fields = rest.partition(" ")
            with s.lock:
                s.replies[op] = {"ok": True, **json.loads(fields)}
        elif word == "error":
            op, _, text = rest.partition(" ")
            with s.lock:
                s.errors[op] = text
        elif word == "delay":
            op, _, seconds = rest.partition(" ")
            with s.lock:
                s.delays[op] = float(seconds)
        elif word == "drop":
            with s.lock:
                s.dropped.add(rest)
        elif word == "hold":
            with s.lock:
                s.hold = int(rest)
        elif word == "push":
            for client in self.live():
                client.send_text(compact(json.loads(rest)))
        elif word == "fault":
            with s.lock:
                s.fault = rest if rest in FAULTS else None
        elif word == "send":
            for client in self.live():
                client.send_fault(rest)
        elif word == "user" and self.accounts:
            name, password, *email = rest.split(" ")
            with self.accounts.lock:
                self.accounts.add_user(name, password, *email)
        elif word == "update" and self.releases and rest in Releases.MODES:
            with s.lock:
                self.releases.mode = rest
        elif word == "quit":
            return False
        say(f"ok {word}")
        return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--secret")
    parser.add_argument("--accounts", action="store_true")
    parser.add_argument("--relay", default="127.0.0.1:9")
    parser.add_argument("--release")
    parser.add_argument("--release-version", default="0.7.10")
    parser.add_argument("--release-seed")
    parser.add_argument("--release-label")
    parser.add_argument("--chunk", type=int, default=65536)
    parser.add_argument("--publish-public")
    parser.add_argument("--uploads", default=".")
    args = parser.parse_args()
    releases = (Releases(args.release, args.release_version, args.release_seed, args.release_label, args.chunk)
                if args.release else None)
    secret = (X25519PrivateKey.from_private_bytes(bytes.fromhex(args.secret)) if args.secret
              else X25519PrivateKey.generate())
    server = Server(args.port, secret, Accounts(say, args.relay) if args.accounts else None, releases,
                    Uploads(args.publish_public, args.uploads) if args.publish_public else None)
    say(f"port {server.listener.getsockname()[1]}")
    say(f"key {raw(secret.public_key()).hex()}")
    threading.Thread(target=server.accept_loop, daemon=True).start()
    for line in sys.stdin:
        if line.strip() and not server.control(line):
            break
    os._exit(0)


if __name__ == "__main__":
    main()
