"""The quote services' contract tables, drawn from the synthetic market.

One generator makes the three tables in the {"Title", "Data"} form: the Taiwan
stock table "BU1-10039b" (one row per stock), the US stock table "US-10015b"
(one row per stock) and the Taiwan futures table "E4-13028b" (a few products,
two delivery months each). Each table is a list of (column, cell function)
pairs, so a column is added or changed in one place.

Switches per table, for the clients' handling of odd replies (`reset` clears them):
`empty_rows(table_id)` serves no rows; `set_cell(table_id, row, column, value)`
puts any value (a bad text, None, NaN) in one cell; `duplicate_code(table_id,
row, of_row)` gives a row the code of another row.
"""
import copy
import threading
from functools import cached_property

from . import market as market_model
from . import market_rows as rows

TW_STOCK_TABLE = "BU1-10039b"
US_STOCK_TABLE = "US-10015b"
TW_FUTURE_TABLE = "E4-13028b"

# Exchange codes of the Taiwan stock boards, as the data service writes them.
BOARD_CODES = {"上市": "TSE", "上櫃": "OTC", "ETF": "TSE"}
# Day-trade flags (banned, buy first, sell first), cycled so every rule of the table occurs.
DAY_TRADE_FLAGS = (("Y", "Y", "Y"), ("N", "Y", "Y"), ("N", "Y", "N"), ("N", "N", "Y"), ("N", "", ""))
# Futures products: (product code, underlying code, underlying name, product name, initial margin).
FUTURE_PRODUCTS = (("TXF", "TXF", "臺股期貨", "臺股期貨", 184000.0),
                   ("MXF", "TXF", "臺股期貨", "小型臺指期貨", 46000.0),
                   ("TEF", "TE", "電子期貨", "電子期貨", 170000.0),
                   ("TFF", "TF", "金融期貨", "金融期貨", 65000.0))
MONTH_CODES = "ABCDEFGHIJKL"


def underlying_bars(market, underlying):
    """Daily bars of a futures product's nearest month ("TXF" the TAIEX futures, "TE" and "TF" those
    of the electronics and finance indices)."""
    return market.future_bars({"TXF": "TXF", "TE": "TEF", "TF": "TFF"}[underlying])


def _limits(close, etf):
    down, up = market_model.limit_prices(close, etf)
    return float(down), float(up)


class _TwStockRow:
    def __init__(self, market, stock, index, day):
        self.stock, self.index, self.day = stock, index, day
        self.close = rows.close_on(market.daily_bars(stock.code), day)
        self.down, self.up = _limits(self.close, stock.board == "ETF")
        self.flags = DAY_TRADE_FLAGS[index % len(DAY_TRADE_FLAGS)]
        self.random = rows.rng(market, "contract", stock.code)


TW_STOCK_COLUMNS = [
    ("股票代號", lambda r: r.stock.code),
    ("股票名稱", lambda r: r.stock.name),
    ("日期", lambda r: r.day),
    ("交易所", lambda r: BOARD_CODES.get(r.stock.board, "TSE")),
    ("粗產業", lambda r: r.stock.industry),
    ("次日漲停價", lambda r: r.up),
    ("次日跌停價", lambda r: r.down),
    ("次日開盤參考價", lambda r: round(r.close, 2)),
    ("融資餘額(千元)", lambda r: float(r.random.integers(0, 500000))),
    ("融券餘額(張)", lambda r: float(r.random.integers(0, 20000))),
    ("當日禁止當沖標的", lambda r: r.flags[0]),
    ("可先買後賣當沖標的", lambda r: r.flags[1]),
    ("可先賣後買當沖標的", lambda r: r.flags[2]),
]


class _UsStockRow:
    def __init__(self, market, stock, index, day):
        self.stock, self.index = stock, index
        self.random = rows.rng(market, "us-contract", stock.code)


US_STOCK_COLUMNS = [
    ("股票代號", lambda r: r.stock.code),
    ("股票名稱", lambda r: r.stock.name),
    ("股票名稱(中文)", lambda r: r.stock.code + "公司"),
    ("公司中文名(簡中)/英文名", lambda r: r.stock.name),
    ("粗產業名稱", lambda r: r.stock.industry),
    ("粗產業名稱(中文)", lambda r: "產業" + r.stock.industry),
    ("粗產業中文名(簡中)", lambda r: "产业" + r.stock.industry),
    ("細產業名稱", lambda r: r.stock.industry + " Services"),
    ("細產業名稱(中文)", lambda r: "細產業" + r.stock.industry),
    ("細產業中文名(簡中)", lambda r: "细产业" + r.stock.industry),
    ("是否為ETF", lambda r: "Y" if r.index % 10 == 9 else "N"),
    ("市值(美元)", lambda r: float(r.random.integers(10**8, 10**12))),
    ("流通股數", lambda r: float(r.random.integers(10**6, 10**10))),
    ("員工人數", lambda r: int(r.random.integers(10, 200000))),
    ("股東人數", lambda r: int(r.random.integers(100, 100000))),
    ("經營概述(英文)", lambda r: r.stock.name + " operates in " + r.stock.industry + "."),
    ("經營概述", lambda r: r.stock.code + "經營" + r.stock.industry + "。"),
    ("經營概述(簡中)", lambda r: r.stock.code + "经营" + r.stock.industry + "。"),
    ("產業地位(英文)", lambda r: "A company in " + r.stock.industry + "."),
    ("產業地位", lambda r: r.stock.industry + "業者。"),
    ("產業地位(簡中)", lambda r: r.stock.industry + "业者。"),
]


