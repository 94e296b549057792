"""The US data store (`api.USKVTB`): its ten table classes, lookup, catalogue and bulk services.

Every field of a table object is a read-only property that fetches one column of
one server table through `Strandor.getdata`, bound to the store's data-file URL
and server-site flag. Nothing here keeps table data: repeated reads are served
by `getdata`'s own cache.
"""
import pandas as pd
from .Strandor import getdata, KestoDataFrame
from .._stores import catalogue, frames_by_code, hint, missing_field, missing_table, name_tables
from functools import partial
from tqdm import tqdm


class BaseFetcher:
    def __init__(self, url, server_site):
        self._get = partial(getdata, url=url, server_site=server_site)

    def __getattr__(self, name):
        # Only for names the object lacks: a misspelt field is answered with the nearest fields.
        return missing_field(self, name)


class _日K(BaseFetcher):
    def __init__(self, url, server_site):
        super().__init__(url, server_site)

    @property
    def Open(self):
        return self._get("US-10011a", "開盤價")

    @property
    def High(self):
        return self._get("US-10011a", "最高價")

    @property
    def Low(self):
        return self._get("US-10011a", "最低價")

    @property
    def Close(self):
        return self._get("US-10011a", "收盤價")

    @property
    def Volume(self):
        return self._get("US-10011a", "成交量")

    @property
    def 買量(self):
        return self._get("US-03-00012", "buy")

    @property
    def 賣量(self):
        return self._get("US-03-00012", "sell")

    @property
    def 資金淨流(self):
        return self._get("US-03-00012", "資金淨流")


class _周K(BaseFetcher):
    def __init__(self, url, server_site):
        super().__init__(url, server_site)

    @property
    def Open(self):
        return self._get("US-10012a", "開盤價")

    @property
    def High(self):
        return self._get("US-10012a", "最高價")

    @property
    def Low(self):
        return self._get("US-10012a", "最低價")

    @property
    def Close(self):
        return self._get("US-10012a", "收盤價")

    @property
    def Volume(self):
        return self._get("US-10012a", "成交量")


class _月K(BaseFetcher):
    def __init__(self, url, server_site):
        super().__init__(url, server_site)

    @property
    def Open(self):
        return self._get("US-10013a", "開盤價")

    @property
    def High(self):
        return self._get("US-10013a", "最高價")

    @property
    def Low(self):
        return self._get("US-10013a", "最低價")

    @property
    def Close(self):
        return self._get("US-10013a", "收盤價")

    @property
    def Volume(self):
        return self._get("US-10013a", "成交量")


class _季營收(BaseFetcher):
    def __init__(self, url, server_site):
        super().__init__(url, server_site)

    @property
    def 金額_千(self):
        return self._get("US-10005a", "單季合併營收(千)")

    @property
    def 累計金額_千(self):
        return self._get("US-10005a", "累計合併營收(千)")

    @property
    def QoQ(self):
        return self._get("US-10005a", "單季合併營收季變動(%)")

    @property
    def 累計YoY(self):
        return self._get("US-10005a", "累計合併營收成長(%)")

    @property
    def YoY(self):
        return self._get("US-10005a", "單季合併營收年成長(%)")


class _股利(BaseFetcher):
    def __init__(self, url, server_site):
        super().__init__(url, server_site)

    @property
    def 股利合計(self):
        return self._get("US-10004a", "股利合計(元)")

    @property
    def 殖利率(self):
        return self._get("US-10004a", "殖利率")

    @property
    def 股利(self):
        return self._get("US-10010a", "美股股息")

    @property
    def 股利發放率(self):
        return self._get("US-10010a", "股利發放比率")


