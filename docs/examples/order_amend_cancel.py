"""An order, its amendment and its cancellation through the broker gateway wrapper."""
import os
import threading

# The local gateway fills an order at once; 0 fill parts leaves it open to amend and cancel.
os.environ.setdefault("BRISKO_STANDIN_FILL_SLICES", "0")

from pyBrisko.brkOrderAPI import brkOrderAPI  # noqa: E402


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

    def OnReplyNewOrder(self, NID, UDD, Symbol, Price, Side, OrderQty, OrderType, TimeInForce, OrderID):
        self.order_id = OrderID
        self.answer("new", OrderID, Symbol, Side, Price, OrderQty)

    def OnReplyReplaceOrder(self, NID, UDD, Symbol, Price, Side, OrderQty, OrderType, TimeInForce, OrderID):
        self.answer("replaced", OrderID, Price, OrderQty)

    def OnReplyCancelOrder(self, NID, UDD, Symbol, Price, Side, OrderID):
        self.answer("cancelled", OrderID)

    def OnRejectOrder(self, NID, UDD, ActionFrom, ErrCode, ErrMsg):
        self.answer("rejected", ActionFrom, ErrCode, ErrMsg)

    def OnFill(self, NID, UDD, OrderID, ReportSequence, FillPrice, FillQty, FillTime):
        print("fill", OrderID, FillPrice, FillQty, FillTime)


trader = Trader()
trader.Connect("127.0.0.1", 7000, 10)
trader.Logon("trader", "secret", "A1")
trader.wait()
trader.SendNewOrder("TWSE", "my-order", "2330", 600, "B", 2, "LMT", "ROD", "")
trader.wait()
trader.SendReplaceOrder("TWSE", "my-order", "2330", trader.order_id, "B", 605, 1, "LMT", "ROD")
trader.wait()
trader.SendCancelOrder("TWSE", "my-order", "2330", 605, "B", trader.order_id)
trader.wait()
trader.Disconnect()
