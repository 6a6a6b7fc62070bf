#!/usr/bin/python3
"""Prints the Ed25519 vectors of manifest_test.cpp (python3-cryptography; Ed25519 is deterministic)."""
import hashlib

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey


def key(seed):
    return Ed25519PrivateKey.from_private_bytes(hashlib.sha256(seed).digest())


def public(private):
    return private.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw).hex()


signer = key(b"zepa update test key")
label = "ZEPA-test-rel1"
sha = hashlib.sha256(b"new program").hexdigest()
print("key", public(signer))
print("other", public(key(b"zepa other key")))
print("sha256", sha)
print("sig", signer.sign(f"{label}|0.7.10|1234|{sha}".encode()).hex())

# update_test.cpp: releases of the 11-byte program "new program" (and of the empty one).
empty = hashlib.sha256(b"").hexdigest()
for version, size, digest in [("0.7.10", 11, sha), ("0.7.10", 0, empty), ("0.7.10", 11, sha.upper()), ("0.7.4", 11, sha)]:
    print(version, size, digest, signer.sign(f"{label}|{version}|{size}|{digest}".encode()).hex())
