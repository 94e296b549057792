# Quote side of the broker gateway: a ctypes binding of the native library
# pyBriskoAPI, which lies beside this module. A script subclasses brkQuoteAPI,
# overrides the events it wants, logs on, downloads the contract tables and
# subscribes trades and order books; events arrive on the library's threads.
#
# Kept free of syntax newer than Python 3.6.
import ctypes

from ._brkGateway import c_int_arg as _c_int_arg, load_library, stop_adapters_at_exit
from . import _standin


class brkContract(ctypes.Structure):
    _fields_ = [
        ("BullPx", ctypes.c_double),
        ("BearPx", ctypes.c_double),
        ("RefPx", ctypes.c_double),
        ("ContractMultiplier", ctypes.c_double),
        ("StrikePx", ctypes.c_double),
        ("Market", ctypes.c_int),
        ("TradeUnit", ctypes.c_int),
        ("DayTrade", ctypes.c_int),
        ("WarningStock", ctypes.c_int),
        ("TradeFlag", ctypes.c_bool),
        ("IsWarrant", ctypes.c_bool),
        ("CallPut", ctypes.c_char),
    ]


class ContractInfo(object):
    def __init__(self, Ex, Sym, Name, MMD, ProdID, Info):
        self.Exchange = Ex
        self.Symbol = Sym
        self.DisplayName = Name
        self.MaturityDate = MMD
        self.Category = ProdID
        self.BullPx = Info.BullPx
        self.BearPx = Info.BearPx
        self.RefPx = Info.RefPx
        self.ContractMultiplier = Info.ContractMultiplier
        self.StrikePx = Info.StrikePx
        market = Info.Market
        if market == 0:
            self.Market = "fut"
        elif market == 1:
            self.Market = "opt"
        elif market == 2:
            self.Market = "tse"
        elif market == 3:
            self.Market = "otc"
        elif market == 4:
            self.Market = "ffut"
        elif market == 5:
            self.Market = "fopt"
        else:
            self.Market = "unknown"
        self.TradeUnit = Info.TradeUnit
        self.TradeFlag = Info.TradeFlag
        day_trade = Info.DayTrade
        if day_trade == 1:
            self.DayTrade = "Yes"
        elif day_trade == 2:
            self.DayTrade = "OnlyBuy"
        else:
            self.DayTrade = "No"
        self.IsWarrant = Info.IsWarrant
        self.WarringStock = Info.WarningStock
        call_put = Info.CallPut
        if call_put == b"C":
            self.CallPut = "Call"
        elif call_put == b"P":
            self.CallPut = "Put"
        else:
            self.CallPut = "None"

    def Print(self):
        print("----- [{0}][{1}] -----".format(self.Exchange, self.Symbol))
        print("Exchange[{0}] ".format(self.Exchange))
        print("Symbol[{0}] ".format(self.Symbol))
        print("Market[{0}] ".format(self.Market))
        print("DisplayName[{0}] ".format(self.DisplayName))
        print("Category[{0}] ".format(self.Category))
        print("BullPx[{0}] ".format(self.BullPx))
        print("BearPx[{0}] ".format(self.BearPx))
        print("RefPx[{0}] ".format(self.RefPx))
        if self.Market == "fut" or self.Market == "opt":
            print("ContractMultiplier[{0}] ".format(self.ContractMultiplier))
            print("MaturityDate[{0}] ".format(self.MaturityDate))
            print("CallPut[{0}] ".format(self.CallPut))
            print("StrikePx[{0}] ".format(self.StrikePx))
            if self.Market == "fut":
                print("----- TW Futures -----")
            else:
                print("----- TW Options -----")
        elif self.Market == "tse" or self.Market == "otc":
            print("TradeUnit[{0}] ".format(self.TradeUnit))
            print("DayTrade[{0}] ".format(self.DayTrade))
            print("WarringStock[{0}] ".format(self.WarringStock))
            print("IsWarrant[{0}] ".format(self.IsWarrant))
            if self.Market == "tse":
                print("----- TWSE Stocks -----")
            else:
                print("------ OTC Stocks -----")
        else:
            print("TradeUnit[{0}] ".format(self.TradeUnit))


class brkMsgOrderBook(ctypes.Structure):
    _fields_ = [
        ("BidPrice1", ctypes.c_double),
        ("BidPrice2", ctypes.c_double),
        ("BidPrice3", ctypes.c_double),
        ("BidPrice4", ctypes.c_double),
        ("BidPrice5", ctypes.c_double),
        ("BidQty1", ctypes.c_int),
        ("BidQty2", ctypes.c_int),
        ("BidQty3", ctypes.c_int),
        ("BidQty4", ctypes.c_int),
        ("BidQty5", ctypes.c_int),
        ("AskPrice1", ctypes.c_double),
        ("AskPrice2", ctypes.c_double),
        ("AskPrice3", ctypes.c_double),
        ("AskPrice4", ctypes.c_double),
        ("AskPrice5", ctypes.c_double),
        ("AskQty1", ctypes.c_int),
        ("AskQty2", ctypes.c_int),
        ("AskQty3", ctypes.c_int),
        ("AskQty4", ctypes.c_int),
        ("AskQty5", ctypes.c_int),
        ("DerivedBidPrice", ctypes.c_double),
        ("DerivedBidQty", ctypes.c_int),
        ("DerivedAskPrice", ctypes.c_double),
        ("DerivedAskQty", ctypes.c_int),
        ("IsTestMatch", ctypes.c_bool),
    ]


