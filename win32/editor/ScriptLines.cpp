/*
 * Rewrites line numbers in output that arrives in pieces of any length. Start sets the path and
 * header size for a run, Translate goes on for each piece, and Flush hands out the rest at the
 * end. Text that might be the start of a reference waits in held_ and is put before the next
 * piece, so a cut never hides a number.
 */
#include "editor/ScriptLines.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view kQuotedLine = "\", line ";
// Line numbers longer than this are no line numbers of a script.
constexpr std::size_t kLongestNumber = 9;

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

void ScriptLines::Start(std::string scriptPath, int headerLines) {
    path_ = std::move(scriptPath);
    header_ = headerLines;
    held_.clear();
}

std::string ScriptLines::Translate(const std::string& output) {
    std::string text = std::exchange(held_, std::string()) + output;
    // Also keeps path_.size() - 1 below from wrapping round on an empty path.
    if (path_.empty() || header_ <= 0) return text;
    std::string out;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find(path_, from);
        if (at == std::string::npos) {
            // The path itself may begin at the very end.
            std::size_t keep = 0;
            // Tries the longest beginning of the path first: for "/tmp/test.py", output ending in
            // "/tm" holds back 3 characters.
            for (std::size_t n = std::min(path_.size() - 1, text.size() - from); n > 0 && keep == 0; --n)
                if (std::string_view(text).substr(text.size() - n) == std::string_view(path_).substr(0, n)) keep = n;
            out.append(text, from, text.size() - from - keep);
            held_ = text.substr(text.size() - keep);
            return out;
        }
        std::size_t number = at + path_.size();
        const std::string_view rest = std::string_view(text).substr(number);
        std::string_view lead;
        if (rest.starts_with(kQuotedLine)) {
            lead = kQuotedLine;
        } else if (rest.starts_with(":")) {
            // An empty rest matches too, so a path at the very end is held.
            lead = ":";
        } else if (std::string_view(kQuotedLine).starts_with(rest)) {
            // Cut off inside the words before the number.
            out.append(text, from, at - from);
            held_ = text.substr(at);
            return out;
        } else {
            out.append(text, from, number - from);
            from = number;
            continue;
        }
        number += lead.size();
        // Counts up to one digit past the limit, so a number that is too long can be told from one
        // that just fits.
        std::size_t end = number;
        while (end < text.size() && IsDigit(text[end]) && end - number <= kLongestNumber) ++end;
        if (end == text.size()) {
            // The number may go on in the next output.
            out.append(text, from, at - from);
            held_ = text.substr(at);
            return out;
        }
        out.append(text, from, number - from);
        const std::size_t digits = end - number;
        // The limit of nine digits also keeps std::stol in range, even with a 32-bit long.
        if (digits == 0 || digits > kLongestNumber) {
            from = number;
            continue;
        }
        const long line = std::stol(text.substr(number, digits));
        out += line > header_ ? std::to_string(line - header_) : text.substr(number, digits);
        from = end;
    }
}

std::string ScriptLines::Flush() { return std::exchange(held_, std::string()); }