class _資產負債表_千(BaseFetcher):
    def __init__(self, url, server_site):
        super().__init__(url, server_site)

    @property
    def 資產總額(self):
        return self._get("US-10010a", "資產(千)")

    @property
    def 資產_流動(self):
        return self._get("US-10010a", "流動資產(千)")

    @property
    def 資產_非流動(self):
        return self._get("US-10010a", "非流動資產(千)")

    @property
    def 現金(self):
        return self._get("US-10010a", "現金及約當現金(千)")

    @property
    def 總應收帳款(self):
        return self._get("US-10010a", "總應收帳款(千)")

    @property
    def 庫存(self):
        return self._get("US-10010a", "存貨(千)")

    @property
    def 金融資產_流動(self):
        return self._get("US-10010a", "金融資產_流動(千)")

    @property
    def 金融資產_非流動(self):
        return self._get("US-10010a", "金融資產_非流動(千)")

    @property
    def 固定資產(self):
        return self._get("US-10010a", "固定資產(千)")

    @property
    def 無形資產合計(self):
        return self._get("US-10010a", "無形資產合計(千)")

    @property
    def 有形資產合計(self):
        return self._get("US-10010a", "有形資產(千)")

    @property
    def 負債總額(self):
        return self._get("US-10010a", "負債(千)")

    @property
    def 負債_流動(self):
        return self._get("US-10010a", "流動負債(千)")

    @property
    def 負債_非流動(self):
        return self._get("US-10010a", "非流動負債(千)")

    @property
    def 金融負債_流動(self):
        return self._get("US-10010a", "短期金融負債(千)")

    @property
    def 金融負債_非流動(self):
        return self._get("US-10010a", "長期金融負債(千)")

    @property
    def 當期所得稅負債(self):
        return self._get("US-10010a", "當期所得稅負債(千)")

    @property
    def 總應付帳款(self):
        return self._get("US-10010a", "總應付帳款(千)")

    @property
    def 股東權益_總額(self):
        return self._get("US-10010a", "股東權益(千)")

    @property
    def 保留盈餘(self):
        return self._get("US-10010a", "保留盈餘(千)")

    @property
    def 股東權益_母公司(self):
        return self._get("US-10010a", "母公司股東權益(千)")


class _損益表_千(BaseFetcher):
    def __init__(self, url, server_site):
        super().__init__(url, server_site)

    @property
    def 稅後純益(self):
        return self._get("US-10010a", "稅後純益(千)")

    @property
    def 營業成本(self):
        return self._get("US-10010a", "營業成本(千)")

    @property
    def 營業毛利(self):
        return self._get("US-10010a", "營業毛利(千)")

    @property
    def 營業費用(self):
        return self._get("US-10010a", "營業費用(千)")

    @property
    def 銷管費用(self):
        return self._get("US-10010a", "管銷費用(千)")

    @property
    def 研發費用(self):
        return self._get("US-10010a", "研究發展費用(千)")

    @property
    def 營業淨利(self):
        return self._get("US-10010a", "營業淨利(千)")

    @property
    def 財務成本(self):
        return self._get("US-10010a", "財務成本(千)")

    @property
    def 營業外收入及支出(self):
        return self._get("US-10010a", "營業外收入及支出(千)")

    @property
    def 稅前純益(self):
        return self._get("US-10010a", "稅前純益(千)")

    @property
    def 所得稅費用(self):
        return self._get("US-10010a", "所得稅費用(千)")

    @property
    def 稅後淨利(self):
        return self._get("US-10010a", "控制稅後淨利(千)")

    @property
    def 稅前息前淨利(self):
        return self._get("US-10010a", "EBIT(稅前息前淨利)(千)")

    @property
    def 稅前息前折舊前淨利(self):
        return self._get("US-10010a", "稅前息前折舊前淨利(千)")

    @property
    def 營業收入(self):
        return self._get("US-10010a", "營業收入(千)")


class _現金流表_千(BaseFetcher):
    def __init__(self, url, server_site):
        super().__init__(url, server_site)

    @property
    def 營運現金流(self):
        return self._get("US-10010a", "營業活動現金流量(千)")

    @property
    def 投資現金流(self):
        return self._get("US-10010a", "投資活動現金流量(千)")

    @property
    def 籌資現金流(self):
        return self._get("US-10010a", "籌資活動現金流量(千)")

    @property
    def 淨現金流(self):
        return self._get("US-10010a", "淨現金流(千)")

    @property
    def 匯率變動對現金之影響(self):
        return self._get("US-10010a", "匯率變動對現金及約當現金之影響(千)")

    @property
    def 淨現金流含匯率變動(self):
        return self._get("US-10010a", "淨現金流(千)含匯率變動")

    @property
    def 折舊及攤提費用(self):
        return self._get("US-10010a", "折舊攤銷(千)")

    @property
    def 資本支出(self):
        return self._get("US-10010a", "資本支出(千)")

    @property
    def 自由現金流(self):
        # Full-width parentheses: the server's column name.
        return self._get("US-10010a", "自由現金流（千）")


