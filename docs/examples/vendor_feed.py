"""Taiwan stock quotes through the vendor's feed, signed on with the session."""
import queue

import tvkmaxpy as tvk
from tvkmaxpy.vendorfeed.Corvath import DelvaneQuoteAPI

api = tvk.Robot()
records, events = queue.Queue(), queue.Queue()
with DelvaneQuoteAPI(auth=api) as feed:                # stop() when the block ends
    feed.set_cb_marketdata(records.put)                # a new record per update: it may be kept as it is
    feed.set_cb_event(lambda event: events.put(event))
    if not feed.connect(10):
        raise SystemExit("the vendor logon failed")
    feed.subscribe("TSE", "0050")                      # the vendor's exchange names: TSE (listed), OTC
    for _ in range(3):
        record = records.get(timeout=15)
        print("vendor", record.exchange, record.symbol, record.data_type.name,
              record.date, record.time,
              "price", record.price, "bid", record.bid, "ask", record.ask)
names = {events.get().event_code.name for _ in range(events.qsize())}
print("events:", sorted(names))