_library = load_library("brkQuoteAPI", before="\n")
if _library is not None:
    # Elsewhere the name stays undefined: constructing an object raises NameError.
    libBrisko = _library
del _library


def brkQuoteDummyFun():
    pass


Def_pyQuoteOnConnected = ctypes.CFUNCTYPE(None)
Def_pyQuoteOnDisconnected = ctypes.CFUNCTYPE(None)
Def_pyQuoteOnLogonResponse = ctypes.CFUNCTYPE(None, ctypes.c_bool, ctypes.c_wchar_p)
Def_pyQuoteOnContract = ctypes.CFUNCTYPE(
    None, ctypes.c_wchar_p, ctypes.c_wchar_p, ctypes.c_wchar_p, ctypes.c_wchar_p, ctypes.c_wchar_p,
    ctypes.POINTER(brkContract))
Def_pyQuoteOnContractDownloadComplete = ctypes.CFUNCTYPE(None, ctypes.c_int)
Def_pyQuoteOnOrderBook = ctypes.CFUNCTYPE(
    None, ctypes.c_wchar_p, ctypes.c_wchar_p, ctypes.c_wchar_p, ctypes.POINTER(brkMsgOrderBook))
Def_pyQuoteOnTrade = ctypes.CFUNCTYPE(
    None, ctypes.c_wchar_p, ctypes.c_wchar_p, ctypes.c_wchar_p, ctypes.c_double, ctypes.c_int, ctypes.c_bool)

gQuoteFunPtr_OnConnected = brkQuoteDummyFun
gQuoteFunPtr_OnDisconnected = brkQuoteDummyFun
gQuoteFunPtr_OnLogonResponse = brkQuoteDummyFun
gQuoteFunPtr_OnContract = brkQuoteDummyFun
gQuoteFunPtr_OnComplete = brkQuoteDummyFun
gQuoteFunPtr_OnOrderBook = brkQuoteDummyFun
gQuoteFunPtr_OnTrade = brkQuoteDummyFun

# Every set of callbacks ever registered. The slots above hold only the latest
# set, but an earlier adapter keeps calling the callbacks it was given, so
# none may be freed while the process lives.
_gQuoteRegisteredCallbacks = []

# Every adapter this module made, whether or not its object still exists.
_gQuoteAdapterHandles = []


_brkQuoteStopAdapters = stop_adapters_at_exit(
    _gQuoteAdapterHandles, lambda handle: libBrisko.pyQuoteAdapter_Delete(handle))


