"""Routes of the Taiwan data service (mounted at "/tw"), from the synthetic market.

Tables under "/api/data/" answer in the {"Title", "Data"} form, history rows
newest first; the realtime, stock, futures and broker paths answer lists or
objects of records.
"""
import math

import numpy as np
import pandas as pd

from . import market_rows as rows
from . import tables as table_files
from .data_service import DataService, Route, json_response, posted_symbols, query_value

MOUNT = "/tw"
ID = r"([A-Za-z0-9]+-[0-9]+(?:-[0-9]+)?[ab]?)"
HISTORY_TITLE = ["股票代號", "日期", "開盤價", "最高價", "最低價", "收盤價", "成交量"]
STOCK_TITLE = ["股票代號", "股票名稱"]
# Stocks whose six-day move passed this share are flagged for attention; the disposition flag of the
# cached tables ("處置股") follows such a move for ten days.
ATTENTION_MOVE = 0.25
# Tables of the index futures rather than of a stock.
FUTURES_TABLES = ("BU25-304988a", "BU25-304989a", "BU25-304990a", "BU1-10025a", "BU1-10026a",
                  "BU1-10027a", "BU1-10006a")
BROKERS = ("9200", "9600", "1020", "5920")


def _cell(value):
    """A JSON cell: NaN and missing values as null, numpy numbers as plain ones."""
    if value is None or (isinstance(value, float) and math.isnan(value)):
        return None
    if isinstance(value, (np.floating, np.integer)):
        return None if np.isnan(value) else value.item()
    return value


