"""Who traded: institutional investors, margin and short balances, securities lending, day trades.

Every flow is the change of a balance, so the tables agree with each other:
- each investor (foreign, investment trusts, dealers, the eight state banks) holds a share of the
  stock that drifts and leans with the price; a day's net buying is the change of that holding,
  its buys and sells are a share of the day's volume that nets to it, and the amounts are lots x close;
- the margin balance (lots) leans with the price, the short balance against it; a day's change is
  the buys less the sells; the lending balance likewise; balances are never negative;
- the maintenance ratios use the 20-day mean close as the cost of the positions.
Lots are thousands of shares; amounts in thousands of NT$. ETFs have no margin or short trading here.
"""
from functools import cached_property, lru_cache

import numpy as np
import pandas as pd

from .market import ETF_RULES, ETF_UNITS

INVESTORS = {  # name -> (holding share from, to; share of the volume each side; lean on returns)
    "foreign": (0.08, 0.55, 0.22, 1.2),
    "trust": (0.0, 0.05, 0.05, 0.4),
    "dealer": (0.0, 0.02, 0.06, 0.3),
    "bank": (0.0, 0.02, 0.02, -0.3),
}


class Flows:
    def __init__(self, market):
        self.market = market

    @cached_property
    def bars(self):
        """Wide daily frames of the Taiwan codes: Close, Volume (lots), returns; and shares in lots."""
        codes = [s.code for s in self.market.tw_stocks]
        days = self.market.trading_days
        close = pd.DataFrame({c: self.market.daily_bars(c)["Close"] for c in codes}, index=days)
        volume = pd.DataFrame({c: self.market.daily_bars(c)["Volume"] for c in codes}, index=days)
        adjusted = pd.DataFrame({c: self.market.adjusted_bars(c)["Close"] for c in codes}, index=days)
        shares = pd.Series({c: self.market.shares(c) if c not in ETF_RULES else ETF_UNITS for c in codes})
        return {"Close": close, "Volume": volume, "Return": adjusted.pct_change().fillna(0.0), "Shares": shares,
                "Cost": close.rolling(20, min_periods=1).mean()}

    def _draws(self, label, columns=None):
        """Standard normal draws on the weekday grid (day by day, so the history stays put), on the trading days."""
        market = self.market
        grid = market._grid
        count = len(columns if columns is not None else self.bars["Close"].columns)
        draws = market._rng("flows", label).standard_normal((len(grid), count))
        return draws[np.searchsorted(grid, market.trading_days)]

    def _balance(self, label, level, lean, spread=0.03, persistence=0.98):
        """A balance as a share of `level` that mean-reverts in the log and leans with the day's return."""
        returns = self.bars["Return"].to_numpy()
        shocks = self._draws(label)
        deviation = np.zeros(returns.shape)
        previous = np.zeros(returns.shape[1])
        for i in range(len(returns)):
            previous = persistence * previous + lean * returns[i] + spread * shocks[i]
            deviation[i] = previous
        listed = self.bars["Close"].notna().to_numpy()
        values = np.round(level * np.exp(deviation)) * listed
        return pd.DataFrame(np.where(listed, values, np.nan), index=self.bars["Close"].index,
                            columns=self.bars["Close"].columns)

    def _per_code(self, label, low, high):
        rng = self.market._rng("flow-shares", label)
        return rng.uniform(low, high, size=len(self.bars["Close"].columns))

    @lru_cache(maxsize=None)
    def holding(self, investor):
        low, high, _, lean = INVESTORS[investor]
        level = self.bars["Shares"].to_numpy() * self._per_code(investor, low, high) + 1.0
        return self._balance("hold-" + investor, level, lean, spread=0.01, persistence=0.995)

    def net(self, balance):
        change = balance.diff()
        first = balance.notna() & balance.shift(1).isna()
        return change.where(~first, 0.0)

    @lru_cache(maxsize=None)
    def trades(self, investor):
        """(buys, sells) in lots: a share of the volume on each side, netting to the holding's change."""
        net = self.net(self.holding(investor))
        share = INVESTORS[investor][2]
        gross = self.bars["Volume"] * share * np.exp(0.3 * self._draws("gross-" + investor))
        gross = np.maximum(np.round(gross), net.abs())
        buys = np.round((gross + net) / 2)
        return buys, buys - net

    def amount(self, lots):
        return lots * self.bars["Close"]

    def holding_cost(self, investor, days=60):
        buys, _ = self.trades(investor)
        spent = (buys * self.bars["Close"]).rolling(days, min_periods=1).sum()
        return spent / buys.rolling(days, min_periods=1).sum().where(lambda v: v > 0)

    def dealer_split(self):
        """(hedging, own) parts of the dealers' net buying."""
        net = self.net(self.holding("dealer"))
        hedge = np.round(net * self._per_code("dealer-hedge", 0.3, 0.7))
        return hedge, net - hedge

    def main_force(self):
        """The big players' net buying: the three institutions' and some of everyone else's."""
        total = sum(self.net(self.holding(who)) for who in ("foreign", "trust", "dealer"))
        return total + np.round(0.05 * self.bars["Volume"] * self._draws("main-force"))

    def vwap(self, days):
        close, volume = self.bars["Close"], self.bars["Volume"]
        return (close * volume).rolling(days, min_periods=1).sum() / volume.rolling(days, min_periods=1).sum()

    # Margin, short and lending balances

    @cached_property
    def margin_ok(self):
        return pd.Series([c not in ETF_RULES for c in self.bars["Close"].columns], index=self.bars["Close"].columns)

    def _no_etf(self, frame):
        # A Series condition would align with the rows, not the codes: spell the mask out cell by cell.
        ok = np.broadcast_to(self.margin_ok.to_numpy(), frame.shape)
        return frame.where(ok, 0.0).where(self.bars["Close"].notna())

    @cached_property
    def margin_balance(self):
        level = self.bars["Shares"].to_numpy() * self._per_code("margin", 0.002, 0.03)
        return self._no_etf(self._balance("margin", level, 2.0))

    @cached_property
    def short_balance(self):
        level = self.margin_balance.mean().to_numpy() * self._per_code("short", 0.02, 0.3) + 1.0
        return self._no_etf(self._balance("short", level, -2.0, spread=0.05))

    @cached_property
    def lending_balance(self):
        level = self.bars["Shares"].to_numpy() * self._per_code("lending", 0.001, 0.015) + 1.0
        return self._no_etf(self._balance("lending", level, -1.0))

    def churn(self, balance, label, share):
        """(opened, closed) lots a day: the opened include the balance's rise and some turnover."""
        change = self.net(balance)
        turnover = np.round(balance * share * np.abs(self._draws(label)))
        opened = np.maximum(change, 0) + turnover
        return opened, opened - change

    @cached_property
    def margin_trades(self):
        return self.churn(self.margin_balance, "margin-churn", 0.04)

    @cached_property
    def short_trades(self):
        return self.churn(self.short_balance, "short-churn", 0.06)

    @cached_property
    def lending_trades(self):
        return self.churn(self.lending_balance, "lending-churn", 0.03)

    @cached_property
    def margin_limit(self):
        limit = np.round(self.bars["Shares"] * 0.25)
        return self._no_etf(pd.DataFrame(np.broadcast_to(limit.to_numpy(), self.bars["Close"].shape).copy(),
                                         index=self.bars["Close"].index, columns=self.bars["Close"].columns))

    def day_trade_offset(self):
        bought, _ = self.margin_trades
        shorted, _ = self.short_trades
        return np.round(np.minimum(bought, shorted) * 0.3)

    def day_trades(self):
        """Day-trade volume in lots: a tenth to a third of the volume."""
        share = self._per_code("day-trade", 0.1, 0.33)
        return np.minimum(np.round(self.bars["Volume"] * share * np.exp(0.2 * self._draws("day-trade"))),
                          self.bars["Volume"])


