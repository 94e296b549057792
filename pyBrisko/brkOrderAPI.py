# Order side of the broker gateway: a ctypes binding of the native library
# pyBriskoAPI, which lies beside this module. A script subclasses brkOrderAPI,
# overrides the events it wants, constructs one object and drives it with the
# operations; the library answers through the events, on its own threads.
#
# Kept free of syntax newer than Python 3.6: the Linux build targets 3.6.
import ctypes
import os

from ._brkGateway import c_double_arg as _c_double_arg, c_int_arg as _c_int_arg, load_library, stop_adapters_at_exit
from ._brkGateway import text_arg as _text_arg
from . import _standin

_library = load_library("brkOrderAPI")
if _library is not None:
    # Elsewhere the name stays undefined: constructing an object raises NameError.
    libBrisko = _library
del _library


def brkOrderDummyFun():
    pass


Def_pyOrderOnConnected = ctypes.CFUNCTYPE(None)
Def_pyOrderOnDisconnected = ctypes.CFUNCTYPE(None)
Def_pyOrderOnLogonResponse = ctypes.CFUNCTYPE(None, ctypes.c_bool, ctypes.c_wchar_p)
Def_pyOrderOnReplyNewOrder = ctypes.CFUNCTYPE(
    None, ctypes.c_longlong, ctypes.c_wchar_p, ctypes.c_wchar_p, ctypes.c_double, ctypes.c_wchar_p,
    ctypes.c_long, ctypes.c_wchar_p, ctypes.c_wchar_p, ctypes.c_wchar_p)
Def_pyOrderOnReplyCancelOrder = ctypes.CFUNCTYPE(
    None, ctypes.c_longlong, ctypes.c_wchar_p, ctypes.c_wchar_p, ctypes.c_double, ctypes.c_wchar_p,
    ctypes.c_wchar_p)
Def_pyOrderOnReplyReplaceOrder = ctypes.CFUNCTYPE(
    None, ctypes.c_longlong, ctypes.c_wchar_p, ctypes.c_wchar_p, ctypes.c_double, ctypes.c_wchar_p,
    ctypes.c_long, ctypes.c_wchar_p, ctypes.c_wchar_p, ctypes.c_wchar_p)
Def_pyOnRejectOrder = ctypes.CFUNCTYPE(
    None, ctypes.c_longlong, ctypes.c_wchar_p, ctypes.c_wchar_p, ctypes.c_wchar_p, ctypes.c_wchar_p)
Def_pyOnFill = ctypes.CFUNCTYPE(
    None, ctypes.c_longlong, ctypes.c_wchar_p, ctypes.c_wchar_p, ctypes.c_long, ctypes.c_double,
    ctypes.c_long, ctypes.c_wchar_p)

gOrderFunPtr_OnConnected = brkOrderDummyFun
gOrderFunPtr_OnDisconnected = brkOrderDummyFun
gOrderFunPtr_OnLogonResponse = brkOrderDummyFun
gOrderFunPtr_OnReplyNewOrder = brkOrderDummyFun
gOrderFunPtr_OnReplyCancelOrder = brkOrderDummyFun
gOrderFunPtr_OnReplyReplaceOrder = brkOrderDummyFun
gOrderFunPtr_OnRejectOrder = brkOrderDummyFun
gOrderFunPtr_OnFill = brkOrderDummyFun

# Every set of thunks ever registered. The slots above hold only the latest
# set, but an earlier adapter keeps calling the thunks it was given, so none
# may be freed while the process lives.
_gOrderRegisteredThunks = []

# Every adapter this module made, whether or not its object still exists.
_gOrderAdapterHandles = []


_brkOrderStopAdapters = stop_adapters_at_exit(
    _gOrderAdapterHandles, lambda handle: libBrisko.pyOrderAdapter_Delete(handle))


