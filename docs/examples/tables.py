"""The Taiwan and US stores: fields by name, tables of different
frequencies, misspelt names, per-stock rows."""
import tvkmaxpy as tvk

api = tvk.Robot()          # the session of TVK_UID/TVK_PWD; tvk.login(uid, pwd) opens one by name
kvtb = api.KVTB

close = kvtb.日_K.adj_Close                       # adjusted daily closes: trading days x stock codes
print("daily closes:", close.shape[0], "days x", close.shape[1], "codes,",
      "last day", close.index[-1].date())
print("the same by name:", kvtb.get("日_K", "adj_Close").equals(close))
print("ETFs:", kvtb.get("list", "etf")[:3])

# A daily table against a monthly one: each month's figure counts from its publication day (the 10th of
# the next month), is carried forward, and only the codes both tables have are kept.
cheap = kvtb.日_指標.本益比 < 15
growing = kvtb.月_營收.YoY > 10                   # rows "2024-M11", "2024-M12", ...
chosen = cheap & growing
print("monthly rows end", growing.index[-1],
      "; combined rows end", chosen.index[-1].date())

try:
    kvtb.日_k
except AttributeError as error:
    print("AttributeError:", error)

# One long table per stock: the caller's frames by name, with the adjusted prices added.
rows = kvtb.kvtb_to_dic(["pe"], kvtb.日_指標.本益比, startday="20240101")
code, frame = next(iter(rows.items()))
print("per stock:", len(rows), "codes;", code, list(frame.columns),
      len(frame), "rows")

us_close = api.USKVTB.日_K.Close
print("US daily closes:", us_close.shape[0], "days x", us_close.shape[1], "codes")
