// One strategy of the tree. Its Python code is kept in `data` (the member's
// own strategies) or, for a block-menu strategy with a `source` URL, fetched
// from the download server into a code file in the temp folder and read from
// there each time the item is opened.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "dates/CalendarTime.h"
#include "http/HTTPRequest.h"
#include "strategytree/PyNode.h"

// Trade directions.
enum StrategyTrade : std::int32_t { TRADE_NONE = 0, TRADE_LONG = 2, TRADE_SHORT = 3 };

// The source of new item ids: a 32-bit counter advanced by one before each
// use, with unsigned wrap-around; an id is its value read as signed 32-bit
// decimal text.
class ItemIdCounter {
public:
    explicit ItemIdCounter(std::uint32_t start) : value_(start) {}
    std::string Next();

private:
    std::atomic<std::uint32_t> value_;
};

// The program's counter, started at the millisecond clock when the first
// item is built.
ItemIdCounter& ProgramItemIds();

class StrategyItem : public PyItem {
public:
    // Empty texts, zero times, not a favourite, no direction, a new id.
    StrategyItem();

    // "name", then any download is dropped, then the other keys.
    void Read(const JsonNode& node) override;
    // "name", "id", "source", "description", "data", "level", "last_read",
    // "last_run", "favorite", "trade", "tag"; times as "yyyy/mm/dd hh:mm:ss".
    void Write(JsonNode& node) const override;

    bool HasSource() const { return !source.empty(); }
    // Whether the comma-separated level codes (1 "B", 2 "A", 3 "A+") name
    // `level` exactly.
    bool HasLevel(std::string_view level) const;
    // "多" long, "空" short, anything else no direction.
    void SetTradeText(std::u16string_view text);
    std::u16string TradeText() const;

    // The code file of a menu strategy: the temp folder, "/", the MD5 of
    // `source` and the source's extension; "" without a source.
    std::string LocalCodePath() const;
    // True when `data` now holds the code (the downloaded code's own header
    // taken out) and `last_read` is now. Otherwise starts the code file's
    // download unless one is on its way or has arrived, and returns false.
    // A source that is not an https address is never downloaded. UI thread
    // only.
    bool OpenCode();
    // The download started by OpenCode has been written to the code file.
    bool IsDownloaded() const;
    // Empties `data` and releases the download.
    void DropDownload();

    std::string id;
    std::string source;
    std::string description;
    std::string data;
    std::string level;
    CalendarTime last_read;
    CalendarTime last_run;
    bool favorite = false;
    std::int32_t trade = TRADE_NONE;
    std::string tag;
    RefHolder<HTTPRequest> codeRequest;
};

// The extension a code file takes from its URL: "." and the 1 to 8 letters or
// digits after the last "." of the URL path's last segment; "" otherwise.
std::string CodeFileExtension(std::string_view url);

// Takes out of downloaded code the header from its first "import numpy as np"
// to the end of the "kvtb_to_dic = api.KVTB.kvtb_to_dic" after it (the line
// break stays); code without both keeps everything.
void RemoveCodeHeader(std::string& code);
