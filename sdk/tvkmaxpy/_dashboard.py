"""The backtest report as one self-contained HTML file.

Charts are drawn by matplotlib (an Agg canvas per figure, no window, no pyplot) as SVG with their text as
outlines in the CJK font WenQuanYi Micro Hei, and put inline into a page made
from the jinja2 template `templates/dashboard.html`. The page loads nothing at
view time and runs no script; every text that comes from data (stock names,
codes, the strategy's name) is escaped by the template. The file's folder and
name are ours: report/dashboard_<time>.html under the working folder.
"""
import io
import math
import os
import stat
import sys
from datetime import datetime

import jinja2
import matplotlib
import numpy as np
import pandas as pd
from matplotlib import font_manager
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure
from matplotlib.ticker import PercentFormatter

REPORT_FOLDER = "report"
REPORT_MARKER = "Dashboard saved to "
CJK_FONT = "WenQuanYi Micro Hei"
CJK_FONT_FILES = ("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",)
TEMPLATE = "dashboard.html"
TRADES_SHOWN = 200
STRATEGY_COLOUR = "#292b61"
BENCHMARK_COLOUR = "#9394ae"
RED, GREEN = (192, 57, 43), (30, 132, 73)
# Gains are red and losses green in Taiwan, the other way round in the US.
GAIN_LOSS_COLOURS = {"tw": (RED, GREEN), "us": (GREEN, RED)}

_CHART_STYLE = {
    "font.family": [CJK_FONT, "DejaVu Sans"],
    "font.size": 10,
    "axes.unicode_minus": False,
    "axes.spines.top": False,
    "axes.spines.right": False,
    "axes.edgecolor": "#b8b9c9",
    "axes.grid": True,
    "axes.axisbelow": True,
    "grid.color": "#e5e5eb",
    "svg.fonttype": "path",
    "svg.hashsalt": "tarnwick-report",
    # Texts are never read as math: a "$" in a label stays a dollar sign.
    "text.parse_math": False,
}

_environment = None


def _register_font():
    for path in CJK_FONT_FILES:
        if os.path.exists(path):
            font_manager.fontManager.addfont(path)


def _template_environment():
    global _environment
    if _environment is None:
        _register_font()
        folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "templates")
        _environment = jinja2.Environment(loader=jinja2.FileSystemLoader(folder), autoescape=True,
                                          undefined=jinja2.StrictUndefined)
        _environment.filters.update(pct=_percent, num=_number, day=_day, tone=_tone)
    return _environment


# ---------------------------------------------------------------------------
# Text forms of figures.

def _missing(value):
    return value is None or (isinstance(value, float) and math.isnan(value)) or value is np.nan


def _unsigned_zero(text):
    """A figure too small to show at its precision (or a negative zero) prints as zero, not "-0.00"."""
    return text[1:] if text.startswith("-") and not text.strip("-0.,%") else text


def _percent(value, digits=2):
    if _missing(value) or not np.isfinite(value):
        return "—"
    return _unsigned_zero("%.*f%%" % (digits, value * 100.0))


def _number(value, digits=2):
    if _missing(value) or not np.isfinite(value):
        return "—"
    return _unsigned_zero("{:,.{}f}".format(value, digits))


def _day(value):
    try:
        return value.strftime("%Y-%m-%d")
    except (AttributeError, ValueError):
        return "—"


def _tone(value):
    """A cell's class: gains green, losses red."""
    if _missing(value) or not np.isfinite(value) or value == 0:
        return ""
    return "gain" if value > 0 else "loss"


def _hex(colour):
    return "#%02x%02x%02x" % colour


def _heat(value, market):
    """Background of a monthly return cell, stronger with the size of the move (capped at 10 %); a
    month with no move (in cash) is not tinted."""
    if _missing(value) or not np.isfinite(value) or value == 0:
        return ""
    strength = min(abs(value) / 0.10, 1.0) * 0.55 + 0.05
    gain, loss = GAIN_LOSS_COLOURS[market]
    return "background-color: rgba(%d,%d,%d,%.2f)" % ((gain if value >= 0 else loss) + (strength,))


# ---------------------------------------------------------------------------
# Charts.

def _svg(figure):
    buffer = io.StringIO()
    figure.savefig(buffer, format="svg")
    text = buffer.getvalue()
    return text[text.index("<svg"):]


