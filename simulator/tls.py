"""A test certificate authority and the servers' certificate.

The simulator's HTTPS services present a certificate for 127.0.0.1 and
localhost signed by a CA made here; clients check it by trusting `ca_path`.
The server's key is kept for VALID_DAYS and the CA vouches for it, so it is
written 0600 from its first byte, in a folder of mode 0700; a key another
account could read is made again.
"""
import datetime
import ipaddress
import os
import ssl
import stat

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

CA_FILE = "ca.pem"
CERT_FILE = "server.pem"
KEY_FILE = "server.key"
VALID_DAYS = 30
# Regenerated when fewer days than this remain.
RENEW_DAYS = 2


def _name(common_name):
    return x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Tarnwick local services"),
                      x509.NameAttribute(NameOID.COMMON_NAME, common_name)])


def make_private_folder(folder):
    """Makes `folder` (and missing parents) with mode 0700, or closes an existing folder of ours
    to others; raises PermissionError for a folder of another account or a link. Returns it."""
    os.makedirs(folder, mode=0o700, exist_ok=True)
    info = os.lstat(folder)
    if not stat.S_ISDIR(info.st_mode) or info.st_uid != os.geteuid():
        raise PermissionError("the folder %s is not a folder of this account" % folder)
    if info.st_mode & 0o077:
        os.chmod(folder, 0o700)
    return folder


def write_private_bytes(path, data):
    """Writes `data` to a new file at `path` that only its owner can read, from its first byte (a
    file or link already there is removed first, never followed)."""
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
    with os.fdopen(descriptor, "wb") as out:
        out.write(data)
    return path


def _is_private_file(path):
    info = os.lstat(path)
    return stat.S_ISREG(info.st_mode) and info.st_uid == os.geteuid() and not info.st_mode & 0o077


def _pem_key(key):
    return key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption())


class TestCA:
    """CA certificate plus one server certificate, kept as PEM files in `folder`."""

    __test__ = False  # not a pytest test class

    def __init__(self, folder):
        self.folder = folder
        self.ca_path = os.path.join(folder, CA_FILE)
        self.cert_path = os.path.join(folder, CERT_FILE)
        self.key_path = os.path.join(folder, KEY_FILE)
        make_private_folder(folder)
        if not self._current():
            self._create()

    def _current(self):
        if not all(os.path.exists(p) for p in (self.ca_path, self.cert_path, self.key_path)):
            return False
        if not _is_private_file(self.key_path):
            return False
        with open(self.cert_path, "rb") as pem:
            cert = x509.load_pem_x509_certificate(pem.read())
        left = cert.not_valid_after_utc - datetime.datetime.now(datetime.timezone.utc)
        return left > datetime.timedelta(days=RENEW_DAYS)

    def _create(self):
        make_private_folder(self.folder)
        now = datetime.datetime.now(datetime.timezone.utc)
        start, end = now - datetime.timedelta(hours=1), now + datetime.timedelta(days=VALID_DAYS)
        ca_key = ec.generate_private_key(ec.SECP256R1())
        ca_cert = (x509.CertificateBuilder()
                   .subject_name(_name("Tarnwick Test CA")).issuer_name(_name("Tarnwick Test CA"))
                   .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
                   .not_valid_before(start).not_valid_after(end)
                   .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
                   .add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False),
                                  critical=True)
                   .add_extension(x509.SubjectKeyIdentifier.from_public_key(ca_key.public_key()),
                                  critical=False)
                   .sign(ca_key, hashes.SHA256()))
        key = ec.generate_private_key(ec.SECP256R1())
        names = [x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1")),
                 x509.IPAddress(ipaddress.ip_address("::1"))]
        cert = (x509.CertificateBuilder()
                .subject_name(_name("localhost")).issuer_name(ca_cert.subject)
                .public_key(key.public_key()).serial_number(x509.random_serial_number())
                .not_valid_before(start).not_valid_after(end)
                .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
                .add_extension(x509.SubjectAlternativeName(names), critical=False)
                .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
                .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(ca_key.public_key()),
                               critical=False)
                .sign(ca_key, hashes.SHA256()))
        write_private_bytes(self.key_path, _pem_key(key))
        with open(self.cert_path, "wb") as out:
            out.write(cert.public_bytes(serialization.Encoding.PEM))
        with open(self.ca_path, "wb") as out:
            out.write(ca_cert.public_bytes(serialization.Encoding.PEM))

    def server_context(self):
        """TLS context for a server presenting the certificate."""
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.cert_path, self.key_path)
        return context

    def client_context(self):
        """TLS context for a client trusting only this CA."""
        return ssl.create_default_context(cafile=self.ca_path)
