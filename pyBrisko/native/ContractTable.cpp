/*
 * Builds the contract tables, either from rows written in the code or from a tab-separated text
 * file, and answers price-step questions about a row. FromSetting picks the source; for a file,
 * each line passes through SplitTabs and ParseRow, which uses the number and tick parsers to fill
 * one ContractRow. Tables are handed out as shared pointers to const, so several holders can read
 * one table without copying it. A file is taken whole or not at all: one bad line gives an empty
 * table and an error text.
 */
#include "ContractTable.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace brisko {

namespace {

// Markets of brkContract::Market.
constexpr int kFut = 0, kOpt = 1, kTse = 2, kOtc = 3;

// The values follow the field order of brkContract, so reordering that struct would silently
// change their meaning. A ref of 105 gives limits of 115.5 and 94.5.
brkContract Stock(int market, double ref, int day_trade, bool warrant = false, int warning = 0) {
    // Taiwan stocks move at most 10 % from the reference price a day (the
    // table's prices make these exact).
    return brkContract{ref + ref / 10, ref - ref / 10, ref, 1.0, 0.0, market, 1000, day_trade, warning, true, warrant, 0};
}

brkContract Future(double ref, double multiplier) {
    return brkContract{ref + ref / 10, ref - ref / 10, ref, multiplier, 0.0, kFut, 1, 0, 0, true, false, 0};
}

// The upper limit is three times the reference (250 gives 750), while the lower one is fixed at
// 0.1, the smallest step of the option rule.
brkContract Option(double ref, double strike, char call_put) {
    return brkContract{ref * 3.0, 0.1, ref, 50.0, strike, kOpt, 1, 0, 0, true, false, call_put};
}

ContractRow Row(const char* exchange, const char* symbol, const char* name, const char* maturity,
                const char* category, TickRule rule, double fixed_tick, brkContract record) {
    return ContractRow{exchange, symbol, name, maturity, category, rule, fixed_tick, record};
}

// The number after the tick rule is read only under kFixed, so the other rows pass 0. kOption here
// is a tick rule; kOpt is the market number.
std::vector<ContractRow> BuiltInRows() {
    using enum TickRule;
    return {
        Row("TWSE", "2330", "台積電", "", "24", kStock, 0, Stock(kTse, 600.0, 1)),
        Row("TWSE", "2317", "鴻海", "", "31", kStock, 0, Stock(kTse, 105.0, 1)),
        Row("TWSE", "0050", "元大台灣50", "", "00", kEtf, 0, Stock(kTse, 150.0, 1)),
        Row("TWSE", "2603", "長榮", "", "15", kStock, 0, Stock(kTse, 180.0, 2, false, 1)),
        Row("TWSE", "030001", "台積電元大購01", "20270315", "24", kStock, 0, Stock(kTse, 2.5, 0, true)),
        Row("TPEX", "6488", "環球晶", "", "24", kStock, 0, Stock(kOtc, 400.0, 2)),
        Row("TPEX", "8069", "元太", "", "28", kStock, 0, Stock(kOtc, 220.0, 1)),
        Row("TAIFEX", "TXFA7", "臺股期貨", "202701", "TXF", kFixed, 1.0, Future(18000.0, 200.0)),
        Row("TAIFEX", "MXFA7", "小型臺指", "202701", "MXF", kFixed, 1.0, Future(18000.0, 50.0)),
        Row("TAIFEX", "TXO18000A7", "臺指選擇權", "202701", "TXO", kOption, 0, Option(250.0, 18000.0, 'C')),
        Row("TAIFEX", "TXO18000M7", "臺指選擇權", "202701", "TXO", kOption, 0, Option(180.0, 18000.0, 'P')),
    };
}

// The contract file: UTF-8 text, one contract a line, tab-separated fields in the order of kColumns;
// the first line names the columns; empty lines are skipped.
constexpr const char* kColumns[] = {"exchange", "symbol", "name", "maturity", "category", "market", "ref", "bull",
                                    "bear", "multiplier", "strike", "trade_unit", "day_trade", "warning",
                                    "warrant", "call_put", "tick"};
// ParseRow checks the field count against this but addresses fields by literal index, so a column
// added in the middle means renumbering there too.
constexpr std::size_t kColumnCount = std::size(kColumns);

// Keeps empty fields, so positions stay aligned: "a", two tabs, "b" gives three fields, and a
// trailing tab gives a last empty one.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    while (true) {
        const auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// The whole text must be a number: "5x" and "5 " fail, though strtod skips leading blanks. The
// isfinite test rejects "inf", "nan" and overflow. strtod takes its decimal point from the C
// locale. `value` may be overwritten even on failure.
bool ParseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(value);
}

// Accepts whole numbers in any form strtod reads, so "1e3" gives 1000 and "1.5" fails. The bound
// comes before the cast because converting a double outside int's range is undefined.
bool ParseInt(const std::string& text, int& value) {
    double number = 0;
    if (!ParseNumber(text, number) || number != std::floor(number) || std::fabs(number) > 1e9) return false;
    value = static_cast<int>(number);
    return true;
}

// Anything but the three rule names must be a positive step; zero is refused because OnTick
// divides by it.
bool ParseTick(const std::string& text, ContractRow& row) {
    if (text == "stock") row.tick_rule = TickRule::kStock;
    else if (text == "etf") row.tick_rule = TickRule::kEtf;
    else if (text == "option") row.tick_rule = TickRule::kOption;
    else if (ParseNumber(text, row.fixed_tick) && row.fixed_tick > 0) row.tick_rule = TickRule::kFixed;
    else return false;
    return true;
}

