"""What the AI stand-in knows about building blocks: the catalogue of the
block list, the strategy-type templates and the stock selection.

Every block the catalogue offers has an id that `backtest_code` can turn into
a condition on daily prices; `BLOCKS` holds them by id. The catalogue has the
six categories of an assembly's block lists in index order (stock selection,
entry, filter, take-profit, stop-loss, exit), each as tags -> subs -> blocks.
"""
import hashlib
import json


def block(block_id, description, parameter, match):
    """One building block: "${name}" placeholders in the description, "value:label" choices."""
    filled = description
    for key, value in match.items():
        filled = filled.replace("${" + key + "}", value.split(":", 1)[-1])
    return {"id": block_id, "description": description, "descriptionMatch": filled,
            "parameter": parameter, "parameterMatch": match}


PRICE = ["10:10", "50:50", "100:100", "300:300"]
DAYS = ["5:5日", "10:10日", "20:20日", "60:60日"]
LOTS = ["500:500", "1000:1000", "5000:5000"]
PERCENT = ["3:3%", "5:5%", "8:8%", "10:10%", "15:15%", "20:20%"]

SELECT_BLOCKS = [
    block("S001", "股價大於 ${price} 元", {"price": PRICE}, {"price": "10:10"}),
    block("S002", "股價小於 ${price} 元", {"price": PRICE}, {"price": "300:300"}),
    block("S003", "20 日均量大於 ${lots} 張", {"lots": LOTS}, {"lots": "1000:1000"}),
    block("S004", "近 ${days} 漲幅大於 ${percent}", {"days": DAYS, "percent": PERCENT},
          {"days": "20:20日", "percent": "5:5%"}),
]
ENTRY_BLOCKS = [
    block("E001", "收盤價突破 ${days} 均線", {"days": DAYS}, {"days": "20:20日"}),
    # The program shows a block's fields in its parameter names' byte order: "fast" before "slow",
    # as the sentence names them (the former names "short" and "long" put 20日 first).
    block("E002", "${fast} 均線黃金交叉 ${slow} 均線", {"fast": DAYS[:2], "slow": DAYS[2:]},
          {"fast": "5:5日", "slow": "20:20日"}),
    block("E003", "收盤價創 ${days} 新高", {"days": DAYS}, {"days": "60:60日"}),
]
FILTER_BLOCKS = [
    block("F001", "成交量大於 ${lots} 張", {"lots": LOTS}, {"lots": "1000:1000"}),
    block("F002", "收盤價站上 ${days} 均線", {"days": DAYS}, {"days": "60:60日"}),
]
EARN_BLOCKS = [
    block("TP01", "停利：獲利達 ${percent} 時出場", {"percent": PERCENT}, {"percent": "10:10%"}),
]
LOSS_BLOCKS = [
    block("SL01", "停損：虧損達 ${percent} 時出場", {"percent": PERCENT[:4]}, {"percent": "5:5%"}),
]
EXIT_BLOCKS = [
    block("X001", "收盤價跌破 ${days} 均線", {"days": DAYS}, {"days": "5:5日"}),
    block("X002", "持有超過 ${days} 後出場", {"days": DAYS}, {"days": "20:20日"}),
]

# (category id, name, key of the assembly list the category's blocks go to, its blocks), in
# the index order of an assembly's block lists. Take-profit and stop-loss blocks travel
# among the exit blocks: an assembly writes no list of its own for them.
CATEGORIES = (
    ("1", "選股", "selectBlocks", SELECT_BLOCKS),
    ("2", "進場條件", "blocks", ENTRY_BLOCKS),
    ("3", "濾網條件", "filterBlocks", FILTER_BLOCKS),
    ("4", "停利條件", "exitBlocks", EARN_BLOCKS),
    ("5", "停損條件", "exitBlocks", LOSS_BLOCKS),
    ("6", "出場條件", "exitBlocks", EXIT_BLOCKS),
)

BLOCKS = {b["id"]: b for _, _, _, blocks in CATEGORIES for b in blocks}

# Parameter names a block had before, by block id and present name: strategies saved with them
# (the member's settings file, strategies made before the change) still post them.
FORMER_NAMES = {"E002": {"fast": "short", "slow": "long"}}


