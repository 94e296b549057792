// WickCenter's records of the ask and chat replies (read only).
#include <atomic>

#include "plat/debug.h"
#include "wickcenter/RecordValues.h"
#include "wickcenter/WickCenter.h"

using namespace record_values;

namespace {

// Answers are built by completion functions on pool workers, so the counter
// is atomic; it wraps like the signed 32-bit count it is.
std::atomic<std::int32_t> nextAnswerId{1};

}  // namespace

WickCenter::Answer::Answer() : id(std::to_string(nextAnswerId.fetch_add(1, std::memory_order_relaxed))) {}

void WickCenter::Answer::Read(const JsonNode& node) {
    ReadInt(node, "type", type);
    ReadText(node, "time", time);
    ReadText(node, "content", content);
    // What the assistant said is the member's conversation: only its size is logged.
    plat::DebugOutput("answer: type=" + std::to_string(type) + " content=" + std::to_string(content.size()) +
                      " bytes\n");
}

void WickCenter::AskResponse::Read(const JsonNode& node) {
    ReadInt(node, "session", session);
    ReadInt(node, "strategyType", strategyType);
    answers.Read(node, "answers");
    blocks.Read(node, "blocks");
    strategyBlocks.Read(node, "strategyBlocks");
}

void WickCenter::ChatResponse::Read(const JsonNode& node) {
    ReadTextOrEmpty(node, "sessionId", sessionId);
    ReadTextOrEmpty(node, "response", response);
    ReadTexts(node, "summarize", summarize);
}
