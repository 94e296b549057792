"""Routes of the US data service (mounted at "/us"), from the synthetic market.

Basic and history tables answer in the {"Title", "Data"} form (history rows
newest first, basic rows in no particular order); the date-summary, realtime
and stock paths answer lists or objects of records.
"""
import pandas as pd

from . import fundamentals
from . import market_rows as rows
from .data_service import DataService, Route, posted_symbols

MOUNT = "/us"
ID = r"(US-[0-9]+[ab])"
BAR_TITLE = ["股票代號", "日期", "開盤價", "最高價", "最低價", "收盤價", "成交量"]
FIRST_QUARTER = "1997Q1"
YEARS = [str(year) for year in range(2005, 2025)]
QUARTERLY_COLUMNS = {
    "US-10005a": ["營業收入(千)", "營收季變動率(%)"],
    "US-10006a": ["稅後純益(千)", "公告EPS(元)"],
    "US-10007a": ["毛利率(%)", "營業利益率(%)", "稅後權益報酬率(%)"],
    "US-10008a": ["營業收入(千)", "稅後純益(千)"],
}
YEARLY_COLUMNS = {"US-10003a": ["資本支出(千)"], "US-10004a": ["現金股利", "股利發放比率"]}
BAR_RULES = {"US-10011a": None, "US-10012a": "W-FRI", "US-10013a": "ME"}
# The quarterly statement's columns as the service sends them (full-width brackets in two names).
STATEMENT_COLUMNS = [
    "股價", "市值", "股數（千）", "本益比", "美股股息", "公告EPS(元)", "公告累計EPS(元)",
    "資產(千)", "流動資產(千)", "非流動資產(千)", "現金及約當現金(千)", "總應收帳款(千)", "存貨(千)",
    "金融資產_流動(千)", "金融資產_非流動(千)", "固定資產(千)", "無形資產合計(千)", "有形資產(千)",
    "負債(千)", "流動負債(千)", "非流動負債(千)", "短期金融負債(千)", "長期金融負債(千)",
    "當期所得稅負債(千)", "總應付帳款(千)", "股東權益(千)", "保留盈餘(千)", "母公司股東權益(千)",
    "營業收入(千)", "營業成本(千)", "營業毛利(千)", "營業費用(千)", "管銷費用(千)", "研究發展費用(千)",
    "營業淨利(千)", "財務成本(千)", "營業外收入及支出(千)", "稅前純益(千)", "所得稅費用(千)",
    "稅後純益(千)", "控制稅後淨利(千)", "EBIT(稅前息前淨利)(千)", "稅前息前折舊前淨利(千)",
    "營業活動現金流量(千)", "折舊攤銷(千)", "投資活動現金流量(千)", "籌資活動現金流量(千)",
    "淨現金流(千)", "匯率變動對現金及約當現金之影響(千)", "淨現金流(千)含匯率變動", "資本支出(千)",
    "自由現金流（千）", "營業利益率(%)", "稅前純益率(%)", "稅後資產報酬率(%)", "毛利率(%)",
    "研究發展費用率(%)", "稅後純益率(%)", "營業費用率(%)", "稅後權益報酬率(%)", "營收季變動率(%)",
    "投入資本回報率", "股利發放比率", "公告EPS成長率(%)", "股價營收比", "股價淨值比", "淨值資產比(%)",
    "速動比率(%)", "流動比率(%)", "負債比率(%)", "企業價值對EBIT比率", "企業價值對EBITDA比率",
    "每股淨值(元)", "每股銷售額", "存貨週轉率累季(次)", "存貨週轉率單季(次)", "營運資金", "EV企業價值",
    "投資人投入資本",
]
BASIC_TABLES = {
    "US-10015b": (["股票名稱", "粗產業名稱", "是否為ETF"],
                  lambda s, r, day: [s.name, s.industry, "N"]),
    "US-10001b": (["日期", "EPS", "本益比", "殖利率"],
                  lambda s, r, day: [day, round(r.uniform(-2, 12), 2), round(r.uniform(5, 60), 2),
                                     round(r.uniform(0, 6), 2)]),
    "US-10002b": (["年季", "稅後權益報酬率(%)", "稅後資產報酬率(%)"],
                  lambda s, r, day: ["2024-Q3", round(r.uniform(-10, 40), 2),
                                     round(r.uniform(-5, 20), 2)]),
}


