"""Routes of the Taiwan data service (mounted at "/tw"), from the synthetic market.

Tables under "/api/data/" answer in the {"Title", "Data"} form, history rows
newest first; the realtime, stock, futures and broker paths answer lists or
objects of records.
"""
from . import market_rows as rows
from .data_service import DataService, Route, posted_symbols, query_value

MOUNT = "/tw"
ID = r"([A-Za-z0-9]+-[0-9]+(?:-[0-9]+)?[ab]?)"
HISTORY_TITLE = ["股票代號", "日期", "開盤價", "最高價", "最低價", "收盤價", "成交量"]
TABLE_TITLE = ["股票代號", "股票名稱", "市場別", "產業別", "日期", "收盤價"]
# Tables of the index futures rather than of a stock.
FUTURES_TABLES = ("BU25-304988a", "BU25-304989a", "BU25-304990a", "BU1-10025a", "BU1-10026a",
                  "BU1-10027a", "BU1-10006a")
BROKERS = ("9200", "9600", "1020", "5920")


class TaiwanData:
    def __init__(self, market):
        self.market = market
        self.codes = {stock.code for stock in market.tw_stocks}

    def _bars(self, code):
        return rows.bars_of(self.market, code, self.codes)

    def _stock_rows(self, date=None):
        day = date or rows.last_day(self.market)
        return [[s.code, s.name, s.board, s.industry, day,
                 rows.close_on(self.market.daily_bars(s.code), day)]
                for s in self.market.tw_stocks[:20]]

    # Tables

    def table(self, request, table_id):
        return {"Title": TABLE_TITLE, "Data": self._stock_rows()}

    def table_on_date(self, request, date, table_id):
        return {"Title": TABLE_TITLE, "Data": self._stock_rows(date)}

    def history(self, request, table_id, symbol, count):
        bars = self.market.txf_bars() if table_id in FUTURES_TABLES else self._bars(symbol)
        data = [] if bars is None else [
            [symbol, r["date"], r["open"], r["high"], r["low"], r["close"], r["volume"]]
            for r in rows.bar_rows(bars, min(int(count), 2000))]
        return {"Title": HISTORY_TITLE, "Data": data}

    def ranking(self, request, name):
        return {"Title": ["排名", "股票代號", "股票名稱", "數值"],
                "Data": [[i + 1, s.code, s.name, round(100.0 / (i + 1), 2)]
                         for i, s in enumerate(self.market.tw_stocks[:10])]}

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


def taiwan_service(market):
    return DataService(MOUNT, TaiwanData(market).routes())
