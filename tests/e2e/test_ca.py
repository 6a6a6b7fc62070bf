"""A test certificate authority made with python3-cryptography: a trusted root, an untrusted one,
leaves for chosen names, and a leaf under an intermediate that the server does not send. Also
the registry file that makes Wine trust the root."""
import datetime
import hashlib
import os
import ssl
import struct

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

PEM = serialization.Encoding.PEM


def _name(common):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common)])


def _certificate(subject, key, issuer, issuer_key, ca, names=()):
    now = datetime.datetime.now(datetime.timezone.utc)
    builder = (x509.CertificateBuilder().subject_name(_name(subject)).issuer_name(_name(issuer))
               .public_key(key.public_key()).serial_number(x509.random_serial_number())
               .not_valid_before(now - datetime.timedelta(days=1))
               .not_valid_after(now + datetime.timedelta(days=30))
               .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True)
               .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False)
               .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer_key.public_key()),
                              critical=False))
    if ca:
        builder = builder.add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False),
                                        critical=True)
    else:
        builder = builder.add_extension(x509.SubjectAlternativeName([x509.DNSName(n) for n in names]),
                                        critical=False)
        builder = builder.add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
    return builder.sign(issuer_key, hashes.SHA256())


class Authority:
    def __init__(self, folder, common="ZEPA Test Root"):
        self.folder = folder
        self.key = ec.generate_private_key(ec.SECP256R1())
        self.common = common
        self.cert = _certificate(common, self.key, common, self.key, True)
        self.pem = os.path.join(folder, common.replace(" ", "_") + ".pem")
        with open(self.pem, "wb") as out:
            out.write(self.cert.public_bytes(PEM))

    def leaf(self, label, names, via_hidden_intermediate=False):
        """Writes label.pem (leaf, then any chain the server sends) and label.key."""
        key = ec.generate_private_key(ec.SECP256R1())
        issuer, issuer_key = self.common, self.key
        if via_hidden_intermediate:
            middle_key = ec.generate_private_key(ec.SECP256R1())
            _certificate(label + " CA", middle_key, self.common, self.key, True)
            issuer, issuer_key = label + " CA", middle_key
        cert = _certificate(names[0], key, issuer, issuer_key, False, names)
        chain = os.path.join(self.folder, label + ".pem")
        key_file = os.path.join(self.folder, label + ".key")
        with open(chain, "wb") as out:
            out.write(cert.public_bytes(PEM))
        with open(key_file, "wb") as out:
            out.write(key.private_bytes(PEM, serialization.PrivateFormat.PKCS8, serialization.NoEncryption()))
        return chain, key_file

    def server_context(self, label, names, **options):
        chain, key_file = self.leaf(label, names, **options)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.load_cert_chain(chain, key_file)
        return context

    def wine_registry_file(self, path):
        """HKCU's Root store entry for this root, in the blob form Wine reads."""
        der = self.cert.public_bytes(serialization.Encoding.DER)
        sha1 = hashlib.sha1(der).digest()
        blob = struct.pack("<III", 3, 1, len(sha1)) + sha1 + struct.pack("<III", 0x20, 1, len(der)) + der
        hexed = ",".join("%02x" % b for b in blob)
        with open(path, "w", encoding="utf-16") as out:
            out.write("Windows Registry Editor Version 5.00\r\n\r\n")
            out.write("[HKEY_CURRENT_USER\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\%s]\r\n"
                      % sha1.hex().upper())
            out.write('"Blob"=hex:%s\r\n' % hexed)