class UsData:
    def __init__(self, market):
        self.market = market
        self.symbols = {stock.code for stock in market.us_stocks}

    def _bars(self, symbol):
        return rows.bars_of(self.market, symbol, self.symbols)

    def _day(self):
        return rows.last_day(self.market)

    # Tables

    def basic_table(self, request, table_id):
        day = self._day()
        if table_id == "US-10014b":
            return {"Title": BAR_TITLE, "Data": [
                [s.code] + list(rows.bar_rows(self.market.daily_bars(s.code), 1)[0].values())[:6]
                for s in self.market.us_stocks[::-1]]}
        columns, values = BASIC_TABLES.get(table_id, (["數值"], lambda s, r, day: [1.0]))
        generator = rows.rng(self.market, "us-basic", table_id)
        return {"Title": ["股票代號"] + columns,
                "Data": [[s.code] + values(s, generator, day) for s in self.market.us_stocks[::-1]]}

    def history(self, request, table_id, symbol, count):
        bars = self._bars(symbol)
        if bars is None:
            return {"Title": ["股票代號"], "Data": []}
        if table_id in BAR_RULES:
            rule = BAR_RULES[table_id]
            source = bars if rule is None else rows.resampled(bars, rule)
            return {"Title": BAR_TITLE, "Data": [
                [symbol] + list(r.values()) for r in rows.bar_rows(source, int(count))]}
        generator = rows.rng(self.market, "us-history", table_id, symbol)
        if table_id in YEARLY_COLUMNS:
            columns, periods, period_name = YEARLY_COLUMNS[table_id], YEARS, "年度"
        else:
            columns, periods, period_name = (QUARTERLY_COLUMNS.get(table_id, STATEMENT_COLUMNS),
                                             self._quarters(), "年季")
        title = ["股票代號", period_name] + columns
        if table_id == "US-10010a":
            title = ["股票代號", "年季", "財報發布日"] + STATEMENT_COLUMNS + ["公司英文名"]
        data = []
        for period in periods[::-1][:int(count)]:
            row = [symbol, period]
            if table_id == "US-10010a":
                end = pd.Period(period.replace("-", ""), freq="Q").to_timestamp(how="end").normalize()
                row.append(fundamentals.announcement_days([end], "us-quarter")[0].strftime("%Y%m%d"))
            row += [round(float(generator.uniform(-50, 500)), 2) for _ in columns]
            if table_id == "US-10010a":
                row.append(symbol + " Corp")
            data.append(row)
        return {"Title": title, "Data": data}

    def _quarters(self):
        """The quarter labels from the first on, up to the last one filed by the market's last day."""
        ends = pd.period_range(FIRST_QUARTER, self.market.us_trading_days[-1], freq="Q")
        filed = fundamentals.announced(ends.to_timestamp(how="end").normalize(), "us-quarter",
                                       self.market.us_trading_days[-1])
        return ["%d-Q%d" % (end.year, end.quarter) for end in filed]

    # Realtime and stock paths

    def latest_summary(self, request):
        day = self._day()
        result = []
        for s in self.market.us_stocks:
            bar = rows.bar_rows(self.market.daily_bars(s.code), 1)[0]
            result.append({"symbol": s.code, "tradeDate": day, "open": bar["open"], "high": bar["high"],
                           "low": bar["low"], "close": bar["close"], "volume": bar["volume"],
                           "adjClosePrice": bar["close"], "lastUpdate": day + "200000000",
                           "exchange": s.board})
        return result

    def _minute_bars(self, symbol, minutes, count=30):
        bars = self._bars(symbol)
        if bars is None:
            return []
        day = self._day()
        return rows.minute_bars(self.market, symbol, rows.close_on(bars, day), day, minutes, count)

    def price_volume_sum(self, request, symbol):
        bars = self._minute_bars(symbol, 1)
        current = [{"price": b["close"], "volume": b["volume"]} for b in bars[:5]]
        if current:
            current[0].update(symbol=symbol, date=self._day())
        return {"current": current,
                "pre5Sum": [{"price": b["close"], "volume": b["volume"] * 5} for b in bars[5:10]]}

    def price_volume_days(self, request, symbol, end_plus_1, days):
        bars = self._bars(symbol)
        if bars is None:
            return []
        before = [r for r in rows.bar_rows(bars, 2000) if r["date"] < end_plus_1]
        return [{"symbol": symbol, "date": r["date"], "price": [r["low"], r["close"]],
                 "volume": [r["volume"] / 2, r["volume"] / 2]} for r in before[:max(int(days), 0)]]

    def sector_money_flow(self, request):
        generator = rows.rng(self.market, "us-sectors")
        day = self._day()
        flows = []
        for sector in sorted({s.industry for s in self.market.us_stocks}):
            buy, sell = (round(float(v), 2) for v in generator.uniform(1e6, 1e8, size=2))
            flows.append({"date": day, "sector": sector, "buyAmount": buy, "sellAmount": sell,
                          "資金淨流": round(buy - sell, 2), "percentChange": round((buy - sell) / sell, 4),
                          "updatedBy": "sim"})
        return flows

    def last_sale_details(self, request, symbol):
        daily = self._bars(symbol)
        if daily is None:
            return []
        bars = self._minute_bars(symbol, 1, 3)
        previous = float(daily["Close"].iloc[-2])
        return [{"symbol": symbol, "open": b["open"], "high": b["high"], "low": b["low"],
                 "close": b["close"], "size": b["volume"], "volume": sum(x["volume"] for x in bars),
                 "previousClose": previous, "netChange": round(b["close"] - previous, 2),
                 "percentChange": round((b["close"] - previous) / previous * 100, 2),
                 "timestamp": b["date"] + b["hhmm"] + "00000"} for b in bars]

    def last_trade_ohlc(self, request, market, symbol):
        return [dict(b, symbol=symbol, session="M") for b in self._minute_bars(symbol, 1)]

    def mk_history(self, request, minutes, symbol):
        return self._minute_bars(symbol, int(minutes))

    def post_mks(self, request):
        return [{"symbol": symbol, "mks": self._minute_bars(symbol, 1, 5)}
                for symbol in posted_symbols(request) if symbol in self.symbols]

    def post_snapshot(self, request):
        return [self.last_sale_details(request, symbol)[-1]
                for symbol in posted_symbols(request) if symbol in self.symbols]

    def _buy_sell(self, symbol, days):
        generator = rows.rng(self.market, "us-buysell", symbol)
        result = []
        for r in rows.bar_rows(self._bars(symbol), days):
            buy = float(generator.uniform(0, r["volume"]))
            result.append({"date": r["date"], "symbol": symbol, "buy": round(buy, 2),
                           "sell": round(r["volume"] - buy, 2), "資金淨流": round(2 * buy - r["volume"], 2),
                           "ratio": 0.5})
        return result

    def post_sell_buy(self, request):
        return [self._buy_sell(symbol, 1)[0] for symbol in posted_symbols(request)
                if symbol in self.symbols]

    def sell_buy_day(self, request, symbol):
        return self._buy_sell(symbol, 20) if symbol in self.symbols else []

    def routes(self):
        return [
            Route("GET", "/api/data/" + ID, self.basic_table),
            Route("GET", "/api/data/" + ID + r"/{}/(\d+)", self.history),
            Route("GET", "/api/date-summary/latest", self.latest_summary),
            Route("GET", "/api/realtime/priceVolumeSum/{}", self.price_volume_sum),
            Route("GET", r"/api/realtime/priceVolumeSum/{}/(\d{8})/(-?\d+)", self.price_volume_days),
            Route("GET", "/api/realtime/sectorMoneyFlow", self.sector_money_flow),
            Route("GET", "/api/stock/lastSaleDetails/{}", self.last_sale_details),
            Route("GET", "/api/stock/lastTradeOhlc/{}/{}", self.last_trade_ohlc),
            Route("GET", r"/api/stock/mkHistory/(-?\d+)/{}", self.mk_history),
            Route("POST", "/api/stock/mks", self.post_mks),
            Route("POST", "/api/stock/snapshot", self.post_snapshot),
            Route("POST", "/api/stock/symbolSellBuy", self.post_sell_buy),
            Route("GET", "/api/stock/symbolSellBuyDay/{}", self.sell_buy_day),
        ]


def us_service(market):
    return DataService(MOUNT, UsData(market).routes())