def _chart(height):
    """(figure, axes) of one chart the page's width wide."""
    # Fixed margins: a tight bounding box would draw every chart twice.
    # Each figure gets its own Agg canvas: the process's pyplot backend is left alone.
    figure = Figure(figsize=(10, height), dpi=96)
    FigureCanvasAgg(figure)
    figure.subplots_adjust(left=0.08, right=0.99, top=1 - 0.3 / height, bottom=0.4 / height)
    figure.patch.set_alpha(0)
    return figure, figure.add_subplot()


def _dates(series):
    return series.index.to_numpy()


def _legend_above(axes):
    # Above the plot, where no curve or bar can lie under it.
    axes.legend(loc="lower left", bbox_to_anchor=(0.0, 1.0), ncol=2, frameon=False, borderaxespad=0.2)


def equity_chart(report):
    figure, axes = _chart(3.6)
    axes.plot(_dates(report.equity), report.equity.to_numpy(), color=STRATEGY_COLOUR, linewidth=1.4,
              label="策略")
    if report.benchmark is not None:
        axes.plot(_dates(report.benchmark), report.benchmark.to_numpy(), color=BENCHMARK_COLOUR,
                  linewidth=1.1, label="基準")
        _legend_above(axes)
    axes.axhline(1.0, color="#b8b9c9", linewidth=0.8)
    axes.set_ylabel("淨值")
    axes.margins(x=0)
    return _svg(figure)


def drawdown_chart(report):
    figure, axes = _chart(2.0)
    values = report.drawdown.to_numpy()
    loss = _hex(GAIN_LOSS_COLOURS[report.market][1])
    axes.fill_between(_dates(report.drawdown), values, 0, color=loss, alpha=0.35, linewidth=0)
    axes.plot(_dates(report.drawdown), values, color=loss, linewidth=0.8)
    axes.yaxis.set_major_formatter(PercentFormatter(1.0))
    axes.set_ylabel("回撤")
    axes.margins(x=0)
    return _svg(figure)


def yearly_chart(rows):
    figure, axes = _chart(2.6)
    positions = np.arange(len(rows))
    strategy = [row["strategy"] for row in rows]
    benchmark = [row["benchmark"] for row in rows]
    width = 0.38 if any(not _missing(b) for b in benchmark) else 0.6
    axes.bar(positions - (width / 2 if width < 0.5 else 0), strategy, width, color=STRATEGY_COLOUR,
             label="策略")
    if width < 0.5:
        axes.bar(positions + width / 2, [0.0 if _missing(b) else b for b in benchmark], width,
                 color=BENCHMARK_COLOUR, label="基準")
        _legend_above(axes)
    axes.set_xticks(positions, [str(row["year"]) for row in rows])
    axes.axhline(0.0, color="#b8b9c9", linewidth=0.8)
    axes.yaxis.set_major_formatter(PercentFormatter(1.0, decimals=0))
    axes.set_ylabel("年度報酬")
    return _svg(figure)


# ---------------------------------------------------------------------------
# The page's data.

CODES_NAMED_PER_RATE = 8


def _tax_lines(report):
    """The sell-side tax rates used, each with the codes charged it (all codes when there is one)."""
    if report.tax is not None:
        return [_percent(report.tax)]
    by_rate = {}
    for code, rate in report.tax_rates.items():
        by_rate.setdefault(rate, []).append(code)
    lines = []
    for rate in sorted(by_rate, reverse=True):
        codes = by_rate[rate]
        named = "、".join(codes[:CODES_NAMED_PER_RATE])
        if len(codes) > CODES_NAMED_PER_RATE:
            named += " 等 %d 檔" % len(codes)
        lines.append("%s（%s）" % (_percent(rate), named))
    return lines

def _yearly_rows(report):
    strategy = report.yearly_returns
    benchmark = None
    if report.benchmark is not None:
        from .backtest import period_returns
        benchmark = period_returns(report.benchmark.dropna(), "Y")
    rows = []
    for period, value in strategy.items():
        other = benchmark.get(period, float("nan")) if benchmark is not None else float("nan")
        rows.append({"year": period.year, "strategy": float(value), "benchmark": float(other),
                     "excess": float(value - other) if not _missing(other) else float("nan")})
    return rows


def _monthly_rows(report):
    table = report.monthly_returns
    yearly = report.yearly_returns
    rows = []
    for year, cells in table.iterrows():
        rows.append({"year": int(year),
                     "cells": [{"value": v, "style": _heat(v, report.market)} for v in cells.to_numpy(dtype=float)],
                     "total": float(yearly[yearly.index.year == year].iloc[0])})
    return rows