_INVESTOR_NAMES = {"外資": "foreign", "投信": "trust"}


def column(flows, table, name):
    """The frame of one flow column (rows: Taiwan trading days), or None when it is not a flow."""
    maker = _COLUMNS.get((table, name))
    return None if maker is None else maker(flows)


def _institution_columns():
    columns = {}
    for text, who in _INVESTOR_NAMES.items():
        columns.update({
            text + "買進張數": lambda f, who=who: f.trades(who)[0],
            text + "賣出張數": lambda f, who=who: f.trades(who)[1],
            text + "買賣超(千股)": lambda f, who=who: f.net(f.holding(who)),
            text + "買進金額(千)": lambda f, who=who: f.amount(f.trades(who)[0]),
            text + "賣出金額(千)": lambda f, who=who: f.amount(f.trades(who)[1]),
            text + "買賣超金額(千)": lambda f, who=who: f.amount(f.net(f.holding(who))),
            text + "持股成本": lambda f, who=who: f.holding_cost(who),
        })
    columns.update({
        "自營商買進張數": lambda f: f.trades("dealer")[0],
        "自營商賣出張數": lambda f: f.trades("dealer")[1],
        "自營買賣超(千股)": lambda f: f.net(f.holding("dealer")),
        "自營商買進金額(千)": lambda f: f.amount(f.trades("dealer")[0]),
        "自營商賣出金額(千)": lambda f: f.amount(f.trades("dealer")[1]),
        "自營商買賣超金額(千)": lambda f: f.amount(f.net(f.holding("dealer"))),
        "自營持股成本": lambda f: f.holding_cost("dealer"),
        "自營避險買賣超(千股)": lambda f: f.dealer_split()[0],
        "自營自行買賣超(千股)": lambda f: f.dealer_split()[1],
        "三大法人買賣超合計(千股)": lambda f: sum(f.net(f.holding(w)) for w in ("foreign", "trust", "dealer")),
        "主力買賣超(千股)": lambda f: f.main_force(),
        "主力成本線(月均)": lambda f: f.vwap(20),
        "主力成本線(季均)": lambda f: f.vwap(60),
    })
    return columns


