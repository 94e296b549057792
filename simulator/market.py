"""A deterministic synthetic market: Taiwan and US stocks, trading days and daily bars.

The same seed always gives the same stocks and prices, so files written from
it are identical from run to run.
"""
import zlib
from dataclasses import dataclass
from functools import cached_property

import numpy as np
import pandas as pd

TW_INDUSTRIES = ("水泥工業", "食品工業", "塑膠工業", "紡織纖維", "電機機械", "化學工業", "生技醫療",
                 "鋼鐵工業", "汽車工業", "半導體業", "電腦及週邊設備業", "光電業", "通信網路業",
                 "電子零組件業", "金融保險業", "航運業")
US_SECTORS = ("Technology", "Healthcare", "Financials", "Energy", "Industrials", "Consumer")
TW_ETFS = ("0050", "0056", "00878")


@dataclass(frozen=True)
class Stock:
    code: str
    name: str
    board: str
    industry: str


class Market:
    def __init__(self, seed=20240101, tw_count=300, us_count=40, start="2019-01-02",
                 end="2024-12-31"):
        self.seed = seed
        self.tw_count = tw_count
        self.us_count = us_count
        self.start = pd.Timestamp(start)
        self.end = pd.Timestamp(end)

    def _rng(self, *labels):
        key = "|".join(str(label) for label in (self.seed,) + labels)
        return np.random.default_rng(zlib.crc32(key.encode("utf-8")))

    @cached_property
    def tw_stocks(self):
        rng = self._rng("tw-codes")
        codes = sorted({int(c) for c in rng.integers(1101, 9960, size=self.tw_count * 3)})
        codes = [str(c) for c in rng.choice(codes, size=self.tw_count, replace=False)]
        stocks = [Stock(code, "台" + code, "ETF", "ETF") for code in TW_ETFS]
        for i, code in enumerate(sorted(codes)):
            board = "上市" if i % 3 else "上櫃"
            stocks.append(Stock(code, "測試" + code, board, TW_INDUSTRIES[i % len(TW_INDUSTRIES)]))
        return stocks

    @cached_property
    def us_stocks(self):
        rng = self._rng("us-symbols")
        letters = np.array(list("ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
        symbols = set()
        while len(symbols) < self.us_count:
            symbols.add("".join(rng.choice(letters, size=int(rng.integers(2, 5)))))
        return [Stock(s, s + " Corp", "NASDAQ" if i % 2 else "NYSE", US_SECTORS[i % len(US_SECTORS)])
                for i, s in enumerate(sorted(symbols))]

    @cached_property
    def trading_days(self):
        days = pd.bdate_range(self.start, self.end)
        return days[~((days.month == 1) & (days.day == 1))]

    def daily_bars(self, code, base=None):
        """Daily Open, High, Low, Close and Volume of one instrument, indexed by date."""
        rng = self._rng("bars", code)
        days = self.trading_days
        start_price = base if base is not None else float(rng.uniform(15, 600))
        returns = rng.normal(0.0003, 0.018, size=len(days))
        close = start_price * np.exp(np.cumsum(returns))
        open_ = close * np.exp(rng.normal(0, 0.006, size=len(days)))
        spread = np.abs(rng.normal(0, 0.01, size=len(days)))
        high = np.maximum(open_, close) * (1 + spread)
        low = np.minimum(open_, close) * (1 - spread)
        volume = rng.integers(200, 50000, size=len(days)).astype(float)
        frame = pd.DataFrame({"Open": open_, "High": high, "Low": low, "Close": close,
                              "Volume": volume}, index=days)
        frame.index.name = "date"
        return frame.round(2)

    def txf_bars(self):
        """Daily bars of the Taiwan index futures."""
        return self.daily_bars("TXF", base=10000.0)
