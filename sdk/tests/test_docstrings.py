"""help() of the public calls a script writer reaches: each documents every argument it takes, and
the report's tables and figures are described by the names they really carry."""
import inspect
import pydoc
import re
import textwrap

import numpy as np
import pandas as pd
import pytest

import tvkmaxpy
from tvkmaxpy import Ossmere, Pellith, Wendrel
from tvkmaxpy import backtest as bt
from tvkmaxpy import quote, url
from tvkmaxpy.kvtb import download
from tvkmaxpy.uskvtb import Strandor

QUOTE_METHODS = {
    quote.TWStockQuote: {"tick": ("symbol", "is_odd", "version"), "bidask": ("symbol", "is_odd", "version"),
                         "all": ("symbol", "is_odd", "version"), "index": ("symbol", "version"),
                         "kbar": ("symbol", "minute", "version")},
    quote.USStockQuote: {"tick": ("symbol", "version"), "bidask": ("symbol", "version"),
                         "all": ("symbol", "version"), "kbar": ("symbol", "minute", "version")},
    quote.TWFutureQuote: {"tick": ("symbol", "version"), "bidask": ("symbol", "version"),
                          "all": ("symbol", "version"), "kbar": ("symbol", "minute", "version")},
}
CALLS = [(getattr(cls, action + "_" + kind), arguments) for cls, kinds in QUOTE_METHODS.items()
         for kind, arguments in kinds.items() for action in ("subscribe", "unsubscribe")] + [
    (quote.KestoQuoteAPI, ("auth", "need_record_log", "use_ssl_verify", "use_async_handler", "max_queue_size",
                           "auto_reconnect_when_disconnected", "show_env_log_info", "api_prefix_id",
                           "show_api_id_in_log", "locale")),
    (quote.TWStockQuote.recover_tick, ("symbol", "start_time", "end_time")),
    (Pellith._get_basic, ("tableId", "base_url", "headers", "*args")),
    (Wendrel._get_basic, ("tableId", "base_url", "headers", "*args")),
    (Wendrel.api_get, ("url", "headers", "timeout")),
    (Wendrel.api_post, ("url", "headers", "payload", "timeout")),
    (Ossmere._get, ("table", "base_url", "headers", "*args")),
    (Wendrel.handle_post_symbols, ("tableId", "base_url", "headers", "*args", "endpoint")),
    (url.AutoRefresh.get_url, ("url_type",)),
    (download.downloadX, ("host", "username", "password", "remote_dir")),
    (Strandor.downloadX, ("host", "username", "password", "remote_dir")),
    # The store-level options first, then every option of `run` it passes on.
    (tvkmaxpy.Robot.backtest, ("position", "market", "benchmark", "fee", "tax", "name", "benchmark_name",
                                "names", "start", "end", "etfs", "benchmark_note", "note")),
]


def documented_arguments(text):
    """The names the "Args:" section of a docstring describes ("a, b: ..." names both)."""
    section = text.split("Args:", 1)[1].split("\n\n", 1)[0]
    names = []
    for head in re.findall(r"^\s{2,12}([*\w][\w, *]*):", section, re.M):
        names += [name.strip() for name in head.split(",")]
    return names


@pytest.mark.parametrize("call, arguments", CALLS, ids=lambda value: getattr(value, "__qualname__", ""))
def test_help_describes_every_argument(call, arguments):
    text = inspect.getdoc(call)
    assert "Args:" in text and "Args:" in pydoc.plain(pydoc.render_doc(call)), text
    assert set(arguments) <= set(documented_arguments(text)), text


def test_the_subscription_helps_name_their_callback_and_their_failure():
    text = pydoc.plain(pydoc.render_doc(quote.TWStockQuote.subscribe_bidask))
    assert "set_on_bidask_callback" in text and "SUBSCRIBE_FAIL" in text and "is_odd" in text
    text = pydoc.plain(pydoc.render_doc(quote.USStockQuote.unsubscribe_kbar))
    assert "`subscribe_kbar`" in text and "quotes.USQuote.unsubscribe_kbar(" in text


def report_of_two_stocks():
    days = pd.bdate_range("2023-12-28", "2024-03-29")
    close = pd.DataFrame({"1101": np.linspace(100, 130, len(days)), "2330": np.linspace(50, 40, len(days))},
                         index=days)
    position = pd.DataFrame(False, index=days, columns=["1101", "2330"])
    position.loc[:"2024-01-31", "1101"] = True
    position.loc["2024-02-01":, "2330"] = True
    return bt.run(position, close, pd.Series(np.linspace(1000, 1100, len(days)), index=days))


@pytest.fixture(scope="module")
def report():
    return report_of_two_stocks()


@pytest.mark.parametrize("member, names", [
    ("figures", lambda report: report.figures.keys()),
    ("benchmark_figures", lambda report: report.benchmark_figures.keys()),
    ("trades", lambda report: report.trades.columns),
])
def test_the_report_describes_the_names_its_tables_carry(report, member, names):
    text = getattr(bt.Report, member).__doc__
    assert all('"%s"' % name in text for name in names(report)), text


REPORT_MEMBERS = sorted(name for name, value in vars(bt.Report).items()
                        if not name.startswith("_") and isinstance(value, property))


def example_code(text):
    """The code of the indented block after a docstring's "Example::"."""
    block = text.split("Example::", 1)[1].split("\n")
    lines = [line for line in block[1:] if line.strip()]
    return textwrap.dedent("\n".join(lines))


def test_every_value_a_report_holds_is_a_member_with_help():
    # A plain attribute set in the constructor has no help text of its own (help shows the numpy
    # array's or the Series'); every value is a documented member instead.
    assert [name for name in vars(report_of_two_stocks()) if not name.startswith("_")] == []
    assert {"equity", "benchmark", "costs", "bought", "sold", "targets", "rebalance_rows"} <= set(REPORT_MEMBERS)


@pytest.mark.parametrize("member", REPORT_MEMBERS)
def test_each_report_members_example_runs_on_a_report(report, member):
    code = example_code(inspect.getdoc(getattr(bt.Report, member)))
    printed = []
    exec(compile(code, member + " example", "exec"), {"rp": report, "print": lambda *values: printed.append(values)})
    assert "rp." + member in code and len(printed) == 1, code