def _margin_columns():
    return {
        "融券買進(張)": lambda f: f.short_trades[1],
        "融券買進(千元)": lambda f: f.amount(f.short_trades[1]),
        "融券賣出(張)": lambda f: f.short_trades[0],
        "融券賣出(千元)": lambda f: f.amount(f.short_trades[0]),
        "融資增減(張)": lambda f: f.net(f.margin_balance),
        "融資餘額(張)": lambda f: f.margin_balance,
        "融資維持率": lambda f: (100.0 * f.bars["Close"] / (0.6 * f.bars["Cost"])).where(f.margin_balance > 0),
        "融資限額": lambda f: f.margin_limit,
        "融資使用率": lambda f: 100.0 * f.margin_balance / f.margin_limit.where(f.margin_limit > 0),
        "融資餘額(千元)": lambda f: np.round(0.6 * f.bars["Cost"] * f.margin_balance),
        "融券增減(張)": lambda f: f.net(f.short_balance),
        "融券餘額(張)": lambda f: f.short_balance,
        "融券維持率": lambda f: (100.0 * 1.9 * f.bars["Cost"] / f.bars["Close"]).where(f.short_balance > 0),
        "借券賣出(張)": lambda f: f.lending_trades[0],
        "借券賣出餘額(張)": lambda f: f.lending_balance,
        "借券賣出餘額(千元)": lambda f: f.amount(f.lending_balance),
        "借券賣還券(張)": lambda f: f.lending_trades[1],
        "借券餘額(張)": lambda f: np.round(f.lending_balance * 2.0),
        "資券互抵": lambda f: f.day_trade_offset(),
        "當沖比重(資券互抵)": lambda f: 100.0 * f.day_trade_offset() / f.bars["Volume"].where(f.bars["Volume"] > 0),
    }


_COLUMNS = {("BU1-10002a", name): make for name, make in {**_margin_columns(), **_institution_columns()}.items()}
_COLUMNS.update({
    ("BU25-15030a", "融資買進(張)"): lambda f: f.margin_trades[0],
    ("BU25-15030a", "董監持股張數"): lambda f: np.round(
        f.bars["Close"].notna() * f.bars["Shares"] * f._per_code("board", 0.05, 0.3)).where(f.bars["Close"].notna()),
    ("BU25-15030a", "外資持股張數"): lambda f: f.holding("foreign"),
    ("BU25-15030a", "投信持股張數"): lambda f: f.holding("trust"),
    ("BU25-15030a", "自營商持股張數"): lambda f: f.holding("dealer"),
    ("BU25-15030a", "發行總張數"): lambda f: (f.bars["Close"].notna() * f.bars["Shares"]).where(f.bars["Close"].notna()),
    ("BU25-14671a", "券資比"): lambda f: 100.0 * f.short_balance / f.margin_balance.where(f.margin_balance > 0),
    ("BU1-10019a", "今日買賣超張數"): lambda f: f.net(f.holding("bank")),
    ("BU1-10019a", "近一年買賣超張數"): lambda f: f.net(f.holding("bank")).rolling(240, min_periods=1).sum(),
    ("BU1-10019a", "近一年買賣超占比"): lambda f: 100.0 * f.net(f.holding("bank")).rolling(240, min_periods=1).sum()
    / f.bars["Shares"],
    ("BU1-10001a", "現股當沖量(千股)"): lambda f: f.day_trades(),
    ("BU1-10001a", "融資成本(推估)"): lambda f: f.bars["Cost"].where(f.margin_balance > 0),
})