def _holdings(report):
    weights = report.targets[-1]
    last = report.closes[-1]
    order = np.argsort(-weights, kind="stable")
    return [{"code": report.codes[i], "name": report.name_of(report.codes[i]), "weight": float(weights[i]),
             "close": float(last[i])} for i in order if weights[i] > 0]


def _trade_rows(report):
    trades = report.trades
    shown = trades.iloc[::-1].head(TRADES_SHOWN).rename(columns={"return": "ret"})
    return [{"code": row.code, "name": report.name_of(row.code), "entry_date": row.entry_date,
             "entry_price": row.entry_price, "exit_date": row.exit_date, "exit_price": row.exit_price,
             "ret": row.ret, "days": int(row.days_held), "open": bool(pd.isna(row.exit_date))}
            for row in shown.itertuples(index=False)], len(trades)


def render(report, generated=None):
    """The report's HTML page as text."""
    environment = _template_environment()
    yearly = _yearly_rows(report)
    trades, trade_count = _trade_rows(report)
    with matplotlib.rc_context(_CHART_STYLE):
        charts = {"equity": equity_chart(report), "drawdown": drawdown_chart(report),
                  "yearly": yearly_chart(yearly) if yearly else ""}
    return environment.get_template(TEMPLATE).render(
        report=report,
        figures=report.figures,
        benchmark_figures=report.benchmark_figures,
        market_title="台股" if report.market == "tw" else "美股",
        gain_colour=_hex(GAIN_LOSS_COLOURS[report.market][0]),
        loss_colour=_hex(GAIN_LOSS_COLOURS[report.market][1]),
        charts={key: jinja2.utils.markupsafe.Markup(svg) for key, svg in charts.items()},
        yearly=yearly,
        monthly=_monthly_rows(report),
        months=range(1, 13),
        holdings=_holdings(report),
        trades=trades,
        trade_count=trade_count,
        trades_shown=min(trade_count, TRADES_SHOWN),
        generated=(generated or datetime.now()).strftime("%Y-%m-%d %H:%M"),
        tax_lines=_tax_lines(report),
        short_period=_shorter_than_a_year(report),
        benchmark_window=_shorter_benchmark_window(report),
    )


# A backtest over one calendar year runs from its first to its last trading day, a few days short of
# 365: the annualised figures are marked only for windows clearly shorter than that.
SHORT_PERIOD_DAYS = 350


def _shorter_than_a_year(report):
    return (report.days[-1] - report.days[0]).days < SHORT_PERIOD_DAYS


def _shorter_benchmark_window(report):
    """The benchmark's own (first, last) day when it covers less than the strategy's days, else None."""
    window = report.benchmark_window
    if window is None or (window[0] <= report.days[0] and window[1] >= report.days[-1]):
        return None
    return window


# ---------------------------------------------------------------------------
# Saving.

def _private_report_folder(folder):
    """`folder` made 0700, or closed to others when it is a folder of this user: reports show holdings."""
    os.makedirs(folder, mode=0o700, exist_ok=True)
    info = os.lstat(folder)
    if info.st_uid == os.geteuid() and stat.S_ISDIR(info.st_mode) and info.st_mode & 0o077:
        os.chmod(folder, 0o700)


def _new_report_file(folder):
    """A new file of ours (mode 0600) in `folder`, never one that exists: (path, open text file)."""
    stamp = datetime.now().strftime("%Y%m%d_%H%M%S_%f")
    for attempt in range(1000):
        name = "dashboard_" + stamp + ("" if attempt == 0 else "_%d" % attempt) + ".html"
        path = os.path.join(folder, name)
        try:
            handle = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
        except FileExistsError:
            continue
        return path, open(handle, "w", encoding="utf-8", newline="\n")
    raise FileExistsError("no free report file name in " + folder)


def save_dashboard(report, view=None):
    """Writes the report under report/ in the working folder, announces it on standard output and
    returns its absolute path; `view` True also opens it in the web browser."""
    page = render(report)
    folder = os.path.join(os.path.abspath(os.getcwd()), REPORT_FOLDER)
    _private_report_folder(folder)
    path, out = _new_report_file(folder)
    with out:
        out.write(page)
    sys.stdout.write(REPORT_MARKER + path + "\n")
    sys.stdout.flush()
    if view is True:
        import webbrowser
        webbrowser.open("file://" + path)
    return path
