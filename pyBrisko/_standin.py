"""The local stand-in library's own settings, checked when a gateway object is made.

The stand-in reads BRISKO_STANDIN_FILL_SLICES (how many parts an accepted order fills in; 0 leaves
orders open) and BRISKO_STANDIN_CONTRACTS (the contract file it trades) as it makes an adapter. A
value it cannot use is refused here first, in one line that names the variable and the form it
takes, rather than taken silently for the default or for an empty table. A contract path where
nothing exists leaves the stand-in its small built-in table.
"""
import os

FILL_SLICES = "BRISKO_STANDIN_FILL_SLICES"
CONTRACTS = "BRISKO_STANDIN_CONTRACTS"
MAX_FILL_SLICES = 999
FILL_SLICES_FORM = "a whole number from 0 to %d (0 leaves orders open)" % MAX_FILL_SLICES
CONTRACTS_FORM = ("the path of a contract file (tab-separated UTF-8 text whose first line names the columns, "
                  "starting with \"exchange\" and \"symbol\"); where nothing exists, the built-in table is used")
# The first two column names of a contract file's header line.
CONTRACTS_HEADER = "exchange\tsymbol"


class StandinSettingError(ValueError):
    """A stand-in setting of the wrong form: one line naming it and the form it takes."""


def _refusal(name, text, form):
    return StandinSettingError("the setting %s=%r is refused: it takes %s" % (name, text, form))


def _text(name):
    text = os.environ.get(name, "")
    return text if text.strip() else None


def fill_slices():
    """The fills per accepted order the stand-in will use (1 when unset); StandinSettingError for
    anything but a whole number from 0 to 999."""
    text = _text(FILL_SLICES)
    if text is None:
        return 1
    if not text or any(digit not in "0123456789" for digit in text) or int(text) > MAX_FILL_SLICES:
        raise _refusal(FILL_SLICES, text, FILL_SLICES_FORM)
    return int(text)


def contracts_file():
    """The contract file the stand-in will read, or None for its built-in table (unset, or no file
    at the path); StandinSettingError for a folder or a file that is no contract file."""
    path = _text(CONTRACTS)
    if path is None or not os.path.lexists(path):
        return None
    try:
        with open(path, "r", encoding="utf-8", newline="") as source:
            header = source.readline(4096)
    except (OSError, UnicodeDecodeError):
        raise _refusal(CONTRACTS, path, CONTRACTS_FORM) from None
    if not header.startswith(CONTRACTS_HEADER) or header[len(CONTRACTS_HEADER):][:1] not in ("\t", "\r", "\n", ""):
        raise _refusal(CONTRACTS, path, CONTRACTS_FORM)
    return path


def check():
    """Checks both settings, as a gateway object is made."""
    fill_slices()
    contracts_file()
