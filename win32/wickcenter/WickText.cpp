/*
 * Hands out process-wide unique ids and fills placeholders in texts. The id counter is shared by
 * the threads that call it, while the text functions keep no state; a placeholder's value goes
 * through the colon split first, so "label:5" inserts "5".
 */
#include "wickcenter/WickText.h"

#include <atomic>
#include <chrono>
#include <cstdint>

#include "strings/StringLists.h"

namespace {

std::uint64_t SecondsSinceEpoch() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

}  // namespace

std::string MakeTxid() {
    // A function-local static is initialised once, also when threads race.
    static std::atomic<std::uint64_t> counter{SecondsSinceEpoch()};
    // fetch_add returns the value before the addition, so the first id is the seed itself.
    return std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
}

std::string SplitAtColon(std::string_view text, std::string* firstPart) {
    if (text.empty()) return {};
    StringList parts;
    SplitString(parts, text, ':');
    if (parts.items.empty()) return {};
    if (firstPart != nullptr) *firstPart = parts.items[0];
    return parts.items.size() >= 2 ? parts.items[1] : parts.items[0];
}

std::string ReplacePlaceholders(std::string_view text, const std::map<std::string, std::string>& values) {
    std::string result(text);
    for (const auto& [name, value] : values) {
        const std::string token = "${" + name + "}";
        const std::string replacement = SplitAtColon(value);
        std::size_t at = result.find(token);
        while (at != std::string::npos) {
            result.replace(at, token.size(), replacement);
            // The search resumes behind the inserted text, so a value that contains its own
            // placeholder cannot keep the loop running.
            at = result.find(token, at + replacement.size());
        }
    }
    return result;
}
