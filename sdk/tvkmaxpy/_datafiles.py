"""Plumbing shared by the data-file download modules of the Taiwan and US packages.

HTTP requests to the download service (HEAD for the metadata, a streamed GET
for the body) and the SFTP archive sync. Each download module wraps these with
its own logger and its own archive name.
"""
import datetime
import logging
import os
import re
import shutil
import tempfile
import zipfile
from email.utils import parsedate_to_datetime

import paramiko
import urllib3
from requests.exceptions import HTTPError
from tqdm import tqdm

from . import _private, _replybody, settings
from ._http import request
from ._rest import CARRIES_DATA

BLOCK_SIZE = 8192
DATA_DIR_NAME = "_data"
RECORD_NAME = ".last_update"
HOUR_STAMP_FORMAT = "%Y%m%d_%H"
DENIED_MESSAGE = "Access denied: your membership level is not high enough to get"
BAR_LABEL = "正在下載 "
BAD_NAME_MESSAGE = "內容錯誤：file_name 必須是單純的檔名，不可含路徑分隔符號或 '..'："

_DRIVE = re.compile(r"^[A-Za-z]:")


class MembershipLevelError(HTTPError):
    """Raised when a user’s membership level is insufficient to access a resource."""


class DataTooLarge(Exception):
    """A data file passed a size cap (TVK_MAX_DOWNLOAD_MB, TVK_MAX_UNPACKED_MB): its download stopped, or
    its reading did; nothing of it was written and the local copy is as it was."""


def tls_verify():
    """The `verify` argument of a request; silences urllib3's warning only when checks are off."""
    verify = settings.tls_verify()
    if verify is False:
        urllib3.disable_warnings(urllib3.exceptions.InsecureRequestWarning)
    return verify


def data_dir_of(module_file):
    """The `_data` folder beside a module file, found from its absolute path."""
    return os.path.join(os.path.dirname(os.path.abspath(module_file)), DATA_DIR_NAME)


def check_plain_name(file_name):
    """Raises unless `file_name` is text naming a file inside its folder (no path, no "..")."""
    if not isinstance(file_name, str):
        raise TypeError("型別錯誤：file_name 必須是 str，收到 " + type(file_name).__name__)
    if "/" in file_name or "\\" in file_name or "\x00" in file_name or file_name in (".", ".."):
        raise ValueError(BAD_NAME_MESSAGE + repr(file_name))


def file_target(data_dir, file_name, url):
    """(local path, request URL) of one data file; `file_name` must be a plain name."""
    check_plain_name(file_name)
    if not file_name.lower().endswith(".json"):
        file_name = file_name + ".json.gz"
    return os.path.join(data_dir, file_name), url + file_name


class _QuietCall(logging.Filter):
    """Drops a download module's INFO lines while the current call is quiet (`verbose` false).

    A call's `verbose` acts through this filter rather than through the logger's level, so a level
    that a script sets on the logger (`setLevel(logging.WARNING)` to silence the download steps)
    holds for every later call."""

    def __init__(self):
        super().__init__()
        self.quiet = False

    def filter(self, record):
        return not (self.quiet and record.levelno < logging.WARNING)


def _quiet_call(logger):
    for existing in logger.filters:
        if isinstance(existing, _QuietCall):
            return existing
    made = _QuietCall()
    logger.addFilter(made)
    return made


def configure_logging(logger, verbose):
    """INFO lines on when `verbose`, else off; the logger's level is set to INFO only while no one
    has set one."""
    _quiet_call(logger).quiet = not verbose
    if logger.level == logging.NOTSET:
        logger.setLevel(logging.INFO)


def shows_info(logger):
    """Whether the download module's INFO lines (and its progress bar) are shown."""
    return logger.isEnabledFor(logging.INFO) and not _quiet_call(logger).quiet


def log_combined(logger, msgs):
    logger.info("\t".join(msgs))


def server_metadata(logger, url, col_name):
    """(Content-Length as int or None, Last-Modified text or None) from a HEAD request."""
    response = request("HEAD", url, why=CARRIES_DATA, verify=tls_verify(), timeout=settings.network_timeout(),
                       allow_redirects=False)
    if response.status_code == 200:
        size = response.headers.get("Content-Length")
        return (int(size) if size else None), response.headers.get("Last-Modified")
    if response.status_code == 404:
        logger.error("Access denied (404) for %s.", col_name)
        raise MembershipLevelError(DENIED_MESSAGE + str(col_name), response=response)
    logger.error("HEAD request failed: %d", response.status_code)
    raise HTTPError("HEAD request failed: " + str(response.status_code), response=response)


