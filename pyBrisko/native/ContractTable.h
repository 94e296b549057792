// The simulated gateway's contract list: the Taiwan stocks, ETFs, futures and
// options that contract downloads deliver, orders are checked against and
// subscriptions stream prices for.
//
// It comes from the contract file that the setting BRISKO_STANDIN_CONTRACTS
// names (the local market's simulator writes one: its stocks and ETFs with the
// day's reference prices and limits, its index futures and options), read
// when an adapter is created; without the setting (or with no file where it
// points), a small built-in table.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BriskoApi.h"

namespace brisko {

// How a contract's price steps depend on its price.
enum class TickRule {
    kStock,   // Taiwan stocks: 0.01 below 10, 0.05 below 50, 0.1 below 100, 0.5 below 500, 1 below 1000, else 5
    kEtf,     // Taiwan ETFs: 0.01 below 50, else 0.05
    kOption,  // index options: 0.1 below 10, 0.5 below 50, 1 below 500, 5 below 1000, else 10
    kFixed,   // one step at every price (futures)
};

struct ContractRow {
    std::string exchange;  // "TWSE", "TPEX" or "TAIFEX"
    std::string symbol;
    std::string name;  // UTF-8
    std::string maturity_date;
    std::string category;
    TickRule tick_rule = TickRule::kStock;
    double fixed_tick = 0.0;  // the step of kFixed
    brkContract record{};

    // The price step that applies at `price`.
    double TickAt(double price) const;
    // Whether `price` lies on the price steps (within a millionth of a step).
    bool OnTick(double price) const;
};

class ContractTable {
public:
    explicit ContractTable(std::vector<ContractRow> rows) : rows_(std::move(rows)) {}

    const std::vector<ContractRow>& Rows() const { return rows_; }
    // The row of this exchange and symbol, or null.
    const ContractRow* Find(std::string_view exchange, std::string_view symbol) const;

    // The built-in table.
    static std::shared_ptr<const ContractTable> BuiltIn();
    // The table of a contract file; on a missing or malformed file, an empty table, and `error` says why.
    static std::shared_ptr<const ContractTable> FromFile(const std::string& path, std::string& error);
    // The table an adapter uses now: the file of BRISKO_STANDIN_CONTRACTS when it is set and something
    // lies there, else the built-in one. A file (or a folder) that cannot be read is reported on
    // standard error and gives no contracts.
    static std::shared_ptr<const ContractTable> FromSetting();

private:
    std::vector<ContractRow> rows_;
};

}  // namespace brisko