class _財務指標(BaseFetcher):
    def __init__(self, url, server_site):
        super().__init__(url, server_site)

    @property
    def 本益比(self):
        return self._get("US-10010a", "本益比")

    @property
    def 營業毛利成長率(self):
        return self._get("US-10005a", "營業毛利成長率(%)")

    @property
    def 營業利益成長率(self):
        return self._get("US-10005a", "營業利益成長率(%)")

    @property
    def 稅前淨利成長率(self):
        return self._get("US-10005a", "稅前淨利成長率(%)")

    @property
    def 稅後淨利成長率(self):
        return self._get("US-10005a", "稅後淨利成長率(%)")

    @property
    def 總資產成長率(self):
        return self._get("US-10005a", "總資產成長率(%)")

    @property
    def 淨值成長率(self):
        return self._get("US-10005a", "淨值成長率(%)")

    @property
    def 營業利益率(self):
        return self._get("US-10010a", "營業利益率(%)")

    @property
    def 稅前純益率(self):
        return self._get("US-10010a", "稅前純益率(%)")

    @property
    def 稅後資產報酬率(self):
        return self._get("US-10010a", "稅後資產報酬率(%)")

    @property
    def 毛利率(self):
        return self._get("US-10010a", "毛利率(%)")

    @property
    def 研究發展費用率(self):
        return self._get("US-10010a", "研究發展費用率(%)")

    @property
    def 稅後純益率(self):
        return self._get("US-10010a", "稅後純益率(%)")

    @property
    def 營業費用率(self):
        return self._get("US-10010a", "營業費用率(%)")

    @property
    def 稅後權益報酬率(self):
        return self._get("US-10010a", "稅後權益報酬率(%)")

    @property
    def 股價營收比(self):
        return self._get("US-10010a", "股價營收比")

    @property
    def 股價淨值比(self):
        return self._get("US-10010a", "股價淨值比")

    @property
    def 企業價值對EBIT比率(self):
        return self._get("US-10010a", "企業價值對EBIT比率")

    @property
    def 企業價值對EBITDA比率(self):
        return self._get("US-10010a", "企業價值對EBITDA比率")

    @property
    def 每股銷售額(self):
        return self._get("US-10010a", "每股銷售額")

    @property
    def 累計存貨週轉率_次(self):
        return self._get("US-10010a", "存貨週轉率累季(次)")

    @property
    def 存貨週轉率_次(self):
        return self._get("US-10010a", "存貨週轉率單季(次)")

    @property
    def 每股淨值(self):
        return self._get("US-10010a", "每股淨值(元)")

    @property
    def 淨值資產比率(self):
        return self._get("US-10010a", "淨值資產比(%)")

    @property
    def 速動比率(self):
        return self._get("US-10010a", "速動比率(%)")

    @property
    def 流動比率(self):
        return self._get("US-10010a", "流動比率(%)")

    @property
    def 負債比率(self):
        return self._get("US-10010a", "負債比率(%)")

    @property
    def 每股稅後盈餘(self):
        return self._get("US-10006a", "每股稅後盈餘(元)")

    @property
    def EPS成長率(self):
        return self._get("US-10010a", "公告EPS成長率(%)")

    @property
    def 營收季變動率(self):
        return self._get("US-10010a", "營收季變動率(%)")


class _其他(BaseFetcher):
    def __init__(self, url, server_site):
        super().__init__(url, server_site)

    @property
    def 公告EPS(self):
        return self._get("US-10010a", "公告EPS(元)")

    @property
    def 公告累計EPS(self):
        return self._get("US-10010a", "公告累計EPS(元)")

    @property
    def 投資人投入資本(self):
        return self._get("US-10010a", "投資人投入資本")

    @property
    def 營運資金(self):
        return self._get("US-10010a", "營運資金")

    @property
    def 財報發布日(self):
        return self._get("US-10010a", "財報發布日")

    @property
    def 股價(self):
        return self._get("US-10010a", "股價")

    @property
    def 市值(self):
        return self._get("US-10010a", "市值")

    @property
    def 股數_千(self):
        # Full-width parentheses: the server's column name.
        return self._get("US-10010a", "股數（千）")

    @property
    def EV企業價值(self):
        return self._get("US-10010a", "EV企業價值")


# How scripts reach the store, in the messages that name its tables and fields.
STORE_TITLE = "api.USKVTB"