class _FutureRow:
    def __init__(self, product, month_code):
        self.product, self.code = product, product[0] + month_code


TW_FUTURE_COLUMNS = [
    ("商品編碼", lambda r: r.code),
    ("標的代號", lambda r: r.product[1]),
    ("交易標的", lambda r: r.product[2]),
    ("期貨商品名稱", lambda r: r.product[3]),
    ("結算保證金", lambda r: round(r.product[4] * 0.7, 0)),
    ("維持保證金", lambda r: round(r.product[4] * 0.77, 0)),
    ("原始保證金", lambda r: r.product[4]),
]


def _table(columns, row_sources):
    return {"Title": [name for name, _ in columns],
            "Data": [[cell(source) for _, cell in columns] for source in row_sources]}


class ContractTables:
    """The three contract tables of one market, made once on first use."""

    def __init__(self, market):
        self.market = market
        self._lock = threading.Lock()
        self.reset()

    def reset(self):
        """No switches: every table as generated."""
        with self._lock:
            self._empty = set()
            self._cells = {}        # table id -> {(row, column index): value}
            self._duplicates = {}   # table id -> {row: row whose code it takes}

    def empty_rows(self, table_id):
        with self._lock:
            self._empty.add(table_id)

    def set_cell(self, table_id, row, column, value):
        """`value` in the cell of row `row` (from 0) and column `column` (its title) from now on."""
        index = self.tables[table_id]["Title"].index(column)
        with self._lock:
            self._cells.setdefault(table_id, {})[(row, index)] = value

    def duplicate_code(self, table_id, row, of_row=0):
        """Row `row` carries the code of row `of_row` from now on."""
        with self._lock:
            self._duplicates.setdefault(table_id, {})[row] = of_row

    @cached_property
    def day(self):
        return rows.last_day(self.market)

    def future_months(self):
        """The settlement days of the two months the futures table lists: the nearest month traded on
        the day after the market's last day, and the next."""
        serving = self.market.next_trading_day()
        settlements = self.market.settlement_days()
        first = settlements.searchsorted(serving)
        return list(settlements[first:first + 2])

    @staticmethod
    def month_code(settlement):
        return MONTH_CODES[settlement.month - 1] + str(settlement.year % 10)

    def future_codes(self):
        """(product, month code) of the futures table's rows: each product in the next two delivery months."""
        months = [self.month_code(day) for day in self.future_months()]
        return [(product, month) for product in FUTURE_PRODUCTS for month in months]

    def future_contract(self, symbol):
        """(product, contract code) of a contract code, or of a product code for its nearest month; else None."""
        for product, month in self.future_codes():
            if symbol in (product[0] + month, product[0]):
                return product, product[0] + month
        return None

    def settlement_of(self, code):
        """The settlement day of a contract code of the table."""
        for settlement in self.future_months():
            if code.endswith(self.month_code(settlement)):
                return settlement
        raise KeyError(code)

    def future_reference(self, code):
        """The reference price of a contract code on the serving day: the fair price of its month."""
        return self.market.future_price(code[:3], self.settlement_of(code))

    @cached_property
    def tables(self):
        market, day = self.market, self.day
        return {
            TW_STOCK_TABLE: _table(TW_STOCK_COLUMNS, [_TwStockRow(market, stock, i, day)
                                                      for i, stock in enumerate(market.tw_stocks)]),
            US_STOCK_TABLE: _table(US_STOCK_COLUMNS, [_UsStockRow(market, stock, i, day)
                                                      for i, stock in enumerate(market.us_stocks)]),
            TW_FUTURE_TABLE: _table(TW_FUTURE_COLUMNS, [_FutureRow(product, code)
                                                        for product, code in self.future_codes()]),
        }

    def table(self, table_id):
        """The table as served: the generated one with the switches applied."""
        table = self.tables[table_id]
        with self._lock:
            if table_id in self._empty:
                return dict(table, Data=[])
            cells = dict(self._cells.get(table_id, {}))
            duplicates = dict(self._duplicates.get(table_id, {}))
        if not cells and not duplicates:
            return table
        data = copy.deepcopy(table["Data"])
        for row, of_row in duplicates.items():
            data[row][0] = data[of_row][0]
        for (row, index), value in cells.items():
            data[row][index] = value
        return dict(table, Data=data)
