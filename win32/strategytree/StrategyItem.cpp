/*
 * Holds one strategy, its JSON form and the fetching of its code. For an item with a source,
 * OpenCode works over several calls: the first finds no code file, queues a download and returns
 * false; a worker then writes the file through WriteDownloadedFile, IsDownloaded turns true, and
 * the next OpenCode reads the code from disk. The request kept in codeRequest stops a second
 * download from starting meanwhile.
 */
#include "strategytree/StrategyItem.h"

#include <cstdio>

#include "crypto/Digests.h"
#include "globals/ProgramValues.h"
#include "http/HTTPConnectionImp.h"
#include "plat/clock.h"
#include "plat/debug.h"
#include "strategytree/StrategyFiles.h"
#include "strings/StringLists.h"
#include "text/NumberText.h"
#include "wickcenter/RecordValues.h"
#include "wickcenter/ServerTable.h"

using record_values::FindMember;
using record_values::ReadText;
using record_values::WriteText;

namespace {

constexpr std::string_view kHeaderStart = "import numpy as np";
constexpr std::string_view kHeaderEnd = "kvtb_to_dic = api.KVTB.kvtb_to_dic";
constexpr std::u16string_view kLongText = u"多";
constexpr std::u16string_view kShortText = u"空";

// "yyyy/mm/dd hh:mm:ss" with month 1-12.
std::string FormatItemTime(const CalendarTime& time) {
    char text[96];
    // Years count from 1900 and months from 0, so 125 and 0 print as "2025/01". The year is
    // widened before 1900 is added, which keeps the sum from overflowing an int. A time with all
    // fields zero prints as "1900/01/00 00:00:00".
    std::snprintf(text, sizeof text, "%lld/%02lld/%02d %02d:%02d:%02d", static_cast<long long>(time.tm_year) + 1900,
                  static_cast<long long>(time.tm_mon) + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
    return text;
}

void ReadItemTime(const JsonNode& node, std::string_view key, CalendarTime& time) {
    if (const JsonNode* found = FindMember(node, key)) ParseDateTime(found->value, time);
}

bool IsAsciiLetterOrDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The path of a URL: after the scheme and host, up to a query or fragment.
std::string_view UrlPath(std::string_view url) {
    if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
        url.remove_prefix(scheme + 3);
        // A query or fragment may follow the host directly, so all three characters end it. With
        // none of them the path is empty, which keeps the dots of a host name from passing for a
        // file extension.
        const std::size_t path = url.find_first_of("/?#");
        url.remove_prefix(path == std::string_view::npos ? url.size() : path);
    }
    return url.substr(0, url.find_first_of("?#"));
}

}  // namespace

std::string ItemIdCounter::Next() {
    // fetch_add returns the value before the step, hence the second + 1. Relaxed order is enough,
    // as callers need distinct numbers and nothing else is published through the counter. After
    // 2147483647 comes "-2147483648".
    const std::uint32_t value = value_.fetch_add(1, std::memory_order_relaxed) + 1;
    return std::to_string(static_cast<std::int32_t>(value));
}

ItemIdCounter& ProgramItemIds() {
    static ItemIdCounter counter(plat::TimeGetTime());
    return counter;
}

StrategyItem::StrategyItem() : id(ProgramItemIds().Next()) {}

void StrategyItem::Read(const JsonNode& node) {
    PyNode::Read(node);
    // Must come before "data" is read, because it empties data; it also lets go of a request made
    // for the old source.
    DropDownload();
    ReadText(node, "id", id);
    ReadText(node, "source", source);
    ReadText(node, "description", description);
    ReadText(node, "data", data);
    ReadText(node, "level", level);
    ReadItemTime(node, "last_read", last_read);
    ReadItemTime(node, "last_run", last_run);
    if (const JsonNode* found = FindMember(node, "favorite")) ReadBoolFromText(found->value, favorite);
    if (const JsonNode* found = FindMember(node, "trade")) ReadIntFromText(found->value, trade);
    ReadText(node, "tag", tag);
}

void StrategyItem::Write(JsonNode& node) const {
    PyNode::Write(node);
    WriteText(node, "id", id);
    WriteText(node, "source", source);
    WriteText(node, "description", description);
    WriteText(node, "data", data);
    WriteText(node, "level", level);
    WriteText(node, "last_read", FormatItemTime(last_read));
    WriteText(node, "last_run", FormatItemTime(last_run));
    WriteText(node, "favorite", favorite ? "1" : "0");
    WriteText(node, "trade", std::to_string(trade));
    WriteText(node, "tag", tag);
}

