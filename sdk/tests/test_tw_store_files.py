"""The Taiwan store's tables against the local data service, on a small synthetic market.

Every public name of every table class and of the index series is read through
the real `getdata`, which fetches the MD5-named file of each (table, column) the
field asks for; the store's bulk loading does the same for all of them at once.
"""
import hashlib
import os

import numpy as np
import pandas as pd
import pytest

from simulator import Simulator, tables
from simulator.files import CORE_FILES, TW_DATA
from simulator.market import Market

TABLE_CLASSES = ("_日K", "_周K", "_月K", "_融資券", "_股利資訊", "_月營收", "_三大法人", "_籌碼集中",
                 "_日指標", "_大小股東持股", "_資產負債表_千", "_損益表_千", "_現金流表_千", "_財務指標",
                 "_CAPM", "_大盤", "_ind_d", "_ind_w", "_ind_m")


@pytest.fixture(scope="module")
def small_sim(tmp_path_factory):
    market = Market(tw_count=12, us_count=2, start="2022-01-03", end="2023-12-29")
    with Simulator(str(tmp_path_factory.mktemp("small-market")), market=market) as running:
        yield running


@pytest.fixture
def store(small_sim, kvtb_dir, monkeypatch):
    """The store module with getdata logged, the small market's core files in `_data`."""
    small_sim.reset()
    for name in ("TVK_TLS_VERIFY", "TVK_SFTP_KNOWN_HOSTS", "TVK_NET_TIMEOUT"):
        monkeypatch.delenv(name, raising=False)
    for name, value in small_sim.client_env().items():
        monkeypatch.setenv(name, value)
    data_dir = os.path.join(kvtb_dir, "_data")
    os.makedirs(data_dir)
    for name in CORE_FILES:
        with open(os.path.join(data_dir, name), "wb") as out:
            out.write(small_sim.data_files.file(TW_DATA + name).data)
    from tvkmaxpy.kvtb import Haskin, data
    Haskin.dic.clear()
    asked = []

    def logged(table, columns, url="", server_site=False):
        asked.append((table, columns))
        return Haskin.getdata(table, columns, url=url, server_site=server_site)
    monkeypatch.setattr(data, "getdata", logged)
    yield data, small_sim.data_files.url(TW_DATA), asked, data_dir
    Haskin.dic.clear()


def _file_name(table, column):
    return hashlib.md5((table + "_" + column).encode("utf-8")).hexdigest() + ".json.gz"


def _public(obj):
    return [name for name in obj.__dir__() if not name.startswith("_")]


@pytest.mark.parametrize("cls", TABLE_CLASSES)
def test_every_field_reads_its_files(store, small_sim, cls):
    data, url, asked, data_dir = store
    table = getattr(data, cls)(url, False)
    names = _public(table)
    for name in names:
        before = len(asked)
        value = getattr(table, name)
        assert isinstance(value, pd.DataFrame) and value.shape[0] > 0, name
        assert len(asked) > before, name
    fetched = {r.path.rsplit("/", 1)[1] for r in small_sim.http.requests if r.method == "GET"}
    for pair in set(asked):
        assert _file_name(*pair) in fetched, pair
        assert os.path.exists(os.path.join(data_dir, _file_name(*pair))), pair


def test_index_series_read_their_files(store, small_sim):
    data, url, _, _ = store
    for symbol, label in (("Y9999", "TSE"), ("OTC99", "OTC")):
        for freq in ("D", "W", "M"):
            series = data._dapan_ohlc(symbol, freq, url, server_site=False)
            for name in _public(series):
                frame = getattr(series, name)
                assert list(frame.columns) == [label] and len(frame) > 0, (symbol, freq, name)
    fetched = [r.path.rsplit("/", 1)[1] for r in small_sim.http.requests if r.method == "GET"]
    assert sorted(fetched) == sorted(s + "_" + f + ".json.gz" for s in ("Y9999", "OTC99") for f in "DWM")


def test_served_values_keep_their_shapes(store, small_sim):
    data, url, _, _ = store
    market = small_sim.market
    flags = data._日K(url, False).處置股
    assert (flags.dtypes == bool).all()
    usage = data._融資券(url, False).融券使用率
    limits = small_sim.tw_tables.frame("BU1-10002a", "融資限額")[0]
    assert not np.isinf(usage.to_numpy()).any()
    assert usage.to_numpy()[limits.to_numpy() == 0].size > 0
    assert np.isnan(usage.to_numpy()[limits.to_numpy() == 0]).all()
    weekly = data._周K(url, False).Volume
    assert len(weekly) == len(market.trading_days.to_period("W").unique())
    assert not weekly.isna().any().any()
    dates = data._股利資訊(url, False).除息日_季
    assert all(kind == "M" for kind in (dtype.kind for dtype in dates.dtypes))
    paid = dates.stack()
    assert len(paid) > 0
    for (quarter, _), day in paid.items():
        assert day.year == int(quarter[:4])


def test_server_site_reads_local_files_without_asking(store, small_sim):
    data, url, _, data_dir = store
    data._ind_w(url, False).bulin_sma
    small_sim.http.reset()
    middle = data._ind_w("", True).bulin_sma
    assert small_sim.http.requests == [] and middle.shape[0] > 0
    expected, _ = small_sim.tw_tables.frame("BU1-12181a", "保力加通道\u2013頂部(20)")
    assert middle.shape == expected.shape


def test_market_totals_show_group_names(store):
    data, url, _, _ = store
    totals = data._大盤(url, False).成交金額_百萬
    assert sorted(totals.columns) == sorted(data._大盤._DATA_DICT.values())


def test_peg_of_a_server_site_store_makes_no_request(store, small_sim):
    data, url, _, _ = store
    expected = data._日指標(url, False).peg
    small_sim.http.reset()
    peg = data._日指標("", True).peg
    assert small_sim.http.requests == []
    assert peg.shape == expected.shape and peg.shape[0] > 0
    finite = np.isfinite(peg.to_numpy())
    assert finite.any() and (np.isnan(peg.to_numpy()) | finite).all()


def test_store_loading_reads_every_field_and_exports_per_stock(store, small_sim, monkeypatch, capsys):
    data, url, _, _ = store
    monkeypatch.setattr(data, "_client", None)
    data._Singleton._instances.clear()
    try:
        made = data.get_kvtb_client(url)
        made._loading()
        out = capsys.readouterr()
        assert "Error processing" not in out.out + out.err
        fetched = {r.path.rsplit("/", 1)[1] for r in small_sim.http.requests if r.method == "GET"}
        assert {s + "_" + f + ".json.gz" for s in ("Y9999", "OTC99") for f in "DWM"} <= fetched
        assert len(fetched) > 200

        revenue = made.月_營收.YoY
        result = made.kvtb_to_dic(["yoy"], revenue, startday="20220601")
        assert result and set(result) <= set(revenue.columns)
        for rows in result.values():
            assert rows["date"].min() > pd.Timestamp("2022-06-01")
            assert rows["adjclose"].notna().all() and list(rows.columns)[:3] == ["date", "id", "yoy"]
    finally:
        data._Singleton._instances.clear()
