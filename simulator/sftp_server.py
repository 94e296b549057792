"""A read-only SFTP server (paramiko) that serves the data archives.

Files live in a root folder; `put` places one with a chosen modification time.
Logins are by user name and password. The host key is made at start, and
`known_hosts_line` gives the entry a client needs to check it.
"""
import errno
import io
import os
import socket
import threading

import paramiko
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ed25519

DEFAULT_USER = "kesto"
DEFAULT_PASSWORD = "kesto-sftp"


def _new_host_key():
    pem = ed25519.Ed25519PrivateKey.generate().private_bytes(
        serialization.Encoding.PEM, serialization.PrivateFormat.OpenSSH,
        serialization.NoEncryption())
    return paramiko.Ed25519Key(file_obj=io.StringIO(pem.decode("ascii")))


class _Auth(paramiko.ServerInterface):
    def __init__(self, owner):
        self.owner = owner

    def get_allowed_auths(self, username):
        return "password"

    def check_auth_password(self, username, password):
        ok = self.owner.users.get(username) == password
        self.owner.logins.append((username, ok))
        return paramiko.AUTH_SUCCESSFUL if ok else paramiko.AUTH_FAILED

    def check_channel_request(self, kind, chanid):
        if kind == "session":
            return paramiko.OPEN_SUCCEEDED
        return paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED


class _Handle(paramiko.SFTPHandle):
    def __init__(self, owner, path):
        super().__init__()
        self.owner = owner
        self.readfile = open(path, "rb")
        self.filename = path

    def read(self, offset, length):
        limit = self.owner.break_transfer_at
        if limit is not None and offset + length > limit:
            return paramiko.SFTP_FAILURE
        return super().read(offset, length)

    def stat(self):
        return paramiko.SFTPAttributes.from_stat(os.fstat(self.readfile.fileno()))


class _Sftp(paramiko.SFTPServerInterface):
    """Read-only view of the owner's root folder; no path leaves it."""

    def __init__(self, server, owner, *args, **kwargs):
        super().__init__(server, *args, **kwargs)
        self.owner = owner

    def _local(self, path):
        clean = os.path.normpath("/" + path.replace("\\", "/")).lstrip("/")
        return os.path.join(self.owner.root, clean)

    def _attributes(self, path):
        try:
            local = self._local(path)
            attrs = paramiko.SFTPAttributes.from_stat(os.stat(local))
            attrs.filename = os.path.basename(local)
            return attrs
        except OSError as error:
            return paramiko.SFTPServer.convert_errno(error.errno)

    def canonicalize(self, path):
        return "/" + os.path.normpath("/" + path).lstrip("/")

    def stat(self, path):
        self.owner.requests.append(("stat", path))
        return self._attributes(path)

    lstat = stat

    def list_folder(self, path):
        local = self._local(path)
        try:
            return [self._attributes(os.path.join(path, name)) for name in os.listdir(local)]
        except OSError as error:
            return paramiko.SFTPServer.convert_errno(error.errno)

    def open(self, path, flags, attr):
        self.owner.requests.append(("open", path))
        if flags & (os.O_WRONLY | os.O_RDWR):
            return paramiko.SFTPServer.convert_errno(errno.EACCES)
        try:
            return _Handle(self.owner, self._local(path))
        except OSError as error:
            return paramiko.SFTPServer.convert_errno(error.errno)


class SftpServer:
    def __init__(self, root, host="127.0.0.1", port=0, users=None):
        self.root = root
        os.makedirs(root, exist_ok=True)
        self.users = dict(users or {DEFAULT_USER: DEFAULT_PASSWORD})
        self.host_key = _new_host_key()
        self.logins = []
        self.requests = []
        # Reads past this offset fail, as a transfer that breaks mid-way.
        self.break_transfer_at = None
        self._listener = socket.create_server((host, port))
        self.host, self.port = self._listener.getsockname()[:2]
        self._transports = []
        self._stopping = False
        self._thread = None

    def known_hosts_line(self):
        """A known_hosts entry for this server's host key."""
        return "[%s]:%d %s %s" % (self.host, self.port, self.host_key.get_name(),
                                  self.host_key.get_base64())

    def put(self, remote_path, data, mtime):
        """Places a file under the root with the given modification time (whole seconds)."""
        local = os.path.join(self.root, remote_path.lstrip("/"))
        os.makedirs(os.path.dirname(local), exist_ok=True)
        with open(local, "wb") as out:
            out.write(data)
        os.utime(local, (mtime, mtime))
        return local

    def reset(self):
        self.logins.clear()
        self.requests.clear()
        self.break_transfer_at = None

    def _serve(self):
        self._listener.settimeout(0.1)
        while not self._stopping:
            try:
                connection, _ = self._listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            connection.settimeout(None)
            threading.Thread(target=self._session, args=(connection,), name="sim-sftp-session",
                             daemon=True).start()

    def _session(self, connection):
        transport = paramiko.Transport(connection)
        transport.add_server_key(self.host_key)
        transport.set_subsystem_handler("sftp", paramiko.SFTPServer, _Sftp, self)
        self._transports.append(transport)
        try:
            transport.start_server(server=_Auth(self))
        except (paramiko.SSHException, EOFError, OSError):
            transport.close()

    def start(self):
        self._thread = threading.Thread(target=self._serve, name="sim-sftp", daemon=True)
        self._thread.start()
        return self

    def stop(self):
        self._stopping = True
        if self._thread is not None:
            self._thread.join(timeout=5)
        self._listener.close()
        for transport in self._transports:
            transport.close()
