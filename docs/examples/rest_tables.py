"""The data services by table id or title, with the session's service
addresses and bearer token."""
import tvkmaxpy as tvk
from tvkmaxpy import Ossmere, Pellith, Wendrel

api = tvk.Robot()
headers = {"Authorization": "Bearer " + api.token}
taiwan, us = api.session.base_url, api.session.USbase_url

daily = Pellith._get_basic("BU1-10001a", taiwan, headers, "0050")   # one stock's daily table, oldest first
print("Taiwan BU1-10001a of 0050:", len(daily), "rows;", list(daily.columns[:3]))
listing = Pellith.tw_table_ids.get("上市櫃/ETF股票清單")              # the id of a catalogue title
listed = Pellith._get_basic(listing, taiwan, headers)
print("Taiwan", listing + ":", len(listed), "rows")

reply = Wendrel._get_basic("US-10015b", us, headers)                # the reply as decoded JSON
print("US US-10015b:", len(reply["Data"]), "rows;", reply["Title"][:2])
industries = Ossmere._get("美股產業對照表", us, headers)            # by title, kept on disk until the next update
print("US 美股產業對照表:", len(industries), "rows;",
      list(industries.columns[:2]))