// One line of the file, or false when a field does not read.
bool ParseRow(const std::vector<std::string>& f, ContractRow& row) {
    // The count is checked first, as the fixed indices below rely on it. Exchange and symbol must
    // be present because Find looks rows up by them.
    if (f.size() != kColumnCount || f[0].empty() || f[1].empty()) return false;
    row.exchange = f[0];
    row.symbol = f[1];
    row.name = f[2];
    row.maturity_date = f[3];
    row.category = f[4];
    brkContract& r = row.record;
    int warrant = 0;
    const bool numbers = ParseInt(f[5], r.Market) && ParseNumber(f[6], r.RefPx) && ParseNumber(f[7], r.BullPx) &&
                         ParseNumber(f[8], r.BearPx) && ParseNumber(f[9], r.ContractMultiplier) &&
                         ParseNumber(f[10], r.StrikePx) && ParseInt(f[11], r.TradeUnit) &&
                         ParseInt(f[12], r.DayTrade) && ParseInt(f[13], r.WarningStock) && ParseInt(f[14], warrant);
    // Keeps bear <= ref <= bull; equal values pass. The call_put field may be empty, which becomes
    // 0, or one byte.
    if (!numbers || r.BearPx > r.RefPx || r.RefPx > r.BullPx || f[15].size() > 1) return false;
    r.IsWarrant = warrant != 0;
    r.TradeFlag = true;
    r.CallPut = f[15].empty() ? 0 : f[15][0];
    return ParseTick(f[16], row);
}

}  // namespace

// A boundary price belongs to the band above it: under kStock, 49.95 steps by 0.05 but 50 by 0.1.
double ContractRow::TickAt(double price) const {
    switch (tick_rule) {
        case TickRule::kStock:
            return price < 10 ? 0.01 : price < 50 ? 0.05 : price < 100 ? 0.1 : price < 500 ? 0.5 : price < 1000 ? 1.0 : 5.0;
        case TickRule::kEtf:
            return price < 50 ? 0.01 : 0.05;
        case TickRule::kOption:
            return price < 10 ? 0.1 : price < 50 ? 0.5 : price < 500 ? 1.0 : price < 1000 ? 5.0 : 10.0;
        case TickRule::kFixed:
            return fixed_tick;
    }
    return fixed_tick;
}

bool ContractRow::OnTick(double price) const {
    const double steps = price / TickAt(price);
    return std::fabs(steps - std::round(steps)) < 1e-6;
}

// Scans in row order, so the first of two duplicate rows wins. The pointer refers into the table
// and is valid only while the table lives.
const ContractRow* ContractTable::Find(std::string_view exchange, std::string_view symbol) const {
    for (const ContractRow& row : rows_) {
        if (exchange == row.exchange && symbol == row.symbol) return &row;
    }
    return nullptr;
}

// The static is built once, on the first call, even with several threads calling, and all callers
// share it.
std::shared_ptr<const ContractTable> ContractTable::BuiltIn() {
    static const auto table = std::make_shared<const ContractTable>(BuiltInRows());
    return table;
}

// `error` is written only on failure and never cleared, so pass it in empty to tell failure from a
// file without contracts.
std::shared_ptr<const ContractTable> ContractTable::FromFile(const std::string& path, std::string& error) {
    std::error_code kind;
    // Tested before opening because some platforms let a folder be opened as a stream; its reads
    // then fail and it would pass for an empty file.
    if (std::filesystem::is_directory(path, kind)) {
        error = path + " is a folder, not a contract file";
        return std::make_shared<const ContractTable>(std::vector<ContractRow>{});
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return std::make_shared<const ContractTable>(std::vector<ContractRow>{});
    }
    std::vector<ContractRow> rows;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Binary mode can leave the carriage return of a CRLF ending, which would otherwise stick
        // to the tick field and make "stock" unreadable.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The first line is dropped unchecked, so a file without column names loses its first
        // contract. Skipped lines are still counted, which keeps the number in the error message
        // true to the file.
        if (number == 1 || line.empty()) continue;  // the column names
        ContractRow row;
        if (!ParseRow(SplitTabs(line), row)) {
            error = path + " line " + std::to_string(number) + " is not a contract";
            return std::make_shared<const ContractTable>(std::vector<ContractRow>{});
        }
        rows.push_back(std::move(row));
    }
    return std::make_shared<const ContractTable>(std::move(rows));
}

std::shared_ptr<const ContractTable> ContractTable::FromSetting() {
    const char* path = std::getenv("BRISKO_STANDIN_CONTRACTS");
    // Unset, or naming a path where nothing exists: the built-in table, as for no contract file.
    std::error_code missing;
    // symlink_status does not follow the link, so a dangling link counts as present and ends in
    // FromFile's error instead of the built-in table.
    if (path == nullptr || *path == '\0' || !std::filesystem::exists(std::filesystem::symlink_status(path, missing)))
        return BuiltIn();
    std::string error;
    auto table = FromFile(path, error);
    if (!error.empty()) std::fprintf(stderr, "pyBriskoAPI: no contracts: %s\n", error.c_str());
    return table;
}

}  // namespace brisko