def local_metadata(file_path):
    if not os.path.exists(file_path):
        return None, None
    return os.path.getsize(file_path), os.path.getmtime(file_path)


def http_date_seconds(text):
    """POSIX seconds of an HTTP (RFC 2822) date."""
    return parsedate_to_datetime(text).timestamp()


def remove_quietly(path):
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


def fetch_file(logger, download_url, file_path, col_name, server_last_modified):
    """Streamed GET of one data file with the hour stamp.

    The body goes to a partial file of this attempt's own beside `file_path` and replaces
    `file_path` only once it is complete; the file then takes the server's Last-Modified time.
    """
    hour_stamp = datetime.datetime.now().strftime(HOUR_STAMP_FORMAT)
    response = request("GET", download_url + "?_=" + hour_stamp, why=CARRIES_DATA, stream=True, verify=tls_verify(),
                       timeout=settings.network_timeout())
    with response:
        if response.status_code == 404:
            logger.error("Access denied (404) for %s. ", col_name)
            raise MembershipLevelError(DENIED_MESSAGE + str(col_name), response=response)
        if response.status_code != 200:
            logger.error("Download failed: %d", response.status_code)
            raise HTTPError("Download failed: " + str(response.status_code), response=response)
        total = declared_size(response, col_name, file_path)
        _write_body(logger, response, file_path, total, col_name)
    logger.info("下載成功")
    if server_last_modified:
        stamp = http_date_seconds(server_last_modified)
        os.utime(file_path, (stamp, stamp))


def _write_body(logger, response, file_path, total, col_name):
    part_path, out = _private.new_partial_file(file_path)
    try:
        with out, tqdm(total=total, unit="B", unit_scale=True, desc=BAR_LABEL + str(col_name),
                       disable=not shows_info(logger)) as bar:
            for block in capped_blocks(response, col_name, file_path, BLOCK_SIZE):
                if block:
                    out.write(block)
                    bar.update(len(block))
        os.replace(part_path, file_path)
    except BaseException:
        remove_quietly(part_path)
        raise


OLD_COPY_KEPT = "it was not kept and the local copy stays as it was"
# A download refused for what the service sent, which it would send again: not tried again.
REFUSED_AS_SENT = (DataTooLarge, _replybody.RefusedEncoding)


# How a cap line names a file downloaded with no column name (a market-index or core file).
UNNAMED_FILE = "the data file"


def too_large(what, file_path, setting, limit, outcome=OLD_COPY_KEPT):
    """The error of a data file past a cap: one line naming the file (`what`, or `UNNAMED_FILE` when
    it is empty), the setting and its bytes."""
    return DataTooLarge("%s (%s) is larger than %s allows (%d bytes); %s"
                        % (what or UNNAMED_FILE, os.path.basename(file_path), setting, limit, outcome))


def declared_size(response, what, file_path):
    """The answer's Content-Length as int (None when absent); DataTooLarge past the download cap."""
    total = response.headers.get("Content-Length")
    total = int(total) if total else None
    limit = settings.max_download_bytes()
    if total is not None and total > limit:
        raise too_large(what, file_path, "TVK_MAX_DOWNLOAD_MB", limit)
    return total


def capped_blocks(response, what, file_path, block_size):
    """The body's blocks, its Content-Encoding (gzip or deflate) undone, until the bytes as sent pass
    TVK_MAX_DOWNLOAD_MB or the bytes given pass TVK_MAX_UNPACKED_MB: then DataTooLarge. A bomb of a
    few kilobytes that unpacks to gigabytes stops at the cap; a stacked or unknown encoding is
    refused before the body is read (`_replybody.RefusedEncoding`)."""
    download_limit, unpacked_limit = settings.max_download_bytes(), settings.max_unpacked_bytes()

    def past_a_cap(sent):
        if sent:
            return too_large(what, file_path, "TVK_MAX_DOWNLOAD_MB", download_limit)
        return too_large(what, file_path, "TVK_MAX_UNPACKED_MB", unpacked_limit)

    return _replybody.blocks(response, block_size, download_limit, unpacked_limit, past_a_cap)


