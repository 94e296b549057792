// The stock code-to-name table the screens name stocks by, read from the
// table file "BU25-15023b.json" in the base folder after each member login.
//
// Loads run on pool workers (two logins may be in flight) while the UI thread
// looks names up, so a load builds the new table aside and swaps it in under
// the table's lock; lookups copy under that lock, and a walk works on an
// immutable snapshot.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "cslock/CS_Lock.h"

class StockNameTable {
public:
    // Code to name, ordered byte-wise by code.
    using Names = std::map<std::string, std::string, std::less<>>;

    StockNameTable();
    StockNameTable(const StockNameTable&) = delete;
    StockNameTable& operator=(const StockNameTable&) = delete;

    // Adds the rows of a table file ({"Data":[[code, name, ...], ...]}) to
    // the table; a later row with the same code wins, rows with fewer than
    // two elements are skipped, entries are never removed. False (table
    // unchanged) when the file cannot be opened, read or parsed.
    bool LoadFile(const std::string& path);

    // A copy of the code's name; "" for an unknown code.
    std::string Name(std::string_view code) const;

    // The table as it is now; later loads do not change it.
    std::shared_ptr<const Names> Snapshot() const;

private:
    mutable CS_Lock tableLock_;  // guards `names_` (the pointer)
    CS_Lock loadLock_;           // one load at a time, so none loses another's rows
    std::shared_ptr<const Names> names_;
};

// The program's table.
StockNameTable& ProgramStockNames();

// Loads "BU25-15023b.json" from the base folder into the program's table;
// false when the base folder is not set or the file cannot be loaded.
bool LoadStockNameTable();

// The program's name for a stock code, or "" when it has none.
std::string GetStockName(std::string_view code);
