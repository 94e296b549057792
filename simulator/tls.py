"""A test certificate authority and the servers' certificate.

The simulator's HTTPS services present a certificate for 127.0.0.1 and
localhost signed by a CA made here; clients check it by trusting `ca_path`.
"""
import datetime
import ipaddress
import os
import ssl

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
        if not self._current():
            self._create()

    def _current(self):
        if not all(os.path.exists(p) for p in (self.ca_path, self.cert_path, self.key_path)):
            return False
        with open(self.cert_path, "rb") as pem:
            cert = x509.load_pem_x509_certificate(pem.read())
        left = cert.not_valid_after_utc - datetime.datetime.now(datetime.timezone.utc)
        return left > datetime.timedelta(days=RENEW_DAYS)

    def _create(self):
        os.makedirs(self.folder, exist_ok=True)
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
        with open(self.key_path, "wb") as out:
            os.chmod(self.key_path, 0o600)
            out.write(_pem_key(key))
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
