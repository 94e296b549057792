"""A position table of weights: three ETFs at 30 % each from each month's
first trading day, 10 % in cash."""
import pandas as pd

import tvkmaxpy as tvk

api = tvk.Robot()
close = api.KVTB.日_K.adj_Close
days = close.index[close.index >= "2023-01-01"]
month_starts = days.to_series().groupby(days.to_period("M")).first()
position = pd.DataFrame(0.3, index=month_starts.to_numpy(),
                        columns=["0050", "0056", "00878"])

# The same row every month: bought once, then each holding drifts with its price (a row that does not
# change does not trade).
rp = api.backtest(position, name="三檔 ETF 各三成", benchmark="0050")
figures = rp.figures
print("%s to %s: CAGR %.2f%%, volatility %.2f%%, max drawdown %.2f%%, %d rebalances"
      % (figures["start"].date(), figures["end"].date(), figures["cagr"] * 100,
         figures["volatility"] * 100, figures["max_drawdown"] * 100, figures["rebalances"]))
taxes = {code: "%.1f%%" % (rate * 100) for code, rate in rp.tax_rates.items()}
print("sell tax:", taxes)
print("cash:", "%.0f%%" % ((1 - rp.weights.iloc[0].sum()) * 100))
# Weights that add up to more than 1 are scaled down to 1: no borrowing.
doubled = api.backtest(position * 2, benchmark=False)
print("weights 0.6 each are held as", doubled.weights.iloc[0].round(3).tolist())
rp.dashboard(view=None)
