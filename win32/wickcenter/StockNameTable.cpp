/*
 * Keeps the code-to-name table and answers lookups while loads run on other threads. LoadFile
 * parses the file, copies the current table, adds the rows to the copy and swaps the pointer, so a
 * published table is never modified. `loadLock_` is taken before `tableLock_`, and `tableLock_` is
 * held only for a lookup, a pointer copy or the swap.
 */
#include "wickcenter/StockNameTable.h"

#include <utility>

#include "filesystem/FileSystem.h"
#include "globals/ProgramValues.h"
#include "json/JsonNode.h"

namespace {

// Adds each "Data" row of the table document to `names`.
void AddRows(const JsonNode& document, StockNameTable::Names& names) {
    for (const JsonNode& row : document.children) {
        // A row is a repeated "Data" child whose own children are its elements: ["11","A","x"]
        // maps 11 to A and ignores the rest.
        if (row.key != "Data" || row.children.size() < 2) continue;
        names.insert_or_assign(row.children[0].value, row.children[1].value);
    }
}

}  // namespace

StockNameTable::StockNameTable() : names_(std::make_shared<const Names>()) {}

bool StockNameTable::LoadFile(const std::string& path) {
    std::string text;
    if (!LoadTextFile(path, text)) return false;
    JsonNode document;
    if (!document.ParseJsonText(text)) return false;

    // Taken after parsing, so a slow file does not hold up another load, but before the copy,
    // which must include the rows of the load before it.
    CS_LOCK_SCOPE(loadLock_);
    auto updated = std::make_shared<Names>(*Snapshot());
    AddRows(document, *updated);
    std::shared_ptr<const Names> installed = std::move(updated);
    {
        CS_LOCK_SCOPE(tableLock_);
        names_.swap(installed);
    }
    // The old table is freed here, outside the lock, once no snapshot holds it.
    return true;
}

std::string StockNameTable::Name(std::string_view code) const {
    CS_LOCK_SCOPE(tableLock_);
    // The transparent comparator std::less<> lets find take the view without building a string.
    const auto found = names_->find(code);
    return found != names_->end() ? found->second : std::string();
}

std::shared_ptr<const StockNameTable::Names> StockNameTable::Snapshot() const {
    CS_LOCK_SCOPE(tableLock_);
    return names_;
}

StockNameTable& ProgramStockNames() {
    // Made on the first call; the language makes that initialisation safe when threads race to it.
    static StockNameTable table;
    return table;
}

bool LoadStockNameTable() {
    const std::string path = BaseFolderFile("BU25-15023b.json");
    return !path.empty() && ProgramStockNames().LoadFile(path);
}

std::string GetStockName(std::string_view code) { return ProgramStockNames().Name(code); }