class _Singleton(type):
    _instances = {}

    def __call__(cls, *args, **kwargs):
        # The instance is stored only once its construction has succeeded.
        if cls not in _Singleton._instances:
            _Singleton._instances[cls] = super().__call__(*args, **kwargs)
        return _Singleton._instances[cls]


class EmptyResult(Exception):
    """No valid result produced by kvtb_to_dic."""


class _KVTB(metaclass=_Singleton):
    def __init__(self, kvtb_url='', server_site=False):
        self.日_K = _日K(kvtb_url, server_site)
        self.週_K = _周K(kvtb_url, server_site)
        self.月_K = _月K(kvtb_url, server_site)
        self.季營收 = _季營收(kvtb_url, server_site)
        self.季股利資訊 = _股利(kvtb_url, server_site)
        self.季財報_資產負債表_千 = _資產負債表_千(kvtb_url, server_site)
        self.季財報_損益表_千 = _損益表_千(kvtb_url, server_site)
        self.季財報_現金流表_千 = _現金流表_千(kvtb_url, server_site)
        self.季財報_財務指標 = _財務指標(kvtb_url, server_site)
        self.季財報_其他 = _其他(kvtb_url, server_site)
        # The one fetch at creation: a store whose data cannot be reached fails here.
        self.季財報_其他.財報發布日
        self._data_map = {}
        exclude_attrs = {"__class__", "__dict__", "__doc__", "__module__", "__weakref__",
                         "get", "get_table", "kvtb_to_dic", "DataFrame"}
        self._data_map.update(catalogue(self, exclude_attrs))
        name_tables(self, STORE_TITLE)

    def __getattr__(self, name):
        # Only for names the store lacks: a misspelt table is answered with the nearest tables.
        raise missing_table(self, name, STORE_TITLE)

    def DataFrame(self, df):
        """
        將任意寬表（日期或期間 × 股票代號）轉為擴充版 DataFrame（KestoDataFrame），並統一索引格式。

        索引規則（依第一個索引標籤判斷）：
            - 4 個字元（如 '2023'）：轉為年度標籤 '2023-Y'。
            - 8 個字元（如 '20230131'）：以 '%Y%m%d' 解析為日期，索引名稱為 'date'。
            - 日期索引且全部落在季初月份（1、4、7、10 月），且每一季只有一個日期：轉為季度標籤 '2023-Q1'。
            - 其他情況：索引保持不變。

        KestoDataFrame 的擴充功能：
            - index_str_to_date()：將 '2023-Y'、'2023-Q1'、'2023-M01' 等期間標籤轉為交易日。
            - last_of_week()、first_of_week()：每週最後／第一筆資料。
            - last_of_month()、first_of_month()：每月最後／第一筆資料。
            - reshape(df1, df2)：傳回對齊後的 (df1, df2)，規則與運算子相同。
            - 運算子（+、-、*、/、>、<、&、| 等）會先對齊兩個表格再計算：同類的列（皆為日期，
              或同頻率的期間）的日期與股票代號取聯集，缺的格子為 NaN；不同類的列（日資料與季資料）
              放到交易日上，只取共同的股票代號，自較晚的起日開始向前填補。因此日資料可以直接與
              季資料組合，例如：
              cond = (api.USKVTB.日_K.Close > 100) & (api.USKVTB.季財報_其他.公告EPS > 0.5)

        參數：
            df (pandas.DataFrame): 要轉換的寬表。

        回傳值：
            KestoDataFrame: 轉換後的表格。

        例外：
            IndexError: 表格沒有任何列。
            ValueError: 8 個字元的索引中有無法以 '%Y%m%d' 解析的日期。
        """
        frame = KestoDataFrame(df)
        first = str(frame.index[0])
        if len(first) == 4:
            return frame._to_std_str_year()
        if len(first) == 8:
            frame.index = pd.to_datetime(frame.index, format="%Y%m%d")
            frame.index.name = "date"
            return frame
        if isinstance(frame.index, pd.DatetimeIndex):
            quarters = frame.index.to_period("Q")
            # Only one date per quarter, each on a quarter's first month: quarterly figures.
            # Several dates in one quarter (daily rows of January) are left as dates.
            if set(frame.index.month) <= {1, 4, 7, 10} and quarters.is_unique:
                frame.index = quarters.astype(str)
                return frame._to_std_str_quarter()
        return frame

    def get_table(self):
        """
        功能：
            列出美股資料庫的所有表格及其欄位名稱。

        參數：
            無。

        回傳值：
            None（結果直接印出）。

        使用範例：
            api.USKVTB.get_table()
        """
        for key, names in self._data_map.items():
            print("'" + key + "':", names, "\n")

    def get(self, table, name):
        """
        功能：
            以表格名稱與欄位名稱取得資料，與直接讀取屬性相同。

        參數：
            table (str): 表格名稱，例如 '日_K'、'季財報_損益表_千'。
            name (str): 欄位名稱，例如 'Close'、'營業收入'。

        回傳值：
            KestoDataFrame: 該欄位的資料（日期或期間 × 股票代號）。

        例外：
            ValueError: 找不到表格或欄位。

        使用範例：
            api.USKVTB.get('日_K', 'Close')    # 等同 api.USKVTB.日_K.Close
        """
        # The US store keeps no symbol lists: "list" names no table here.
        tb = None if table == "list" else getattr(self, table, None)
        if tb is None:
            raise ValueError("找不到名為 '{}' 的表格。".format(table) + hint(table, self._data_map, STORE_TITLE))
        value = getattr(tb, name, None)
        if value is None:
            raise ValueError("在 '{}' 中找不到名為 '{}' 的欄位。".format(table, name)
                             + hint(name, self._data_map.get(table, []), STORE_TITLE))
        return value

    def kvtb_to_dic(self, names, *dataframes, startday='20100101'):
        """
        將多個寬表（日期 × 股票代號）轉為每檔股票一張長表，並附上日 K 的開盤價與收盤價。

        Parameters
            names (list[str]): 每個表格的欄位名稱，依序與 dataframes 配對。
            *dataframes (DataFrame): 寬表；期間標籤（'2023-Q1' 等）會先轉為交易日。
            startday (str, datetime.date, numpy.datetime64 or pandas.Timestamp): 起始日，只保留此日
                之後的資料，預設 '20100101'。接受 pandas 讀得成日期的文字（'20240101'、'2024-01-01'、
                '2024/01/01'）、datetime.date 與 datetime.datetime、numpy.datetime64、pandas.Timestamp
                （帶時區者去掉時區）；數字（20240101）或讀不成日期的文字（'2024-13-01'）引發 ValueError。

        Raises
            EmptyResult: 表格與日 K 沒有共同的股票代號。
            ValueError: names 比表格多，或 startday 不是日期。

        Returns
            dict[str, DataFrame]: 股票代號 → 長表，欄位為 date、id（category）、各名稱、Close 與 Open，
            索引從 0 開始。

        Notes
            - 只保留所有表格與日 K 共同擁有的股票代號。
            - 成交量為 0（停牌）、沒有收盤價或不晚於 startday 的日子會被略過。
            - 名稱為 'Close' 或 'Open' 時使用日 K 的價格；同一名稱出現兩次時取後者。
        """
        from .._stores import export_request  # local: the module's globals stay as they are
        startday = export_request(names, dataframes, startday)
        frames = [df.index_str_to_date() if hasattr(df, "index_str_to_date") else df
                  for df in dataframes]
        close = self.日_K.Close
        open_ = self.日_K.Open
        volume = self.日_K.Volume
        suspend = (volume == 0).astype(bool)

        common = set(suspend.columns)
        for df in frames:
            common &= set(df.columns)
        codes = sorted(common)
        if not codes:
            raise EmptyResult("查無符合條件之股票（無共同股票代號）")

        pieces = {name: df[codes] for name, df in zip(names, frames)}
        # A day the daily table lacks has no flag, which counts as suspended.
        pieces.update({"Close": close[codes], "Open": open_[codes], "suspend": suspend[codes]})
        return frames_by_code(list(pieces), list(pieces.values()), startday, "suspend", "Close")

    @property
    def _loading(self):
        total = sum(len(names) for names in self._data_map.values())
        with tqdm(total=total, desc="Loading", unit="item", miniters=10, ncols=80) as bar:
            for table, names in self._data_map.items():
                for name in names:
                    try:
                        self.get(table, name)
                    except Exception as error:
                        tqdm.write("Error processing " + table + " " + name + ": " + str(error))
                    bar.update(1)


_client = None


def get_kvtbus_client(url, server_site=False):
    global _client
    if _client is None:
        _client = _KVTB(url, server_site=server_site)
    return _client
