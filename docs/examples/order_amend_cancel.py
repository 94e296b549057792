"""An order for the ETF 0050, its amendment and its cancellation through
the broker gateway wrappers."""
import os
import threading

# The local gateway fills an order at once; 0 fill parts leaves it open to amend and cancel.
os.environ.setdefault("BRISKO_STANDIN_FILL_SLICES", "0")

from pyBrisko.brkOrderAPI import brkOrderAPI  # noqa: E402
from pyBrisko.brkQuoteAPI import brkQuoteAPI  # noqa: E402

GATEWAY = ("127.0.0.1", int(os.environ.get("BRISKO_GATEWAY_PORT", "7000")))


def etf_step(price):
    """A Taiwan ETF's price step: 0.01 below 50, 0.05 from 50."""
    return 0.01 if price < 50 else 0.05


class Contracts(brkQuoteAPI):
    """Downloads the day's contracts: reference prices and limits."""

    def __init__(self):
        super().__init__()
        self.downloaded = threading.Event()

    def OnContractDownloadComplete(self):
        self.downloaded.set()


class Trader(brkOrderAPI):
    """Prints every answer and wakes the script, which waits for each one in turn."""

    def __init__(self):
        super().__init__()
        self.answered = threading.Event()
        self.order_id = None

    def answer(self, *words):
        print(*words)
        self.answered.set()

    def wait(self):
        if not self.answered.wait(10):
            raise TimeoutError("the gateway did not answer")
        self.answered.clear()

    def OnLogonResponse(self, IsSucceed, ReplyString):
        self.answer("logon", IsSucceed, ReplyString)

    def OnReplyNewOrder(self, NID, UDD, Symbol, Price, Side, OrderQty,
                        OrderType, TimeInForce, OrderID):
        self.order_id = OrderID
        self.answer("new", OrderID, Symbol, Side, Price, OrderQty)

    def OnReplyReplaceOrder(self, NID, UDD, Symbol, Price, Side, OrderQty,
                            OrderType, TimeInForce, OrderID):
        self.answer("replaced", OrderID, Price, OrderQty)

    def OnReplyCancelOrder(self, NID, UDD, Symbol, Price, Side, OrderID):
        self.answer("cancelled", OrderID)

    def OnRejectOrder(self, NID, UDD, ActionFrom, ErrCode, ErrMsg):
        self.answer("rejected", ActionFrom, ErrCode, ErrMsg)

    def OnFill(self, NID, UDD, OrderID, ReportSequence,
               FillPrice, FillQty, FillTime):
        print("fill", OrderID, FillPrice, FillQty, FillTime)


contracts = Contracts()
contracts.Logon(*GATEWAY, "trader", "secret", True)
if not contracts.downloaded.wait(10):
    raise TimeoutError("no contracts")
etf = contracts.Stocks["0050"]
print("0050 reference", etf.RefPx, "limits", etf.BearPx, "to", etf.BullPx)
price = etf.RefPx  # on the price steps; one step lower for the amendment
lower = round(price - etf_step(price - 0.001), 2)

trader = Trader()
trader.Connect(*GATEWAY, 10)
trader.Logon("trader", "secret", "A1")
trader.wait()
trader.SendNewOrder("TWSE", "my-order", "0050", price, "B", 2, "LMT", "ROD", "")
trader.wait()
trader.SendReplaceOrder("TWSE", "my-order", "0050", trader.order_id,
                        "B", lower, 1, "LMT", "ROD")
trader.wait()
trader.SendCancelOrder("TWSE", "my-order", "0050", lower, "B", trader.order_id)
trader.wait()
trader.Disconnect()
