"""The HTML report: parsed as a page, its charts, CJK text, escaping, its file and the printed line."""
import os
import re
import xml.etree.ElementTree as ElementTree
from html.parser import HTMLParser

import numpy as np
import pandas as pd
import pytest

from tvkmaxpy import backtest as bt

HOSTILE_NAME = '動能<script>alert("x")</script> & "前五"'
HOSTILE_STOCK = "台積電</td><img src=x onerror=alert(1)>"
REPORT_LINE = re.compile(r"^Dashboard saved to (/.+\.html)\n$")


class Page(HTMLParser):
    """Tags, texts and the raw inline SVG blocks of a page."""

    def __init__(self, html):
        super().__init__(convert_charrefs=True)
        self.tags, self.texts, self.attributes = [], [], []
        self.feed(html)
        self.svgs = re.findall(r"<svg\b.*?</svg>", html, flags=re.S)

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        self.attributes.extend(attrs)

    def handle_data(self, data):
        if data.strip():
            self.texts.append(data.strip())

    def text(self):
        return "\n".join(self.texts)


@pytest.fixture
def report():
    rng = np.random.default_rng(7)
    days = pd.bdate_range("2022-01-03", "2024-06-28")
    codes = ["2330", "2317", "1101", "6669"]
    close = pd.DataFrame(100 * np.exp(np.cumsum(rng.normal(0.0004, 0.02, (len(days), 4)), axis=0)),
                         index=days, columns=codes)
    chosen = close.pct_change(20, fill_method=None).rank(axis=1, ascending=False) <= 2
    monthly = chosen.groupby(chosen.index.to_period("M")).transform("first")
    index = pd.Series(np.linspace(15000, 20000, len(days)), index=days)
    names = {"2330": HOSTILE_STOCK, "2317": "鴻海", "1101": "台泥", "6669": "緯穎"}
    return bt.run(monthly, close, index, name=HOSTILE_NAME, benchmark_name="加權指數", names=names)