class brkOrderAPI(object):
    """The order side of the broker gateway.

    Subclass it, override the On... events you want, make one object, then
    Connect, Logon (or LogonProxy), SetAccount and send orders. Every answer
    comes back as an event, on the library's own thread, in the order the
    library produced it; the Send... operations return the request's NID, which
    the events carry.

    Values the local gateway accepts (the real broker's library defines its own):
      Market       "TWSE" (listed), "TPEX" (OTC), "TAIFEX" (futures and options), spelt
                   so; the library rejects an order on another name (the quote
                   contracts' "TPEx" too) with UNKNOWN_MARKET, listing these
      Side         "B" buy, "S" sell
      OrderType    "LMT" limit, "MKT" market (the price is then not used)
      TimeInForce  "ROD" rest of day, "IOC" immediate or cancel, "FOK" fill or kill
      TWSEOrdType  "" or "0" cash, "3" margin purchase, "4" short sale
      OrderQty     1 to 999 (lots for stocks, contracts for futures); a replace may keep
                   or reduce an order's quantity, never raise it (QTY_OUT_OF_RANGE)
      Price        inside the contract's daily limits and on its price steps (limit
                   orders; PRICE_OUT_OF_RANGE, PRICE_OFF_TICK otherwise):
                     stocks   0.01 under 10, 0.05 under 50, 0.1 under 100, 0.5 under 500,
                              1 under 1000, 5 from 1000
                     ETFs     0.01 under 50, 0.05 from 50
                     options  0.1 under 10, 0.5 under 50, 1 under 500, 5 under 1000,
                              10 from 1000
                     futures  the product's fixed step (TXF, MXF 1; TEF 0.05; TFF 0.2)
      UDD          the caller's own text, at most 64 bytes, returned in every event
    A text argument given no text (None for an OrderID, a number, bytes) raises
    ctypes.ArgumentError naming the parameter (also an AttributeError), as an
    OrderQty or Price of the wrong kind does; nothing is sent then.
    The local gateway fills each accepted order at once; set the environment
    variable BRISKO_STANDIN_FILL_SLICES before making the object to change that:
    "0" leaves orders open (so SendReplaceOrder and SendCancelOrder can be
    tried), "N" fills in N parts (up to 999). Another value is refused with a
    ValueError naming the variable when the object is made, as is a
    BRISKO_STANDIN_CONTRACTS that names a folder or no contract file.
    """

    def __init__(self):
        libBrisko.pyOrderAdapter_New.argtypes = []
        libBrisko.pyOrderAdapter_New.restype = ctypes.c_void_p
        libBrisko.pyOrderAdapter_Delete.argtypes = [ctypes.c_void_p]
        libBrisko.pyOrderAdapter_Delete.restype = None
        libBrisko.pyOrderAdapter_IsConnected.argtypes = [ctypes.c_void_p]
        libBrisko.pyOrderAdapter_IsConnected.restype = ctypes.c_bool
        libBrisko.pyOrderAdapter_Connect.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_int]
        libBrisko.pyOrderAdapter_Connect.restype = None
        libBrisko.pyOrderAdapter_EnableCA.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_char_p]
        libBrisko.pyOrderAdapter_EnableCA.restype = ctypes.c_bool
        libBrisko.pyOrderAdapter_Logon.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p,
                                                   ctypes.c_char_p]
        libBrisko.pyOrderAdapter_Logon.restype = None
        libBrisko.pyOrderAdapter_LogonProxy.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p,
                                                        ctypes.c_char_p]
        libBrisko.pyOrderAdapter_LogonProxy.restype = None
        libBrisko.pyOrderAdapter_SetAccount.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p,
                                                        ctypes.c_char_p]
        libBrisko.pyOrderAdapter_SetAccount.restype = None
        libBrisko.pyOrderAdapter_Disconnect.argtypes = [ctypes.c_void_p]
        libBrisko.pyOrderAdapter_Disconnect.restype = None
        libBrisko.pyOrderAdapter_SendNewOrder.argtypes = [
            ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_double, ctypes.c_char_p,
            ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p]
        libBrisko.pyOrderAdapter_SendNewOrder.restype = ctypes.c_int
        libBrisko.pyOrderAdapter_SendCancelOrder.argtypes = [
            ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_double, ctypes.c_char_p,
            ctypes.c_char_p]
        libBrisko.pyOrderAdapter_SendCancelOrder.restype = ctypes.c_int
        libBrisko.pyOrderAdapter_SendReplaceOrder.argtypes = [
            ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p,
            ctypes.c_double, ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p]
        libBrisko.pyOrderAdapter_SendReplaceOrder.restype = ctypes.c_int
        libBrisko.pyOrderAdapter_RegEvents.argtypes = [ctypes.c_void_p] * 9
        libBrisko.pyOrderAdapter_RegEvents.restype = None

        _standin.check()   # the stand-in's settings, refused in one line before an adapter is made
        libdir = os.path.dirname(__file__)
        CurDir = os.path.abspath(os.getcwd())
        # The library finds its files in the package folder while the
        # adapter is created; the caller's folder comes back in any case.
        os.chdir(libdir)
        try:
            self.Obj = libBrisko.pyOrderAdapter_New()
        finally:
            os.chdir(CurDir)
        _gOrderAdapterHandles.append(self.Obj)
        print("Package install directory: {0}".format(libdir))
        print("Current working directory: {0}".format(CurDir))

        global gOrderFunPtr_OnConnected, gOrderFunPtr_OnDisconnected, gOrderFunPtr_OnLogonResponse
        global gOrderFunPtr_OnReplyNewOrder, gOrderFunPtr_OnReplyCancelOrder, gOrderFunPtr_OnReplyReplaceOrder
        global gOrderFunPtr_OnRejectOrder, gOrderFunPtr_OnFill
        gOrderFunPtr_OnConnected = Def_pyOrderOnConnected(self.OnConnected)
        gOrderFunPtr_OnDisconnected = Def_pyOrderOnDisconnected(self.OnDisconnected)
        gOrderFunPtr_OnLogonResponse = Def_pyOrderOnLogonResponse(self.OnLogonResponse)
        gOrderFunPtr_OnReplyNewOrder = Def_pyOrderOnReplyNewOrder(self.OnReplyNewOrder)
        gOrderFunPtr_OnReplyCancelOrder = Def_pyOrderOnReplyCancelOrder(self.OnReplyCancelOrder)
        gOrderFunPtr_OnReplyReplaceOrder = Def_pyOrderOnReplyReplaceOrder(self.OnReplyReplaceOrder)
        gOrderFunPtr_OnRejectOrder = Def_pyOnRejectOrder(self.OnRejectOrder)
        gOrderFunPtr_OnFill = Def_pyOnFill(self.OnFill)
        thunks = (gOrderFunPtr_OnConnected, gOrderFunPtr_OnDisconnected, gOrderFunPtr_OnLogonResponse,
                  gOrderFunPtr_OnReplyNewOrder, gOrderFunPtr_OnReplyCancelOrder, gOrderFunPtr_OnReplyReplaceOrder,
                  gOrderFunPtr_OnRejectOrder, gOrderFunPtr_OnFill)
        _gOrderRegisteredThunks.append(thunks)
        libBrisko.pyOrderAdapter_RegEvents(self.Obj, *thunks)

    def Connect(self, IP, Port, TimeoutSec):
        """Connects to the gateway at IP:Port, waiting at most TimeoutSec (1 to 3600) seconds;
        OnConnected or OnDisconnected says how it went.
        """
        libBrisko.pyOrderAdapter_Connect(self.Obj, _text_arg("IP", IP), _c_int_arg("Port", Port),
                                         _c_int_arg("TimeoutSec", TimeoutSec))

    def IsConnected(self):
        """True while the connection is up."""
        return libBrisko.pyOrderAdapter_IsConnected(self.Obj)

    def EnableCA(self, APICode, CommonName):
        """Turns on certificate signing of orders (APICode > 0, the certificate's CommonName);
        returns whether it could.
        """
        fn = libBrisko.pyOrderAdapter_EnableCA
        obj = self.Obj
        common_name = _text_arg("CommonName", CommonName)
        return fn(obj, _c_int_arg("APICode", APICode), common_name)

    def Logon(self, ID, Password, Account):
        """Logs on with the member's ID and Password for Account; OnLogonResponse answers."""
        libBrisko.pyOrderAdapter_Logon(self.Obj, _text_arg("ID", ID), _text_arg("Password", Password),
                                       _text_arg("Account", Account))

    def LogonProxy(self, ID, Password, Account):
        """Logs on as a proxy for Account; OnLogonResponse answers."""
        libBrisko.pyOrderAdapter_LogonProxy(self.Obj, _text_arg("ID", ID), _text_arg("Password", Password),
                                            _text_arg("Account", Account))

    def SetAccount(self, Exchange, BrokerID, Account):
        """Sets the Account (at broker BrokerID) that orders on Exchange (a market name, as in
        SendNewOrder) go to. An order that finds no account is rejected with NO_ACCOUNT, whose
        message names any Exchange given here that the gateway does not trade.
        """
        libBrisko.pyOrderAdapter_SetAccount(self.Obj, _text_arg("Exchange", Exchange),
                                            _text_arg("BrokerID", BrokerID), _text_arg("Account", Account))

    def Disconnect(self):
        """Closes the connection; OnDisconnected follows."""
        libBrisko.pyOrderAdapter_Disconnect(self.Obj)

    def SendNewOrder(self, Market, UDD, Symbol, Price, Side, OrderQty, OrderType, TimeInForce, TWSEOrdType):
        """Sends a new order; returns its NID. OnReplyNewOrder (with the OrderID to
        cancel or replace it by) or OnRejectOrder answers, then OnFill per fill.
        """
        fn = libBrisko.pyOrderAdapter_SendNewOrder
        obj = self.Obj
        market, udd, symbol = _text_arg("Market", Market), _text_arg("UDD", UDD), _text_arg("Symbol", Symbol)
        side, order_type = _text_arg("Side", Side), _text_arg("OrderType", OrderType)
        tif, twse_type = _text_arg("TimeInForce", TimeInForce), _text_arg("TWSEOrdType", TWSEOrdType)
        return fn(obj, market, udd, symbol, _c_double_arg("Price", Price), side, _c_int_arg("OrderQty", OrderQty),
                  order_type, tif, twse_type)

    def SendCancelOrder(self, Market, UDD, Symbol, Price, Side, OrderID):
        """Cancels what is still open of OrderID; returns the NID. OnReplyCancelOrder or
        OnRejectOrder answers.
        """
        fn = libBrisko.pyOrderAdapter_SendCancelOrder
        obj = self.Obj
        market, udd, symbol = _text_arg("Market", Market), _text_arg("UDD", UDD), _text_arg("Symbol", Symbol)
        side, order_id = _text_arg("Side", Side), _text_arg("OrderID", OrderID)
        price = _c_double_arg("Price", Price)
        return fn(obj, market, udd, symbol, price, side, order_id)

    def SendReplaceOrder(self, Market, UDD, Symbol, OrderID, Side, Price, OrderQty, OrderType, TimeInForce):
        """Changes the price and quantity of the open order OrderID (the side stays);
        returns the NID. OnReplyReplaceOrder or OnRejectOrder answers.

        OrderQty is the order's new quantity: the same or lower (Taiwan's exchanges allow
        an amendment to reduce a quantity only); a higher one is rejected with
        QTY_OUT_OF_RANGE. Price must be inside the day's limits and on the price steps.
        """
        fn = libBrisko.pyOrderAdapter_SendReplaceOrder
        obj = self.Obj
        market, udd, symbol = _text_arg("Market", Market), _text_arg("UDD", UDD), _text_arg("Symbol", Symbol)
        order_id, side = _text_arg("OrderID", OrderID), _text_arg("Side", Side)
        order_type, tif = _text_arg("OrderType", OrderType), _text_arg("TimeInForce", TimeInForce)
        return fn(obj, market, udd, symbol, order_id, side, _c_double_arg("Price", Price),
                  _c_int_arg("OrderQty", OrderQty), order_type, tif)

    def OnConnected(self):
        """Event: the connection is up."""
        pass

    def OnDisconnected(self):
        """Event: the connection is down (or could not be made)."""
        pass

    def OnLogonResponse(self, IsSucceed, ReplyString):
        """Event: the logon's result (bool) and the gateway's text."""
        pass

    def OnReplyNewOrder(self, NID, UDD, Symbol, Price, Side, OrderQty, OrderType, TimeInForce, OrderID):
        """Event: the new order NID was accepted as OrderID."""
        pass

    def OnReplyCancelOrder(self, NID, UDD, Symbol, Price, Side, OrderID):
        """Event: the cancel NID of OrderID was accepted."""
        pass

    def OnReplyReplaceOrder(self, NID, UDD, Symbol, Price, Side, OrderQty, OrderType, TimeInForce, OrderID):
        """Event: the replace NID of OrderID was accepted with its new price and quantity."""
        pass

    def OnRejectOrder(self, NID, UDD, ActionFrom, ErrCode, ErrMsg):
        """Event: request NID (ActionFrom "New", "Cancel" or "Replace") was refused with
        ErrCode (e.g. "PRICE_OUT_OF_RANGE") and ErrMsg.
        """
        pass

    def OnFill(self, NID, UDD, OrderID, ReportSequence, FillPrice, FillQty, FillTime):
        """Event: FillQty of OrderID filled at FillPrice at FillTime."""
        pass