class brkQuoteAPI(object):
    """The quote side of the broker gateway.

    Subclass it, override the On... events you want, make one object, Logon
    (with DownloadContracts True to fill Stocks, Futures and Options with
    ContractInfo records by symbol), then Subscribe to an Exchange ("TWSE",
    "TPEX", "TAIFEX") and Symbol. Trades arrive through OnTrade, order books
    through OnOrderBook, on the library's own thread.
    """

    def __init__(self):
        libBrisko.pyQuoteAdapter_New.argtypes = []
        libBrisko.pyQuoteAdapter_New.restype = ctypes.c_void_p
        libBrisko.pyQuoteAdapter_Delete.argtypes = [ctypes.c_void_p]
        libBrisko.pyQuoteAdapter_Delete.restype = None
        libBrisko.pyQuoteAdapter_IsConnected.argtypes = [ctypes.c_void_p]
        libBrisko.pyQuoteAdapter_IsConnected.restype = ctypes.c_bool
        libBrisko.pyQuoteAdapter_Logon.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p,
                                                   ctypes.c_char_p, ctypes.c_bool]
        libBrisko.pyQuoteAdapter_Logon.restype = None
        libBrisko.pyQuoteAdapter_Subscribe.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
        libBrisko.pyQuoteAdapter_Subscribe.restype = ctypes.c_bool
        libBrisko.pyQuoteAdapter_DownloadContracts.argtypes = [ctypes.c_void_p]
        libBrisko.pyQuoteAdapter_DownloadContracts.restype = None
        libBrisko.pyQuoteAdapter_RegEvents.argtypes = [ctypes.c_void_p] * 8
        libBrisko.pyQuoteAdapter_RegEvents.restype = None

        _standin.check()   # the stand-in's settings, refused in one line before an adapter is made
        self.Obj = libBrisko.pyQuoteAdapter_New()
        _gQuoteAdapterHandles.append(self.Obj)
        self.Stocks = {}
        self.Futures = {}
        self.Options = {}

        global gQuoteFunPtr_OnConnected, gQuoteFunPtr_OnDisconnected, gQuoteFunPtr_OnLogonResponse
        global gQuoteFunPtr_OnContract, gQuoteFunPtr_OnComplete, gQuoteFunPtr_OnOrderBook, gQuoteFunPtr_OnTrade
        gQuoteFunPtr_OnConnected = Def_pyQuoteOnConnected(self.OnConnected)
        gQuoteFunPtr_OnDisconnected = Def_pyQuoteOnDisconnected(self.OnDisconnected)
        gQuoteFunPtr_OnLogonResponse = Def_pyQuoteOnLogonResponse(self.OnLogonResponse)
        gQuoteFunPtr_OnContract = Def_pyQuoteOnContract(self.__OnContract)
        gQuoteFunPtr_OnComplete = Def_pyQuoteOnContractDownloadComplete(self.__OnComplete)
        gQuoteFunPtr_OnOrderBook = Def_pyQuoteOnOrderBook(self.__OnOrderBook)
        gQuoteFunPtr_OnTrade = Def_pyQuoteOnTrade(self.OnTrade)
        callbacks = (gQuoteFunPtr_OnConnected, gQuoteFunPtr_OnDisconnected, gQuoteFunPtr_OnLogonResponse,
                     gQuoteFunPtr_OnContract, gQuoteFunPtr_OnComplete, gQuoteFunPtr_OnOrderBook,
                     gQuoteFunPtr_OnTrade)
        _gQuoteRegisteredCallbacks.append(callbacks)
        libBrisko.pyQuoteAdapter_RegEvents(self.Obj, *callbacks)

    def IsConnected(self):
        """True while the connection is up."""
        return libBrisko.pyQuoteAdapter_IsConnected(self.Obj)

    def Logon(self, IP, Port, ID, Password, DownloadContracts):
        """Connects to IP:Port and logs on with ID and Password; OnConnected and
        OnLogonResponse answer. DownloadContracts True also downloads the contract tables
        (OnContractDownloadComplete when done).
        """
        libBrisko.pyQuoteAdapter_Logon(self.Obj, IP.encode(), _c_int_arg("Port", Port), ID.encode(),
                                       Password.encode(), DownloadContracts)

    def Subscribe(self, Exchange, Symbol):
        """Subscribes trades and order books of Symbol on Exchange; returns whether the
        gateway knows it.
        """
        return libBrisko.pyQuoteAdapter_Subscribe(self.Obj, Exchange.encode(), Symbol.encode())

    def SubscribeContract(self, Contract):
        """Subscribes the ContractInfo record Contract (from Stocks, Futures or Options)."""
        return libBrisko.pyQuoteAdapter_Subscribe(self.Obj, Contract.Exchange.encode(), Contract.Symbol.encode())

    def DownloadContracts(self):
        """Downloads the contract tables into Stocks, Futures and Options."""
        libBrisko.pyQuoteAdapter_DownloadContracts(self.Obj)

    def __del__(self):
        pass

    def __OnOrderBook(self, Exchange, Symbol, MsgTime, Msg):
        # The record the library points to lives only for this call; the
        # script gets a copy it may keep.
        self.OnOrderBook(Exchange, Symbol, MsgTime, brkMsgOrderBook.from_buffer_copy(Msg[0]))

    def __OnContract(self, Ex, Sym, Name, MaturityDate, Category, Info):
        contract = ContractInfo(Ex, Sym, Name, MaturityDate, Category, Info[0])
        market = Info[0].Market
        if market == 0:
            self.Futures[Sym] = contract
        elif market == 1:
            self.Options[Sym] = contract
        else:
            self.Stocks[Sym] = contract

    def __OnComplete(self, Contracts):
        print("Total Contract Count [{0}] ".format(Contracts))
        self.OnContractDownloadComplete()

    def OnConnected(self):
        """Event: the connection is up."""
        pass

    def OnDisconnected(self):
        """Event: the connection is down."""
        pass

    def OnLogonResponse(self, IsSucceed, ReplyString):
        """Event: the logon's result (bool) and the gateway's text."""
        pass

    def OnContractDownloadComplete(self):
        """Event: the contract tables are in Stocks, Futures and Options."""
        pass

    def OnOrderBook(self, Exchange, Symbol, MsgTime, Msg):
        """Event: an order book of Symbol at MsgTime; Msg is a brkMsgOrderBook copy the
        script may keep (bid and ask prices and quantities per level).
        """
        pass

    def OnTrade(self, Exchange, Symbol, MatchTime, MatchPrice, MatchQty, IsTestMatch):
        """Event: a trade of MatchQty at MatchPrice at MatchTime; IsTestMatch marks the
        exchange's trial matching before the open.
        """
        pass
