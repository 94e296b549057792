"""Live ticks of a Taiwan ETF, the index future's nearest month and a US
stock, kept as copies."""
import queue

import tvkmaxpy as tvk
from tvkmaxpy.quote import KestoQuoteAPI

api = tvk.Robot()
quotes = KestoQuoteAPI(api, need_record_log=False, show_env_log_info=False)
ticks, failures = queue.Queue(), queue.Queue()
markets = {"Taiwan stock": quotes.Quote, "Taiwan future": quotes.FutQuote,
           "US stock": quotes.USQuote}
for name, market in markets.items():
    # The record is updated in place by the symbol's next message: keep a copy, not the record.
    market.set_on_tick_callback(
        lambda tick, name=name: ticks.put((name, tick.to_dict())))
    market.set_on_event_callback(
        lambda code, info: failures.put(
            (info["symbol"], info["message"], info.get("reason")))
        if code.name == "SUBSCRIBE_FAIL" else None)

quotes.Quote.subscribe_tick("0050")                          # a TWSE-listed ETF
quotes.FutQuote.subscribe_tick("TXF")                        # the TAIEX future's nearest month
quotes.USQuote.subscribe_tick(next(iter(quotes.USQuote.Contracts.keys())))  # the first US stock
quotes.Quote.subscribe_tick("0000")                          # the service refuses it: the event callback hears it

first = {}
while len(first) < len(markets):
    name, tick = ticks.get(timeout=30)
    first.setdefault(name, tick)
for name in markets:
    tick = first[name]
    print("%-13s %-6s %-8s %s close %s volume %s"
          % (name, tick["exchange"], tick["symbol"], tick["datetime"],
             tick["close"], tick["volume"]))
symbol, message, reason = failures.get(timeout=30)
print("not subscribed:", symbol, "-", message, "-", reason)

# The day's ticks so far, each the text "price,volume,total volume,open,time".
rows = quotes.Quote.recover_tick("0050", "09:00", "09:30")
price, volume, total_volume, open_price, stamp = rows[0].split(",")
print("recovered", len(rows), "ticks of 0050 from 09:00 to 09:30;",
      "the first at", stamp[8:12], "price", price)
quotes.stop()
