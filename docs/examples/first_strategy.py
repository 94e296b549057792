"""A first strategy script: a session, a Taiwan table, a backtest with its
report, live ticks."""
import queue

import tvkmaxpy as tvk
from tvkmaxpy.quote import KestoQuoteAPI

api = tvk.Robot()                      # the session of TVK_UID/TVK_PWD, or tvk.login(uid, pwd)
close = api.KVTB.日_K.adj_Close          # adjusted daily closes: dates x stock codes
print(close.iloc[-3:, :4])

# Hold the stocks above their 60-day average, decided on each month's first trading day.
above = close > close.rolling(60).mean()
position = above.groupby(above.index.to_period("M")).transform("first")
rp = api.backtest(position, name="月換股 均線策略")
print("CAGR %.2f%%, max drawdown %.2f%%"
      % (rp.figures["cagr"] * 100, rp.figures["max_drawdown"] * 100))
rp.dashboard(view=None)                # writes report/dashboard_<time>.html and prints its path

# Live trade ticks of the ETF 0050. Every tick of a symbol updates one record in place: keep copies.
ticks = queue.Queue()
quotes = KestoQuoteAPI(api, need_record_log=False)
quotes.Quote.set_on_tick_callback(lambda tick: ticks.put(tick.to_dict()))
quotes.Quote.subscribe_tick("0050")
for _ in range(3):
    tick = ticks.get(timeout=15)
    print("tick", tick["symbol"], tick["datetime"],
          tick["close"], tick["volume"])
quotes.stop()