class TaiwanData:
    def __init__(self, market, table_source=None):
        self.market = market
        self.codes = {stock.code for stock in market.tw_stocks}
        # The cached tables' figures, so a table by id says what the same column of the store says.
        self.table_source = table_source or table_files.TableSource(market, table_files.TW_TABLES)

    def _bars(self, code):
        return rows.bars_of(self.market, code, self.codes)

    # Tables without arguments: each id its own table, on the market's last day (or the day asked).

    def table(self, request, table_id):
        return self._table(table_id, None)

    def table_on_date(self, request, date, table_id):
        return self._table(table_id, date)

    def _table(self, table_id, date):
        make = self._tables().get(table_id)
        if make is None:
            return json_response(404, {"message": "No such table: " + table_id})
        day = self._trading_day(date)
        title, data = make(day)
        return {"Title": title, "Data": [[_cell(value) for value in row] for row in data]}

    def _trading_day(self, date):
        """The last trading day on or before `date` (any pandas-readable text; the last day when None)."""
        days = self.market.trading_days
        if date is not None:
            try:
                earlier = days[days <= pd.Timestamp(date)]
            except (ValueError, TypeError):
                earlier = days
            if len(earlier):
                return earlier[-1]
        return days[-1]

    def _tables(self):
        return {
            "BU25-14693b": self._industries, "BU25-15023b": self._listing,
            "BU1-12735b": self._nothing_listed, "BU1-13277b": self._nothing_listed, "BU1-10049b": self._nothing_listed,
            "BU1-12734b": self._disposition, "BU1-12995b": self._periodic_auction, "BU1-14955b": self._disposition,
            "A2-12295b": self._day_trading, "D6-12981b": self._attention,
            "BU25-14371b": self._column_table(("BU25-14671a", "券資比")),
            "BU1-10009b": self._valuation, "BU25-14373a": self._turnover,
            "BU25-15029b": self._returns_on_capital, "D7-14600b": self._calendar,
            "BU1-10005b": self._market_totals, "BU1-10029b": self._daily_bars,
            "BU1-10030b": self._institutions, "BU25-15061b": self._institutions,
            "BU25-14366b": self._column_table(("BU1-10002a", "主力買賣超(千股)"), ("BU1-10002a", "三大法人買賣超合計(千股)")),
            "BU25-14683a": self._column_table(("BU1-10001a", "成交金額(百萬)"), ("BU1-10001a", "股本(百萬)")),
        }

    def _day_text(self, day):
        return day.strftime(rows.DATE_FORMAT)

    def _on(self, table, column, day):
        """The column's values by code on `day` (its last row on or before it)."""
        frame, labels = self.table_source.frame(table, column)
        dated = frame.set_axis(pd.DatetimeIndex(labels))
        return dated.loc[:day].iloc[-1] if len(dated.loc[:day]) else pd.Series(np.nan, index=frame.columns)

    def _stock_table(self, columns, values, day, stocks=None):
        """One row per stock: code, name, the day, then `values(stock)`."""
        stocks = self.market.tw_stocks if stocks is None else stocks
        return STOCK_TITLE + ["日期"] + list(columns), [
            [s.code, s.name, self._day_text(day)] + list(values(s)) for s in stocks]

    def _column_table(self, *pairs):
        def make(day):
            series = [self._on(table, column, day) for table, column in pairs]
            return self._stock_table([column for _, column in pairs],
                                     lambda s: [values.get(s.code) for values in series], day)
        return make

    def _industries(self, day):
        return STOCK_TITLE + ["市場別", "產業別"], [[s.code, s.name, s.board, s.industry]
                                                 for s in self.market.tw_stocks]

    def _listing(self, day):
        barred = set(self._disposed(day))
        return STOCK_TITLE + ["市場別", "產業別", "是否為ETF", "可現股當沖"], [
            [s.code, s.name, s.board, s.industry, "Y" if s.board == "ETF" else "N",
             "N" if s.code in barred else "Y"] for s in self.market.tw_stocks if self._listed(s.code, day)]

    def _listed(self, code, day):
        first = self.market.listing_day(code)
        return first is None or first <= day

    def _nothing_listed(self, day):
        # The local market has no full-delivery, suspended or delisting stocks.
        return STOCK_TITLE + ["日期", "說明"], []

    def _disposed(self, day):
        flags = self._on("BU1-10001a", table_files.FLAG_COLUMN, day)
        return [code for code, flagged in flags.items() if flagged is True or flagged == 1]

    def _stocks_of(self, codes):
        chosen = set(codes)
        return [s for s in self.market.tw_stocks if s.code in chosen]

    def _disposition(self, day):
        return self._stock_table(["處置原因"], lambda s: ["連續六個營業日漲跌幅超過 25%"], day,
                                 self._stocks_of(self._disposed(day)))

    def _periodic_auction(self, day):
        return self._stock_table(["撮合間隔(分)"], lambda s: [5], day, self._stocks_of(self._disposed(day)))

    def _day_trading(self, day):
        barred = set(self._disposed(day))
        allowed = [s for s in self.market.tw_stocks if s.code not in barred and self._listed(s.code, day)]
        return self._stock_table(["可現股當沖"], lambda s: ["Y"], day, allowed)

    def _six_day_moves(self, day):
        close = self.table_source.frame("BU1-10001a", "收盤價")[0]
        close = close.set_axis(pd.DatetimeIndex(close.index)).loc[:day]
        return (close.iloc[-1] / close.iloc[-7] - 1) if len(close) > 6 else pd.Series(dtype=float)

    def _attention(self, day):
        moves = self._six_day_moves(day)
        moved = moves[moves.abs() > ATTENTION_MOVE]
        return self._stock_table(["六日漲跌幅(%)"], lambda s: [round(float(moved[s.code]) * 100, 2)], day,
                                 self._stocks_of(moved.index))

    def _valuation(self, day):
        close, pe = self._on("BU1-10001a", "收盤價", day), self._on("BU1-10017a", "本益比", day)
        pb, yields = self._on("BU1-10017a", "股價淨值比", day), self._on("BU1-10017a", "殖利率(%)", day)
        return self._stock_table(["EPS(近四季)", "本益比", "股價淨值比", "殖利率(%)"], lambda s: [
            close.get(s.code) / pe.get(s.code) if pe.get(s.code) else None, pe.get(s.code), pb.get(s.code),
            yields.get(s.code)], day)

    def _turnover(self, day):
        volume = self.table_source.frame("BU1-10001a", "成交量")[0]
        volume = volume.set_axis(pd.DatetimeIndex(volume.index)).loc[:day].tail(20).sum(min_count=1)
        # Volumes are lots of a thousand shares, as are the shares outstanding.
        return self._stock_table(["20日周轉率(%)"], lambda s: [
            volume.get(s.code) / self.market.shares(s.code) * 100], day)

    def _returns_on_capital(self, day):
        frame, labels = self.table_source.frame("BU25-15026a", "稅後權益報酬率(%)")
        assets = self.table_source.frame("BU25-15026a", "稅後資產報酬率(%)")[0]
        label = labels[-1]
        return STOCK_TITLE + ["年季", "ROE(%)", "ROA(%)"], [
            [s.code, s.name, label, frame[s.code].iloc[-1], assets[s.code].iloc[-1]] for s in self.market.tw_stocks]

    def _calendar(self, day):
        """Each stock's latest ex-dividend day up to `day`, with its cash dividend."""
        data = []
        for s in self.market.tw_stocks:
            events = self.market.dividend_events(s.code)
            events = events[events.index <= day] if len(events) else events
            if len(events):
                data.append([s.code, s.name, self._day_text(events.index[-1]), "除權息",
                             float(events["cash"].iloc[-1])])
        return STOCK_TITLE + ["日期", "事件", "現金股利(元)"], data

    def _market_totals(self, day):
        # The market totals by investor group are not modelled: every figure is null.
        return ["代號", "日期", "買賣超金額(百萬元)"], [[code, self._day_text(day), None]
                                                  for code in table_files.MARKET_GROUPS]

    def _daily_bars(self, day):
        columns = ("開盤價", "最高價", "最低價", "收盤價", "成交量")
        series = [self._on("BU1-10001a", column, day) for column in columns]
        return self._stock_table(columns, lambda s: [values.get(s.code) for values in series], day)

    def _institutions(self, day):
        columns = ("外資買賣超(千股)", "投信買賣超(千股)", "自營買賣超(千股)", "三大法人買賣超合計(千股)")
        return self._column_table(*[("BU1-10002a", column) for column in columns])(day)

    def history(self, request, table_id, symbol, count):
        bars = self.market.txf_bars() if table_id in FUTURES_TABLES else self._bars(symbol)
        data = [] if bars is None else [
            [symbol, r["date"], r["open"], r["high"], r["low"], r["close"], r["volume"]]
            for r in rows.bar_rows(bars, min(int(count), 2000))]
        return {"Title": HISTORY_TITLE, "Data": data}

    # Realtime rankings, each from the day's figures of the cached tables (the market's last day).

    def ranking(self, request, name):
        day = self._trading_day(None)
        title, data = getattr(self, "_ranking_" + name)(day)
        return {"Title": title, "Data": [[_cell(value) for value in row] for row in data]}

    def _ranked(self, values, title, count, ascending=False):
        values = values.dropna().sort_values(ascending=ascending, kind="stable").head(count)
        names = {s.code: s.name for s in self.market.tw_stocks}
        return ["排名", "股票代號", "股票名稱", title], [
            [rank, code, names[code], round(float(value), 4)] for rank, (code, value) in enumerate(values.items(), 1)]

    def _ranking_turnoverRanking(self, day):
        volume = self._on("BU1-10001a", "成交量", day)
        shares = pd.Series({s.code: self.market.shares(s.code) for s in self.market.tw_stocks})
        return self._ranked(volume / shares * 100, "周轉率(%)", 10)

    def _ranking_transactionRanking(self, day):
        return self._ranked(self._on("BU1-10001a", "成交金額(百萬)", day), "成交金額(百萬)", 50)

    def _changes(self, days):
        frame = self.table_source.frame("BU1-10021a", "漲幅(%)")[0]
        return frame.set_axis(pd.DatetimeIndex(frame.index)).loc[:days[-1]].tail(len(days))

    def _ranking_upDownCount(self, day):
        return self._up_down_counts([day])

    def _ranking_upDownTrendline(self, day):
        return self._up_down_counts(self.market.trading_days[self.market.trading_days <= day][-20:])

    def _up_down_counts(self, days):
        changes = self._changes(days)
        return ["日期", "上漲家數", "下跌家數", "平盤家數"], [
            [self._day_text(row_day), int((row > 0).sum()), int((row < 0).sum()), int((row == 0).sum())]
            for row_day, row in changes.iterrows()]

    def _ranking_upDownList(self, day):
        change, close = self._changes([day]).iloc[-1], self._on("BU1-10001a", "收盤價", day)
        order = change.dropna().sort_values(ascending=False, kind="stable")
        names = {s.code: s.name for s in self.market.tw_stocks}
        return ["股票代號", "股票名稱", "收盤價", "漲跌幅(%)"], [
            [code, names[code], close.get(code), value] for code, value in order.items()]

    def _sector_flows(self, day, ascending):
        """Industries by the day's change, weighted by traded value; the strongest (or weakest) five."""
        value, change = self._on("BU1-10001a", "成交金額(百萬)", day), self._changes([day]).iloc[-1]
        industry = pd.Series({s.code: s.industry for s in self.market.tw_stocks if s.board != "ETF"})
        both = pd.DataFrame({"value": value, "change": change, "industry": industry}).dropna()
        grouped = both.assign(weighted=both["value"] * both["change"]).groupby("industry")[["value", "weighted"]].sum()
        flows = (grouped["weighted"] / grouped["value"]).sort_values(ascending=ascending, kind="stable").head(5)
        return ["排名", "產業別", "成交金額(百萬)", "漲跌幅(%)"], [
            [rank, name, round(float(grouped.loc[name, "value"]), 2), round(float(flow), 4)]
            for rank, (name, flow) in enumerate(flows.items(), 1)]

    def _ranking_sectorMoneyFlowLong(self, day):
        return self._sector_flows(day, ascending=False)

    def _ranking_sectorMoneyFlowShort(self, day):
        return self._sector_flows(day, ascending=True)

    # Per-stock records

    def _minute_bars(self, symbol, minutes, count=30, date=None):
        bars = self._bars(symbol)
        if bars is None:
            return []
        day = date or rows.last_day(self.market)
        price = rows.close_on(bars, day)
        return [dict(r, symbol=symbol) for r in
                rows.minute_bars(self.market, symbol, price, day, minutes, count)]

    def _trades(self, symbol, count=5):
        return [{"symbol": symbol, "time": bar["hhmm"], "price": bar["close"], "volume": bar["volume"]}
                for bar in self._minute_bars(symbol, 1, count)]

    def average_volume(self, request, symbol):
        bars = self._bars(symbol)
        return 0 if bars is None else round(float(bars["Volume"].iloc[-1]) / 1000, 3)

    def match_details(self, request, symbol, latest_only=None):
        trades = self._trades(symbol)
        return trades[-1:] if latest_only else trades

    def odd_match_details(self, request, symbol):
        return [dict(trade, odd=True) for trade in self._trades(symbol)]

    def tagged_match_details(self, request, symbol):
        return [dict(trade, tag="大戶" if trade["volume"] >= 250 else "散戶")
                for trade in self._trades(symbol)]

    def minute_bars_today(self, request, symbol):
        return self._minute_bars(symbol, 1)

    def sell_buy(self, request, symbol):
        bars = self._minute_bars(symbol, 1)
        return {"symbol": symbol, "buy": sum(b["volume"] for b in bars[::2]),
                "sell": sum(b["volume"] for b in bars[1::2])}

    def price_volume_sum(self, request, symbol):
        bars = self._minute_bars(symbol, 1)
        return {"current": [{"price": b["close"], "volume": b["volume"]} for b in bars[:5]],
                "pre5Sum": [{"price": b["close"], "volume": b["volume"] * 5} for b in bars[5:10]]}

    def price_volume_history(self, request, symbol, end_date, days):
        bars = self._bars(symbol)
        if bars is None:
            return []
        recent = [r for r in rows.bar_rows(bars, 2000) if r["date"] <= end_date.replace("-", "")]
        return [{"symbol": symbol, "date": r["date"], "price": [r["low"], r["close"]],
                 "volume": [r["volume"] / 2, r["volume"] / 2]} for r in recent[:max(int(days), 0)]]

    def broker_combobox(self, request, symbol):
        return [{"brokerId": broker, "symbol": query_value(request, "symbol"), "total": 100 * i}
                for i, broker in enumerate(BROKERS, 1)]

    # Minute bars

    def futures_bars(self, request, kind, date):
        return self._futures_minutes(int(kind), date)

    def futures_history(self, request, path, minutes):
        return self._futures_minutes(int(minutes))

    def _futures_minutes(self, minutes, date=None):
        day = date or rows.last_day(self.market)
        price = rows.close_on(self.market.txf_bars(), day)
        return rows.minute_bars(self.market, "TXF", price, day, minutes, 30)

    def stock_minutes(self, request, path, minutes, symbol):
        return self._minute_bars(symbol, minutes)

    def stock_ma_minutes(self, request, kind, symbol, date):
        return self._minute_bars(symbol, kind, date=date)

    def minutes_before(self, request, minutes, symbol, date, count):
        return self._minute_bars(symbol, minutes, date=date)

    def unified_minutes(self, request, symbol, start, end):
        return self._minute_bars(symbol, 1, date=start)

    def unified_futures_minutes(self, request, session, symbol, start, end):
        return self._futures_minutes(1, start)

    # Symbol lists and sectors

    def quotes(self, request, path):
        return [{"symbol": code, "close": rows.close_on(self._bars(code), rows.last_day(self.market))}
                for code in posted_symbols(request) if code in self.codes]

    def sector_ranking(self, request, direction, market):
        board = "上市" if market == "TSE" else "上櫃"
        industries = sorted({s.industry for s in self.market.tw_stocks if s.board == board})
        ordered = industries if direction == "Long" else industries[::-1]
        return [{"sector": name, "rank": i + 1} for i, name in enumerate(ordered[:5])]

    def sector_stocks(self, request, sector):
        return [{"symbol": s.code, "name": s.name} for s in self.market.tw_stocks
                if s.industry == sector]

    # Brokers

    def daily_by_broker(self, request, symbol):
        broker = query_value(request, "brokerId")
        return [{"date": r["date"], "brokerId": broker, "symbol": symbol, "net": r["volume"] % 97}
                for r in rows.bar_rows(self.market.daily_bars(symbol), 5, newest_first=False)]

    def latest_top10(self, request):
        broker = query_value(request, "brokerId")
        return [{"brokerId": broker, "symbol": s.code, "net": 10 - i}
                for i, s in enumerate(self.market.tw_stocks[:10])]

    def days_top15(self, request):
        return {"brokerId": query_value(request, "brokerId"), "days": query_value(request, "days"),
                "symbols": [s.code for s in self.market.tw_stocks[:15]]}

    def buysell_top15(self, request, symbol):
        return {"symbol": symbol, "startDate": query_value(request, "startDate"),
                "endDate": query_value(request, "endDate"), "brokers": list(BROKERS)}

    def routes(self):
        return [
            Route("GET", "/api/data/date/latest/" + ID, self.table),
            Route("GET", "/api/data/date/{}/" + ID, self.table_on_date),
            Route("GET", "/api/data/" + ID, self.table),
            Route("GET", "/api/data/" + ID + r"/{}/(\d+)", self.history),
            Route("GET", "/api/realtime/(turnoverRanking|upDownCount|upDownList|upDownTrendline"
                         "|transactionRanking)", self.ranking),
            Route("GET", "/api/briskoAI/(sectorMoneyFlowLong|sectorMoneyFlowShort)", self.ranking),
            Route("GET", "/api/stock/lastAverageVolume/{}", self.average_volume),
            Route("GET", "/api/v2/stock/matchDetails/{}(?:/(1))?", self.match_details),
            Route("GET", "/api/stock/odd/matchDetails/{}", self.odd_match_details),
            Route("GET", "/api/stock/matchDetailsTag/{}", self.tagged_match_details),
            Route("GET", "/api/stock/mk/{}", self.minute_bars_today),
            Route("GET", "/api/stock/sellBuy/{}", self.sell_buy),
            Route("GET", "/api/realtime/priceVolumeSum/{}", self.price_volume_sum),
            Route("GET", r"/api/realtime/priceVolumeSum/{}/{}/(-?\d+)", self.price_volume_history),
            Route("POST", "/api/broker/combobox/{}", self.broker_combobox),
            Route("GET", r"/api/futures/mk(3|5)/ma\d/txf/{}", self.futures_bars),
            Route("GET", r"/api/futures/(txfMkHistory|txfMkAfterHoursHistory)/(\d+)",
                  self.futures_history),
            Route("POST", "/api/(stock/quote|stock/match|futures/close|stock/sellBuy"
                          "|strategy/estimate/volume)", self.quotes),
            Route("GET", r"/api/stock/(mk|mkHistory|mkRecently)/(\d+)/{}", self.stock_minutes),
            Route("GET", r"/api/stock/mk(3|5)/ma\d/{}/{}", self.stock_ma_minutes),
            Route("GET", r"/api/stock/mk/(\d+)/{}/{}/(\d+)", self.minutes_before),
            Route("GET", "/api/stock/unify/mk1/{}/{}/{}", self.unified_minutes),
            Route("GET", "/api/futures/unify/(mk1|ah/mk1)/{}/{}/{}", self.unified_futures_minutes),
            Route("POST", "/api/broker/dailyByBroker/{}", self.daily_by_broker),
            Route("GET", "/api/realtime/mainSector(Long|Short)Ranking/(TSE|OTC)", self.sector_ranking),
            Route("POST", "/api/broker/latestTop10", self.latest_top10),
            Route("GET", "/api/realtime/sectorStock/{}", self.sector_stocks),
            Route("POST", "/api/broker/daysTop15", self.days_top15),
            Route("POST", "/api/broker/buysellTop15/{}", self.buysell_top15),
        ]


def taiwan_service(market, table_source=None):
    """The Taiwan data service; `table_source` gives the cached tables' figures (made here when None)."""
    return DataService(MOUNT, TaiwanData(market, table_source).routes())