@pytest.fixture
def workdir(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path


def test_the_page_has_its_sections_charts_and_escaped_texts(report, workdir, capsys):
    path = report.dashboard(view=None)
    with open(path, encoding="utf-8") as source:
        html = source.read()
    page = Page(html)
    text = page.text()
    # Texts from data are shown as text, never as markup.
    assert HOSTILE_NAME in text and HOSTILE_STOCK in text
    assert "script" not in page.tags and "img" not in page.tags
    assert not any(name.startswith("on") for name, _ in page.attributes)
    # CJK headings and figures a user of a backtest looks for.
    for heading in ("績效摘要", "淨值曲線", "回撤", "年度報酬", "月報酬", "最新持股", "交易明細", "回測設定與說明"):
        assert heading in text
    for label in ("年化報酬 CAGR", "夏普值", "最大回撤", "年化波動度", "勝率", "年化週轉率"):
        assert label in text
    assert "鴻海" in text and "加權指數" in text
    assert "次一交易日以收盤價成交" in text  # the look-ahead rule is stated
    # Three charts, inline, each a well-formed SVG with drawn paths (glyphs as outlines).
    assert len(page.svgs) == 3
    for svg in page.svgs:
        root = ElementTree.fromstring(svg)
        assert len(root.findall(".//{http://www.w3.org/2000/svg}path")) > 10
    # Nothing is fetched at view time.
    assert not re.search(r"""(src|href)\s*=\s*["']?(https?:|//)""", html)
    assert "<link" not in html and "@import" not in html
    assert "default-src 'none'" in html
    figures = report.figures
    assert "%.2f%%" % (figures["cagr"] * 100) in text
    assert "%.2f%%" % (figures["max_drawdown"] * 100) in text


def test_the_printed_line_is_exactly_what_the_program_reads(report, workdir, capsys):
    path = report.dashboard(view=None)
    out = capsys.readouterr().out
    match = REPORT_LINE.match(out)
    assert match and match.group(1) == path
    assert os.path.isabs(path) and os.path.dirname(path) == str(workdir / "report")
    assert re.fullmatch(r"dashboard_\d{8}_\d{6}_\d{6}(_\d+)?\.html", os.path.basename(path))
    assert os.path.getsize(path) > 10_000


def test_file_names_are_ours_and_never_overwrite(workdir, capsys):
    close = pd.DataFrame({"2330": [10.0, 11, 12]}, index=pd.bdate_range("2024-01-02", periods=3))
    report = bt.run(close > 0, close, name="../../etc/passwd")
    first, second = report.dashboard(), report.dashboard()
    assert first != second
    assert {os.path.dirname(first), os.path.dirname(second)} == {str(workdir / "report")}
    assert sorted(os.listdir(workdir)) == ["report"]
    printed = capsys.readouterr().out.splitlines()
    assert printed == ["Dashboard saved to " + first, "Dashboard saved to " + second]


def test_reports_are_readable_by_their_owner_only(workdir, capsys):
    close = pd.DataFrame({"2330": [10.0, 11, 12]}, index=pd.bdate_range("2024-01-02", periods=3))
    report = bt.run(close > 0, close)
    old_mask = os.umask(0)  # what the folder and file get must not depend on the umask
    try:
        path = report.dashboard()
    finally:
        os.umask(old_mask)
    assert os.stat(workdir / "report").st_mode & 0o777 == 0o700
    assert os.stat(path).st_mode & 0o777 == 0o600
    # A report folder of an earlier run that others could read is closed.
    os.chmod(workdir / "report", 0o755)
    report.dashboard()
    assert os.stat(workdir / "report").st_mode & 0o777 == 0o700


def test_test_dashboard_reports_the_given_range(report, workdir, capsys):
    path = report.test_dashboard("2024-01-01", "2024-03-29")
    out = capsys.readouterr().out
    assert out == "Dashboard saved to " + path + "\n"
    with open(path, encoding="utf-8") as source:
        text = Page(source.read()).text()
    assert "2024-01-01 至 2024-03-29" in text
    # Without a range it covers the last 365 days.
    path = report.test_dashboard()
    with open(path, encoding="utf-8") as source:
        assert "2023-06-29 至 2024-06-28" in Page(source.read()).text()


def test_a_report_without_benchmark_or_trades_still_renders(workdir, capsys):
    close = pd.DataFrame({"AAPL": [10.0, 11, 12]}, index=pd.bdate_range("2024-01-02", periods=3))
    with pytest.warns(bt.BacktestWarning, match="沒有持有任何股票"):
        report = bt.run(close < 0, close, market="us")
    with open(report.dashboard(), encoding="utf-8") as source:
        page = Page(source.read())
    assert "期間內沒有任何交易" in page.text() and "目前空手" in page.text()
    assert len(page.svgs) == 3


@pytest.mark.parametrize("value, digits, text", [(-0.0004, 1, "0.0%"), (-0.0006, 1, "-0.1%"),
                                                 (0.0, 2, "0.00%"), (-0.25, 1, "-25.0%")])
def test_a_loss_too_small_to_show_prints_without_a_sign(value, digits, text):
    from tvkmaxpy import _dashboard
    assert _dashboard._percent(value, digits) == text


@pytest.mark.parametrize("start, end, marked", [("2024-01-02", "2024-12-31", False),
                                                ("2024-01-02", "2024-11-29", True)])
def test_only_a_window_clearly_shorter_than_a_year_is_marked(workdir, start, end, marked):
    days = pd.bdate_range(start, end)
    close = pd.DataFrame({"2330": np.linspace(100, 120, len(days))}, index=days)
    from tvkmaxpy import _dashboard
    html = _dashboard.render(bt.run(pd.DataFrame({"2330": [True]}, index=days[:1]), close))
    assert ("期間不足一年" in html) is marked


def test_a_short_mixed_backtest_labels_what_could_mislead(workdir):
    days = pd.bdate_range("2024-01-02", "2024-03-29")
    close = pd.DataFrame({"2330": np.linspace(100, 120, len(days)), "0050": np.linspace(50, 40, len(days))},
                         index=days)
    # Held from January, in cash in March: March's return is exactly 0.
    position = pd.DataFrame({"2330": [0.5, 0.0], "0050": [0.5, 0.0]}, index=days[[0, 41]])
    index = pd.Series(np.linspace(17000, 18000, 30), index=days[10:40])
    path = bt.run(position, close, index, benchmark_note="基準為價格指數（不含股息）").dashboard()
    with open(path, encoding="utf-8") as source:
        html = source.read()
    text = Page(html).text()
    assert "年化報酬 CAGR（期間不足一年）" in text
    assert "勝率（未扣成本）" in text and "持有中以最新收盤價計" in text
    assert "基準為價格指數（不含股息）" in text
    assert "基準資料只涵蓋 2024-01-16 至 2024-02-26" in text
    assert "0.30%（2330）" in text and "0.10%（0050）" in text
    # March, in cash, shows 0.0% on no tint.
    march = re.search(r"<td style=\"([^\"]*)\">0\.0%</td>", html)
    assert march is not None and march.group(1) == ""


@pytest.mark.parametrize("value, text", [(-0.004, "0.00"), (-0.0, "0.00"), (-0.006, "-0.01"),
                                         (-1234.5, "-1,234.50"), (0.004, "0.00")])
def test_a_number_that_rounds_to_zero_prints_without_a_sign(value, text):
    from tvkmaxpy import _dashboard
    assert _dashboard._number(value) == text


def test_a_sharpe_ratio_just_below_zero_shows_as_zero(workdir, capsys):
    # One stock held throughout, up 1 % and down a hair more on alternate days: a Sharpe ratio
    # of about -0.002, which showed as "-0.00".
    days = pd.bdate_range("2024-01-02", periods=120)
    moves = np.where(np.arange(len(days)) % 2 == 0, 1.01, 0.99 - 2e-6)
    close = pd.DataFrame({"2330": 100 * np.cumprod(moves)}, index=days)
    report = bt.run(close > 0, close, fee=0, tax=0)
    assert -0.005 < report.figures["sharpe"] < 0
    with open(report.dashboard(), encoding="utf-8") as source:
        texts = Page(source.read()).texts
    assert texts[texts.index("夏普值") + 1] == "0.00"