# ---------------------------------------------------------------------------
# SFTP archive sync

def remote_archive_path(remote_dir, archive_name):
    if not isinstance(remote_dir, str):
        raise TypeError("型別錯誤：remote_dir 必須是 str，收到 " + type(remote_dir).__name__)
    if remote_dir and not remote_dir.endswith(("/", "\\")):
        remote_dir = remote_dir + "/"
    return (remote_dir + archive_name).replace("\\", "/")


def read_record(record_path):
    """Installed archive time from the record file; 0 when missing or unreadable as a number."""
    if not os.path.exists(record_path):
        return 0.0
    with open(record_path, "r", encoding="utf-8") as record:
        text = record.read()
    try:
        return float(text.strip())
    except ValueError:
        return 0.0


def member_target(name):
    """Relative path inside `_data` for an archive member, or None for members outside `_data/`.

    Leading slashes, drive letters, "." and ".." parts are dropped first, so no
    member can reach outside the folder it is extracted into.
    """
    parts = name.replace("\\", "/").split("/")
    if parts and _DRIVE.match(parts[0]):
        parts[0] = parts[0][2:]
    parts = [part for part in parts if part not in ("", ".", "..")]
    if len(parts) < 2 or parts[0] != DATA_DIR_NAME:
        return None
    return os.path.join(*parts[1:])


class _RefuseUnknownKey(paramiko.MissingHostKeyPolicy):
    """Refuses a server whose key no known_hosts file holds, before any password is sent."""

    def missing_host_key(self, client, hostname, key):
        raise paramiko.SSHException(
            "SFTP server %s offered a %s host key (%s) that is not in any known_hosts file; "
            "the password was not sent. To trust it, add the server's key to %s (for example with "
            "ssh-keyscan) or name a known_hosts file that holds it in TVK_SFTP_KNOWN_HOSTS"
            % (hostname, key.get_name(), key.fingerprint, settings.user_known_hosts()))


def _load_known_hosts(client):
    """The system's and the user's known_hosts when present, plus TVK_SFTP_KNOWN_HOSTS (which must exist)."""
    for path in (settings.SYSTEM_KNOWN_HOSTS, settings.user_known_hosts()):
        if os.path.isfile(path):
            client.load_system_host_keys(path)
    extra = settings.sftp_known_hosts()
    if extra:
        client.load_system_host_keys(extra)


def _connect(host, port, username, password):
    client = paramiko.SSHClient()
    _load_known_hosts(client)
    client.set_missing_host_key_policy(_RefuseUnknownKey())
    timeout = settings.network_timeout()
    client.connect(host, port=port, username=username, password=password,
                   timeout=timeout, banner_timeout=timeout, auth_timeout=timeout,
                   look_for_keys=False, allow_agent=False)
    return client


def _check_archive_size(size):
    limit = settings.max_archive_bytes()
    if size > limit:
        raise ValueError("the archive holds %d bytes, more than TVK_MAX_ARCHIVE_MB allows (%d bytes)"
                         % (size, limit))


def _check_extracted_size(archive):
    """Refuses an archive whose members would unpack to more than the setting allows.

    The sizes are the ones the archive declares; zipfile never gives more
    bytes of a member than its declared size.
    """
    total = sum(info.file_size for info in archive.infolist())
    limit = settings.max_extracted_bytes()
    if total > limit:
        raise ValueError("the archive unpacks to %d bytes, more than TVK_MAX_EXTRACTED_MB allows (%d bytes)"
                         % (total, limit))


def _extract_checked(archive_path, staging_dir):
    """Checks the unpacked size and every member's CRC, then extracts the members under `_data/`."""
    with zipfile.ZipFile(archive_path) as archive:
        _check_extracted_size(archive)
        broken = archive.testzip()
        if broken is not None:
            raise zipfile.BadZipFile("Bad CRC-32 for file " + repr(broken))
        for info in archive.infolist():
            relative = member_target(info.filename)
            if relative is None:
                continue
            target = os.path.join(staging_dir, relative)
            if info.is_dir():
                _private.private_folder(target)
                continue
            _private.private_folder(os.path.dirname(target))
            with archive.open(info) as source, _private.open_private(target) as out:
                shutil.copyfileobj(source, out)


