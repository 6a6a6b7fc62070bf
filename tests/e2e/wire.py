"""The session protocol's facts for the test peers, read from the program's own source once:
packet kinds and Config statuses (src/proto/packets.hpp), the fixed labels
(src/proto/labels.hpp); and the key derivations, sealing and opening, written from the wire
formats with python3-cryptography."""
import enum
import os
import re
import struct

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

SOURCE_ROOT = os.path.abspath(__file__).rsplit("/tests/", 1)[0]
MAGIC = b"ZEPA"
# Nonce roles of sealed packets: what the player sends, what the host sends.
PLAYER_ROLE, HOST_ROLE = 0, 1
SEALED_HEADER = 9  # kind, counter
TAG_SIZE = 16


def _source(name):
    with open(os.path.join(SOURCE_ROOT, "src", "proto", name), encoding="utf-8") as file:
        return file.read()


def _enum(text, name):
    body = re.search(r"enum class %s : std::uint8_t \{(.*?)\};" % name, text, re.S).group(1)
    return {member: int(value) for member, value in re.findall(r"(\w+) = (\d+)", body)}


def _snake(name):
    return re.sub(r"(?<!^)(?=[A-Z])", "_", name).upper()


_packets = _source("packets.hpp")
Kind = enum.IntEnum("Kind", {_snake(name): value for name, value in _enum(_packets, "PacketKind").items()})
Status = enum.IntEnum("Status", {_snake(name): value for name, value in _enum(_packets, "ConfigStatus").items()})
LABELS = {name: value.encode() for name, value in re.findall(r'(\w+) = "([^"]*)"', _source("labels.hpp"))}


def hkdf(key, salt, info, length):
    return HKDF(algorithm=hashes.SHA256(), length=length, salt=salt, info=info).derive(key)


def hello_tag(key, token, nonce):
    return hkdf(key, nonce, LABELS["HELLO_TAG_LABEL"] + struct.pack("<Q", token), 16)


def session_key(key, player_nonce, host_nonce):
    return hkdf(key, player_nonce + host_nonce, LABELS["SESSION_KEY_LABEL"], 32)


def _nonce(role, kind, counter):
    return bytes([role, kind, 0, 0]) + struct.pack("<Q", counter)


def seal(key, role, kind, counter, payload):
    body = ChaCha20Poly1305(key).encrypt(_nonce(role, kind, counter), payload, bytes([kind]))
    return bytes([kind]) + struct.pack("<Q", counter) + body


def open_sealed(key, role, datagram):
    """(kind, payload), or None when the datagram is not one sealed by `role` with `key`."""
    if len(datagram) < SEALED_HEADER + TAG_SIZE:
        return None
    kind, counter = datagram[0], struct.unpack_from("<Q", datagram, 1)[0]
    try:
        return kind, ChaCha20Poly1305(key).decrypt(_nonce(role, kind, counter), datagram[SEALED_HEADER:], bytes([kind]))
    except Exception:
        return None
