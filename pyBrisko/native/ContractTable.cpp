#include "ContractTable.h"

#include <array>

namespace brisko {

namespace {

// Markets of brkContract::Market.
constexpr int kFut = 0, kOpt = 1, kTse = 2, kOtc = 3;

constexpr brkContract Stock(int market, double ref, int day_trade, bool warrant = false, int warning = 0) {
    // Taiwan stocks move at most 10 % from the reference price a day (the
    // table's prices make these exact).
    return brkContract{ref + ref / 10, ref - ref / 10, ref, 1.0, 0.0, market, 1000, day_trade, warning, true, warrant, 0};
}

constexpr brkContract Future(double ref, double multiplier) {
    return brkContract{ref + ref / 10, ref - ref / 10, ref, multiplier, 0.0, kFut, 1, 0, 0, true, false, 0};
}

constexpr brkContract Option(double ref, double strike, char call_put) {
    return brkContract{ref * 3.0, 0.1, ref, 50.0, strike, kOpt, 1, 0, 0, true, false, call_put};
}

const std::array kContracts{
    ContractRow{"TWSE", "2330", "台積電", "", "24", 1.0, Stock(kTse, 600.0, 1)},
    ContractRow{"TWSE", "2317", "鴻海", "", "31", 0.5, Stock(kTse, 105.0, 1)},
    ContractRow{"TWSE", "0050", "元大台灣50", "", "00", 0.05, Stock(kTse, 150.0, 1)},
    ContractRow{"TWSE", "2603", "長榮", "", "15", 0.5, Stock(kTse, 180.0, 2, false, 1)},
    ContractRow{"TWSE", "030001", "台積電元大購01", "20270315", "24", 0.01, Stock(kTse, 2.5, 0, true)},
    ContractRow{"TPEX", "6488", "環球晶", "", "24", 1.0, Stock(kOtc, 400.0, 2)},
    ContractRow{"TPEX", "8069", "元太", "", "28", 0.5, Stock(kOtc, 220.0, 1)},
    ContractRow{"TAIFEX", "TXFA7", "臺股期貨", "202701", "TXF", 1.0, Future(18000.0, 200.0)},
    ContractRow{"TAIFEX", "MXFA7", "小型臺指", "202701", "MXF", 1.0, Future(18000.0, 50.0)},
    ContractRow{"TAIFEX", "TXO18000A7", "臺指選擇權", "202701", "TXO", 0.5, Option(250.0, 18000.0, 'C')},
    ContractRow{"TAIFEX", "TXO18000M7", "臺指選擇權", "202701", "TXO", 0.5, Option(180.0, 18000.0, 'P')},
};

}  // namespace

std::span<const ContractRow> Contracts() { return kContracts; }

const ContractRow* FindContract(std::string_view exchange, std::string_view symbol) {
    for (const ContractRow& row : kContracts) {
        if (exchange == row.exchange && symbol == row.symbol) return &row;
    }
    return nullptr;
}

}  // namespace brisko