def block_list():
    """"data" of the block list: per category one tag holding a common and a full sub-group."""
    types = []
    for category_id, name, _, blocks in CATEGORIES:
        subs = [{"id": category_id + "-1", "name": "常用", "blocks": blocks[:1]},
                {"id": category_id + "-2", "name": "全部", "blocks": blocks}]
        types.append({"id": category_id, "name": name, "tags": [{"id": category_id + "-t", "name": name,
                                                                  "subs": subs}]})
    return {"types": types}


# The large catalogue: per category TAGS x (header + SUBS x (sub row + BLOCKS_PER_SUB block rows)).
MANY_TAGS, MANY_SUBS, MANY_BLOCKS_PER_SUB = 10, 7, 6
MANY_ROWS = len(CATEGORIES) * MANY_TAGS * (1 + MANY_SUBS * (1 + MANY_BLOCKS_PER_SUB))


def many_block_list():
    """A catalogue of `MANY_ROWS` (3,000) side-panel rows, built by cycling each category's blocks
    under numbered tags and subs; block ids stay the real ones, so the code maker knows them all."""
    types = []
    for category_id, name, _, blocks in CATEGORIES:
        tags = []
        for t in range(MANY_TAGS):
            subs = []
            for s in range(MANY_SUBS):
                picked = [blocks[(t + s + b) % len(blocks)] for b in range(MANY_BLOCKS_PER_SUB)]
                subs.append({"id": "%s-%d-%d" % (category_id, t, s), "name": "%s %d-%d" % (name, t + 1, s + 1),
                             "blocks": picked})
            tags.append({"id": "%s-%d" % (category_id, t), "name": "%s 群組 %d" % (name, t + 1), "subs": subs})
        types.append({"id": category_id, "name": name, "tags": tags})
    return {"types": types}


def assembly(assembly_id, name, market, direction, picks, start="2023-01-01", end="2023-12-31", pool=()):
    """A ready-made strategy; `picks` maps a list key to the ids of its blocks."""
    record = {"id": assembly_id, "name": name, "description": name + "範本", "market": market,
              "direction": direction, "feeDiscount": "0.1", "startDate": start, "endDate": end,
              "earn": "0", "loss": "0"}
    for key, ids in picks.items():
        record[key] = [BLOCKS[i] for i in ids]
    if pool:
        record["pool"] = list(pool)
    return record


def strategy_types(market, tw_codes=()):
    """"data" of the strategy types: templates of one or more blocks per category."""
    trend = assembly("A1001", "均線多頭", market, "1", {
        "selectBlocks": ["S001"], "blocks": ["E001"], "filterBlocks": ["F001"], "exitBlocks": ["TP01", "SL01", "X001"]})
    cross = assembly("A1002", "黃金交叉", market, "1", {
        "selectBlocks": ["S003"], "blocks": ["E002"], "exitBlocks": ["X002"]}, start="2022-01-03")
    breakout = assembly("A2001", "量增價漲", market, "1", {
        "selectBlocks": ["S001", "S004"], "blocks": ["E003"], "filterBlocks": ["F001", "F002"],
        "exitBlocks": ["SL01", "X001"]}, pool=tw_codes[:5] if market == "1" else ())
    return {"types": [
        {"id": "T1", "name": "趨勢", "list": [trend, cross]},
        {"id": "T2", "name": "動能", "list": [breakout]},
    ]}


SELECTION_SIZE = 12


def stock_selection(body, tw_stocks, us_stocks):
    """The top-level "list" of a stock selection: `SELECTION_SIZE` stocks of the market, picked by a
    digest of the posted date and blocks (the same question always gets the same answer), in code order."""
    stocks = us_stocks if str(body.get("market", "1")) == "2" else tw_stocks
    question = json.dumps([body.get("market"), body.get("date"), body.get("blocks")], sort_keys=True,
                          ensure_ascii=False)
    digest = hashlib.sha256(question.encode("utf-8")).digest()
    order = sorted(range(len(stocks)), key=lambda i: hashlib.sha256(digest + i.to_bytes(4, "big")).digest())
    picked = sorted(order[:SELECTION_SIZE], key=lambda i: stocks[i].code)
    return [{"code": stocks[i].code, "name": stocks[i].name, "checked": "0"} for i in picked]
