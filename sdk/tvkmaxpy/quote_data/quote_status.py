"""Status codes of the quote layer's log lines, the events a script receives, and its error class.

A warning or error line reads "StatusCode: " + the code's value + ", Detail: " +
the detail text. `QuotationCode.message(locale)` gives the code's short text
in English ("en", the default) or Traditional Chinese ("zh-TW").
"""
from enum import Enum

__all__ = ["QuotationCode", "QuoteEventCode", "QuotationError"]


class QuotationCode(Enum):
    # Subscription arguments
    QUOTE_SUBSCRIPTION_PARAM_QUOTE_TYPE_NONE = 1001
    QUOTE_SUBSCRIPTION_PARAM_SYMBOL_EMPTY = 1002
    QUOTE_SUBSCRIPTION_PARAM_SESSION_NOT_INT = 1003
    QUOTE_SUBSCRIPTION_PARAM_VERSION_NONE = 1004
    # Websocket subscriptions and transport
    QUOTE_WS_SUBSCRIPTION_REJECTED = 2001
    QUOTE_WS_SUBSCRIPTION_LIMIT_EXCEEDED = 2002
    QUOTE_WS_PERMISSION_NOT_ALLOWED_RULE = 2003
    QUOTE_WS_SUBSCRIBED = 2004
    QUOTE_WS_UNKNOWN_SUBSCRIPTION = 2005
    QUOTE_WS_INVALID_DESTINATION = 2006
    QUOTE_WS_CONNECT_FAILED = 2101
    QUOTE_WS_DISCONNECTED = 2102
    QUOTE_WS_RECONNECTING = 2103
    QUOTE_WS_SERVER_ERROR = 2104
    QUOTE_WS_MALFORMED_INPUT = 2105
    QUOTE_WS_QUEUE_FULL = 2106
    QUOTE_WS_HANDLER_ERROR = 2107
    QUOTE_WS_CONNECTED = 2108
    QUOTE_WS_RECONNECTED = 2109
    QUOTE_WS_NO_CALLBACK = 2110
    # REST tables, day lists and k-bars
    QUOTE_STATICDATA_FETCH_PARSE_EXCEPTION = 3001
    QUOTE_STATICDATA_PRODUCT_FILE_PARSE_ERROR = 3002
    QUOTE_STATICDATA_REQUEST_FAILED = 3003
    QUOTE_STATICDATA_KBAR_MINUTE_NOT_SUPPORTED = 3004
    QUOTE_STATICDATA_KBAR_HANDLER_ERROR = 3005
    QUOTE_STATICDATA_KBAR_NOT_SUBSCRIBED = 3006

    def message(self, locale="en"):
        texts = _MESSAGES.get(self, ("", ""))
        return texts[1] if str(locale).lower().replace("_", "-").startswith("zh") else texts[0]


_MESSAGES = {
    QuotationCode.QUOTE_SUBSCRIPTION_PARAM_QUOTE_TYPE_NONE: ("quote type missing", "未指定報價類型"),
    QuotationCode.QUOTE_SUBSCRIPTION_PARAM_SYMBOL_EMPTY: ("symbol empty", "商品代碼為空"),
    QuotationCode.QUOTE_SUBSCRIPTION_PARAM_SESSION_NOT_INT: ("session not an integer", "盤別不是整數"),
    QuotationCode.QUOTE_SUBSCRIPTION_PARAM_VERSION_NONE: ("version missing", "未指定版本"),
    QuotationCode.QUOTE_WS_SUBSCRIPTION_REJECTED: ("subscription rejected", "訂閱被拒絕"),
    QuotationCode.QUOTE_WS_SUBSCRIPTION_LIMIT_EXCEEDED: ("subscription limit exceeded", "超過訂閱上限"),
    QuotationCode.QUOTE_WS_PERMISSION_NOT_ALLOWED_RULE: ("not allowed by the subscription rules",
                                                         "訂閱規則不允許"),
    QuotationCode.QUOTE_WS_SUBSCRIBED: ("subscribed", "訂閱成功"),
    QuotationCode.QUOTE_WS_UNKNOWN_SUBSCRIPTION: ("no such subscription", "查無此訂閱"),
    QuotationCode.QUOTE_WS_INVALID_DESTINATION: ("invalid destination", "訂閱路徑無效"),
    QuotationCode.QUOTE_WS_CONNECT_FAILED: ("connection failed", "連線失敗"),
    QuotationCode.QUOTE_WS_DISCONNECTED: ("disconnected", "連線中斷"),
    QuotationCode.QUOTE_WS_RECONNECTING: ("reconnecting", "重新連線中"),
    QuotationCode.QUOTE_WS_SERVER_ERROR: ("server error", "伺服器錯誤"),
    QuotationCode.QUOTE_WS_MALFORMED_INPUT: ("malformed input", "資料格式錯誤"),
    QuotationCode.QUOTE_WS_QUEUE_FULL: ("message queue full", "訊息佇列已滿"),
    QuotationCode.QUOTE_WS_HANDLER_ERROR: ("message handler failed", "訊息處理失敗"),
    QuotationCode.QUOTE_WS_CONNECTED: ("connected", "已連線"),
    QuotationCode.QUOTE_WS_RECONNECTED: ("reconnected", "已重新連線"),
    QuotationCode.QUOTE_WS_NO_CALLBACK: ("no callback listens", "沒有回呼函式接收"),
    QuotationCode.QUOTE_STATICDATA_FETCH_PARSE_EXCEPTION: ("fetch or parse failed", "取得或解析失敗"),
    QuotationCode.QUOTE_STATICDATA_PRODUCT_FILE_PARSE_ERROR: ("contract table unreadable", "商品檔解析失敗"),
    QuotationCode.QUOTE_STATICDATA_REQUEST_FAILED: ("request failed", "請求失敗"),
    QuotationCode.QUOTE_STATICDATA_KBAR_MINUTE_NOT_SUPPORTED: ("k-bar minute not supported",
                                                               "不支援的K棒分鐘數"),
    QuotationCode.QUOTE_STATICDATA_KBAR_HANDLER_ERROR: ("k-bar handler failed", "K棒處理失敗"),
    QuotationCode.QUOTE_STATICDATA_KBAR_NOT_SUBSCRIBED: ("k-bar not subscribed", "K棒未訂閱"),
}


class QuoteEventCode(Enum):
    CONNECTED = 1
    DISCONNECTED = 2
    RECONNECTING = 3
    RECONNECTED = 4
    SUBSCRIBED = 5
    SUBSCRIBE_FAIL = 6
    UNSUBSCRIBED = 7
    ERROR = 8
    STOPPED = 9


class QuotationError(Exception):
    """A refused quote operation; `code` is the `QuotationCode` member when one applies."""

    def __init__(self, message, code=None):
        super().__init__(message)
        self.code = code
