// The simulated gateway's contract list: a small fixed table of Taiwan stocks,
// futures and options that contract downloads deliver, orders are checked
// against and subscriptions stream prices for.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "BriskoApi.h"

namespace brisko {

struct ContractRow {
    const char* exchange;  // "TWSE", "TPEX" or "TAIFEX"
    const char* symbol;
    const char* name;  // UTF-8
    const char* maturity_date;
    const char* category;
    double tick;  // price step of the simulated streams
    brkContract record;
};

std::span<const ContractRow> Contracts();

// The row of this exchange and symbol, or null.
const ContractRow* FindContract(std::string_view exchange, std::string_view symbol);

}  // namespace brisko