def _swap_in(staging_dir, data_dir):
    """Puts the staging folder in place of `data_dir`; True when an old folder was removed."""
    if not os.path.isdir(data_dir):
        os.rename(staging_dir, data_dir)
        return False
    retired = tempfile.mkdtemp(prefix=DATA_DIR_NAME + ".old-", dir=os.path.dirname(data_dir))
    retired_data = os.path.join(retired, DATA_DIR_NAME)
    os.rename(data_dir, retired_data)
    try:
        os.rename(staging_dir, data_dir)
    except BaseException:
        os.rename(retired_data, data_dir)
        raise
    shutil.rmtree(retired)
    return True


def _fetch_archive(sftp, remote_path, local_archive):
    """paramiko's `get` into a file made with mode 0600 (its own `open` follows the umask)."""
    with _private.open_private(local_archive) as out:
        size = sftp.getfo(remote_path, out)
    written = os.path.getsize(local_archive)
    if written != size:
        raise IOError("size mismatch in get!  %d != %d" % (written, size))


def _install(sftp, remote_path, remote_time, remote_size, module_dir, archive_name):
    data_dir = os.path.join(module_dir, DATA_DIR_NAME)
    local_archive = os.path.join(module_dir, archive_name)
    print("遠端資料有更新，開始下載與解壓...")
    staging_dir = tempfile.mkdtemp(prefix=DATA_DIR_NAME + ".new-", dir=module_dir)
    try:
        _check_archive_size(remote_size)
        _fetch_archive(sftp, remote_path, local_archive)
        print("Downloaded ZIP to: " + local_archive)
        _extract_checked(local_archive, staging_dir)
        record_text = str(remote_time)
        with _private.open_private(os.path.join(staging_dir, RECORD_NAME), "w", encoding="utf-8") as record:
            record.write(record_text)
        # The archive is unpacked aside and swapped in whole; both lines are printed once the swap
        # made them true, in the order a plain delete-then-extract would have printed them.
        replaced = _swap_in(staging_dir, data_dir)
        if replaced:
            print("Deleted existing folder: " + data_dir)
        print("Extracted ZIP to: " + module_dir)
        os.remove(local_archive)
        print("Deleted ZIP file: " + local_archive)
        print("Updated record time: " + record_text)
    finally:
        shutil.rmtree(staging_dir, ignore_errors=True)
        remove_quietly(local_archive)


SYNC_FAILED = "An error occurred during SFTP download: "


def _sync_failure(error, host, port, remote_path):
    """A failed sync in one line: the archive, the SFTP server, the error and what to do."""
    text = " ".join(str(error).split())
    reason = type(error).__name__ + (": " + text if text else "")
    return ("無法從 SFTP 伺服器 %s:%s 同步 %s（%s）。請確認伺服器已啟動、這台電腦可以連到它，"
            "並檢查連線設定檔 config.enc 中的 SFTP 主機、帳號、密碼與遠端資料夾，再同步一次。"
            % (host, port, remote_path, reason))


def sync_archive(module_file, archive_name, host, username, password, remote_dir):
    """Replaces the `_data` folder beside `module_file` with the SFTP archive when it is newer.

    The archive is fetched and checked whole, extracted into a staging folder
    and only then swapped in, so a failure leaves the old folder intact.
    Errors are reported on standard output, not raised.
    """
    module_dir = os.path.dirname(os.path.abspath(module_file))
    remote_path = remote_archive_path(remote_dir, archive_name)
    record_path = os.path.join(module_dir, DATA_DIR_NAME, RECORD_NAME)
    client = None
    try:
        port = settings.sftp_port()
    except settings.SettingError as error:
        print(SYNC_FAILED + str(error))
        return None
    try:
        client = _connect(host, port, username, password)
        with client.open_sftp() as sftp:
            sftp.get_channel().settimeout(settings.network_timeout())
            remote = sftp.stat(remote_path)
            remote_time = remote.st_mtime
            if remote_time > read_record(record_path):
                _install(sftp, remote_path, remote_time, remote.st_size, module_dir, archive_name)
            else:
                print("本地資料已是最新，跳過下載。")
    except Exception as error:
        print(SYNC_FAILED + _sync_failure(error, host, port, remote_path))
    finally:
        if client is not None:
            client.close()
    return None