bool StrategyItem::HasLevel(std::string_view wanted) const {
    static constexpr std::string_view kLevelNames[] = {"B", "A", "A+"};
    IntList codes;
    SplitToInts(codes, level, ',');
    for (const std::int32_t code : codes.items) {
        // Level "1,3" matches "B" and "A+" but not "A". Codes outside 1 to 3 are skipped, which
        // also keeps the index inside the table.
        if (code >= 1 && code <= 3 && kLevelNames[code - 1] == wanted) return true;
    }
    return false;
}

void StrategyItem::SetTradeText(std::u16string_view text) {
    trade = text == kLongText ? TRADE_LONG : text == kShortText ? TRADE_SHORT : TRADE_NONE;
}

std::u16string StrategyItem::TradeText() const {
    switch (trade) {
        case TRADE_LONG: return std::u16string(kLongText);
        case TRADE_SHORT: return std::u16string(kShortText);
        default: return {};
    }
}

std::string StrategyItem::LocalCodePath() const {
    if (source.empty()) return {};
    // The name depends on the source alone, so items with the same source share one code file.
    return TempFolder + "/" + Md5String(source.data(), source.size()) + CodeFileExtension(source);
}

bool StrategyItem::OpenCode() {
    if (source.empty()) {
        GetLocalNow(last_read);
        return true;
    }
    // Replaces whatever data held. A missing file and one that does not decode both give an empty
    // text and go on to the download below.
    data = LoadEncryptedText(LocalCodePath());
    if (!data.empty()) {
        GetLocalNow(last_read);
        // Changes only the copy in memory; the file keeps its header, so this runs at every
        // opening.
        RemoveCodeHeader(data);
        return true;
    }
    // The file is still coming, or it came and could not be written.
    if (codeRequest && (codeRequest->State() == HTTP_PENDING || codeRequest->State() == HTTP_SUCCEEDED)) return false;

    // Reached without a request or with one that ended some other way, such as failing, so opening
    // the item again makes a new attempt.
    codeRequest.Reset();
    if (GlobalHttpConnection == nullptr) return false;
    // Code that will run comes only over https.
    if (!IsHttpsUrl(source)) {
        plat::DebugOutput("strategy code refused: its source is not an https address\n");
        return false;
    }
    auto* request = new HTTPRequest(source, true, true, false);
    // The path and the callback must be set before Add, since a worker may use them from then on.
    request->savePath = LocalCodePath();
    request->SetCallback(WriteDownloadedFile);
    // The item holds a reference of its own beside the creator's, so the request outlives the
    // worker's use of it and its state can still be asked.
    codeRequest = RefHolder<HTTPRequest>(request);
    // Add takes over the creator's reference; a refused request is ours to drop.
    if (!GlobalHttpConnection->Add(request)) request->Release();
    return false;
}

bool StrategyItem::IsDownloaded() const { return codeRequest && IsDownloadWritten(*codeRequest); }

void StrategyItem::DropDownload() {
    data.clear();
    codeRequest.Reset();
}

std::string CodeFileExtension(std::string_view url) {
    std::string_view segment = UrlPath(url);
    if (const std::size_t slash = segment.rfind('/'); slash != std::string_view::npos) segment.remove_prefix(slash + 1);
    const std::size_t dot = segment.rfind('.');
    if (dot == std::string_view::npos) return {};
    const std::string_view extension = segment.substr(dot + 1);
    if (extension.empty() || extension.size() > 8) return {};
    for (const char c : extension) {
        if (!IsAsciiLetterOrDigit(c)) return {};
    }
    return std::string(segment.substr(dot));
}

void RemoveCodeHeader(std::string& code) {
    const std::size_t start = code.find(kHeaderStart);
    if (start == std::string::npos) return;
    // The search begins at the start mark, so an end mark standing before it is not taken.
    const std::size_t end = code.find(kHeaderEnd, start);
    if (end == std::string::npos) return;
    // The count includes the 34 characters of the end mark: with start 10 and end 50, 50 + 34 - 10
    // = 74 are removed.
    code.erase(start, end + kHeaderEnd.size() - start);
}
