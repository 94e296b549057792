"""The download helpers that the Taiwan and US data packages each carry in their own namespace.

`module_helpers(logger)` makes them around one module's logger, with the help
texts they document; the modules bind them under their public names.
"""
import functools
import os

from . import _datafiles


# Help texts of the helpers, as the modules document them.
_DOCS = {
    "configure_logging": """
    Set the logger level to INFO if verbose=True, otherwise WARNING.
    """,
    "get_server_metadata": """
    發送 HEAD 請求以取得伺服器端檔案的 metadata。

    Args:
        url (str): 檔案的下載網址。

    Returns:
        tuple: (伺服器檔案大小 (int 或 None), Last-Modified 時間字串 (str 或 None))

    Raises:
        Exception: 若伺服器回應非 200 則拋出例外。
    """,
    "get_local_metadata": """
    取得本地端檔案的 metadata，包括檔案大小與最後修改時間。

    Args:
        file_path (str): 本地檔案路徑。

    Returns:
        tuple: (本地檔案大小 (int 或 None), 最後修改時間 (float 或 None))
    """,
    "download_file": """
    從伺服器下載檔案，並保留 Last-Modified 時間。

    Args:
        download_url (str): 檔案下載連結。
        file_path (str): 要儲存的本地檔案路徑。
        col_name (str): 顯示用欄位名稱。
        server_last_modified (str): 伺服器回傳的 Last-Modified 字串。
    """,
}


def module_helpers(logger, module_name):
    """(log_combined, configure_logging, get_server_metadata, get_local_metadata, download_file)."""

    def log_combined(*msgs):
        """Helper to join messages with tabs and emit a single INFO log."""
        _datafiles.log_combined(logger, msgs)

    def configure_logging(verbose):
        _datafiles.configure_logging(logger, verbose)

    def get_server_metadata(url, col_name):
        return _datafiles.server_metadata(logger, url, col_name)

    def get_local_metadata(file_path):
        return _datafiles.local_metadata(file_path)

    def download_file(download_url, file_path, col_name, server_last_modified):
        _datafiles.fetch_file(logger, download_url, file_path, col_name, server_last_modified)

    helpers = (log_combined, configure_logging, get_server_metadata, get_local_metadata, download_file)
    for helper in helpers:
        helper.__module__ = module_name
        helper.__qualname__ = helper.__name__
        helper.__doc__ = _DOCS.get(helper.__name__, helper.__doc__)
    return helpers


def accepting_verbose(download_file):
    """`download_file` that also takes a fifth argument `verbose` (default True) and ignores it."""
    def wrapper(download_url, file_path, col_name, server_last_modified, verbose=True):
        download_file(download_url, file_path, col_name, server_last_modified)
    functools.update_wrapper(wrapper, download_file)
    del wrapper.__wrapped__  # its own signature, with `verbose`
    return wrapper


def file_states(module_file, file_name, url, col_name, server_metadata, local_metadata):
    """(local path, download URL, server's (size, Last-Modified), local (size, mtime)) of one data file.

    The `_data` folder beside `module_file` is made when missing; the server is asked first.
    """
    data_dir = _datafiles.data_dir_of(module_file)
    os.makedirs(data_dir, exist_ok=True)
    file_path, download_url = _datafiles.file_target(data_dir, file_name, url)
    server = server_metadata(download_url, col_name)
    local = local_metadata(file_path)
    return file_path, download_url, server, local
