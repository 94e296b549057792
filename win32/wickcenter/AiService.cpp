// WickCenter's side towards the AI strategy service: the bearer token, the
// eight requests and what each reply leaves in WickCenter before its message
// is posted.
#include <string>

#include "http/HTTPRequest.h"
#include "plat/debug.h"
#include "wickcenter/CompletionReply.h"
#include "wickcenter/RecordValues.h"
#include "wickcenter/ServerTable.h"
#include "wickcenter/ServiceReplies.h"
#include "wickcenter/WickCenter.h"

using record_values::FindMember;

namespace {

constexpr char kAuthPath[] = "/api/auth";

// Appends without looking for the key, so a key given twice makes two children; RequestAnalysis
// builds its list that way.
void AddText(JsonNode& body, std::string_view key, std::string value) {
    JsonNode& child = body.children.emplace_back();
    child.key = key;
    child.value = std::move(value);
}

// The tree's compact JSON text as the request's body.
void SetJsonTree(HTTPRequest& request, const JsonNode& body) {
    std::string text;
    body.AppendJson(text);
    request.SetJsonBody(text);
}

// A header line may carry the token only when it cannot end the line early.
bool FitsInHeader(const std::string& token) {
    for (const char c : token) {
        // Refuses the control characters, CR and LF among them. Without the cast, bytes from 0x80
        // up would be negative where char is signed and would be refused too.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// An AI completion's start: the reply parsed (`passed`) or not.
struct AiReply : CompletionReply {
    // The base constructor runs the check at once, so `passed`, `tree` and `result` are settled
    // before a completion's next statement.
    explicit AiReply(HTTPRequest* request)
        : CompletionReply(request, &WickCenter::CheckServiceReply, &WickCenter::aiReplyWindow) {}
    // The "data" object, or null.
    const JsonNode* Data() const { return passed ? FindMember(tree, "data") : nullptr; }
};

// The token is stored before the message is posted, so a window that reacts to the message can
// send its AI requests at once. A reply that parsed but has no "token" stores an empty one, and
// SendAiRequest then refuses to send until a later reply brings a token. A reply that failed the
// check leaves the old token in place.
void OnAuthReply(HTTPRequest* request) {
    AiReply reply(request);
    if (reply.passed) {
        const JsonNode* token = FindMember(reply.tree, "token");
        reply.center->bearerToken.Set(token != nullptr ? token->value : std::string());
    }
    // RequestAuth put the caller's tag into savePath as text; here it is read back and returned
    // with the message, as 0 when it cannot be read.
    std::int32_t tag = 0;
    if (!ReadResultCode(request->savePath, tag)) tag = 0;
    reply.Post(MSG_AUTH_DONE, tag);
}

// "data"."types" into a list; an absent "data" empties it.
template <class T>
void ReadTypes(const AiReply& reply, GCArray<T>& list) {
    // Has no children, so the Read below only empties the list.
    static const JsonNode kEmpty;
    const JsonNode* data = reply.Data();
    list.Read(data != nullptr ? *data : kEmpty, "types");
}

// A reply that failed the check leaves the previous list in place. The message is posted either
// way, and its result code tells the window which case it has.
void OnStrategyTypesReply(HTTPRequest* request) {
    AiReply reply(request);
    if (reply.passed) ReadTypes(reply, reply.center->strategyTypeGroups);
    reply.Post(MSG_STRATEGY_TYPES);
}

void OnBlockListReply(HTTPRequest* request) {
    AiReply reply(request);
    if (reply.passed) ReadTypes(reply, reply.center->blockGroupLists);
    reply.Post(MSG_BLOCK_LIST);
}

// Three outcomes: without "data" the previous code stays, with "data" but no "code" it becomes
// empty, otherwise it is replaced.
void OnBacktestCodeReply(HTTPRequest* request) {
    AiReply reply(request);
    // A non-null `data` implies `passed`, which can be true only when the center exists, so
    // `center` needs no test of its own here.
    if (const JsonNode* data = reply.Data()) {
        const JsonNode* code = FindMember(*data, "code");
        reply.center->backtestCode.Set(code != nullptr ? code->value : std::string());
    }
    reply.Post(MSG_BACKTEST_CODE);
}

// Fills the record completely before the caller publishes it with Set, so no other thread sees it
// half read. Adopt takes over the reference the record was created with.
template <class Record>
RefHolder<Record> ReadRecord(const JsonNode& data) {
    auto record = RefHolder<Record>::Adopt(new Record());
    record->Read(data);
    return record;
}

// The stored reply also steers the next message: RequestChat sends its sessionId back to continue
// the conversation.
void OnChatReply(HTTPRequest* request) {
    AiReply reply(request);
    if (const JsonNode* data = reply.Data()) {
        reply.center->chatReply.Set(ReadRecord<WickCenter::ChatResponse>(*data));
    }
    reply.Post(MSG_CHAT_REPLY);
}

void OnAnalysisReply(HTTPRequest* request) {
    AiReply reply(request);
    if (const JsonNode* data = reply.Data()) {
        reply.center->analysisReply.Set(ReadRecord<WickCenter::StrategyBlockAssembly>(*data));
    }
    reply.Post(MSG_ANALYSIS_REPLY);
}

void OnAskReply(HTTPRequest* request) {
    AiReply reply(request);
    if (const JsonNode* data = reply.Data()) {
        reply.center->askReply.Set(ReadRecord<WickCenter::AskResponse>(*data));
    }
    reply.Post(MSG_ASK_REPLY);
}

// Ticks every new stock whose code a ticked stock of `selected` has. One list
// lock at a time: a selected stock is taken out under its list's lock, then
// looked for under the other's.
void CarryCheckedMarks(const GCArray<WickCenter::StockInfo>& selected, GCArray<WickCenter::StockInfo>& found) {
    // The size is read again on each turn and At takes the lock by itself, so the list may change
    // in between. An index that has fallen past the end gives an empty holder, which the next test
    // skips.
    for (std::size_t index = 0; index < selected.Size(); ++index) {
        const RefHolder<WickCenter::StockInfo> stock = selected.At(index);
        if (!stock || !stock->checked.load()) continue;
        // Held for the whole walk, because Items() may be used only under the lock. With A ticked
        // and B unticked in `selected`, and B, A, C in `found`, only A gets ticked.
        CS_LOCK_SCOPE(found.lock);
        for (WickCenter::StockInfo* candidate : found.Items()) {
            if (candidate->code == stock->code) {
                candidate->checked.store(true);
                // Only the first stock with the code is ticked.
                break;
            }
        }
    }
}

void OnStockSelectionReply(HTTPRequest* request) {
    AiReply reply(request);
    if (reply.passed) {
        // The list sits at the top of this reply, not under "data". Read replaces every record by
        // a new one, so the user's ticks have to be carried over afterwards, and before the
        // message tells the window to look.
        reply.center->stockSelection.Read(reply.tree, "list");
        CarryCheckedMarks(reply.center->selectedStocks, reply.center->stockSelection);
    }
    reply.Post(MSG_STOCK_SELECTION);
}

}  // namespace

// True means that the reply arrived and parsed, not that the service agreed: a refusal with its
// own code also passes, and the window learns of it through `result`. When the text does not parse
// or has no "code", `result` keeps the value it came in with, which is kResultFailed for the
// completions.
bool WickCenter::CheckServiceReply(HTTPRequest* request, JsonNode& reply, std::int32_t& result) {
    if (request->State() != HTTP_SUCCEEDED) {
        result = LogFailedRequest(request);
        return false;
    }
    if (!reply.ParseJsonText(request->ResultText())) return false;
    if (const JsonNode* code = FindMember(reply, "code")) ReadResultCode(code->value, result);
    const JsonNode* message = FindMember(reply, "message");
    std::string text = message != nullptr ? message->value : std::string();
    // The service's own words stay out of the log: its code and their length say enough.
    plat::DebugOutput("service reply: code=" + std::to_string(result) + " message=" + std::to_string(text.size()) +
                      " bytes\n");
    // Comes after the log line, which still needs the text's size before the move. A reply without
    // "message" stores an empty text, so the words of an earlier reply do not linger.
    lastServiceMessage.Set(std::move(text));
    return true;
}

std::string WickCenter::GetWebPageUrl() const { return ActiveServerTable()[SERVER_WEB_PAGE_URL]; }

std::string WickCenter::GetMenuUrl() const { return ActiveServerTable()[SERVER_MENU_URL]; }

// Needs a token from an earlier RequestAuth. With an empty token, or one that does not fit in a
// header line, it returns false before a request is created, so no completion runs and no message
// follows.
bool WickCenter::SendAiRequest(std::string_view path, const JsonNode& body, void (*completion)(HTTPRequest*),
                               plat::WindowId window, bool asGet) {
    // One copy serves both the test and the header, so a token that a completion stores meanwhile
    // cannot slip in untested.
    const std::string token = bearerToken.Get();
    if (token.empty() || !FitsInHeader(token)) return false;
    auto* request = new HTTPRequest(ActiveServerTable()[SERVER_AI_BASE_URL] + std::string(path), asGet);
    request->headers = "Authorization: Bearer " + token;
    SetJsonTree(*request, body);
    request->SetCallback(completion);
    return HandOverRequest(serviceConnection, request, aiReplyWindow, window);
}

// Builds its request itself, since SendAiRequest refuses to work without the token that this
// request is meant to fetch.
bool WickCenter::RequestAuth(plat::WindowId window, int tag) {
    // A single copy, so the address, id and secret come from the same table even if the active one
    // changes meanwhile.
    const ServerTable table = ActiveServerTable();
    auto* request = new HTTPRequest(table[SERVER_AI_BASE_URL] + kAuthPath);
    request->savePath = std::to_string(tag);
    JsonNode body;
    AddText(body, "appId", table[SERVER_APP_ID]);
    AddText(body, "appSecret", table[SERVER_APP_SECRET]);
    SetJsonTree(*request, body);
    request->SetCallback(OnAuthReply);
    return HandOverRequest(serviceConnection, request, aiReplyWindow, window);
}

// Passes asGet as true, yet the parameters still travel as the JSON body that SendAiRequest sets.
bool WickCenter::RequestStrategyTypeList(int market, int direction, plat::WindowId window) {
    JsonNode body;
    AddText(body, "market", std::to_string(market));
    AddText(body, "direction", std::to_string(direction));
    return SendAiRequest("/api/tarnWick/strategyTypeList", body, OnStrategyTypesReply, window, true);
}

bool WickCenter::RequestBlockList(int market, int direction, int mode, bool exit, plat::WindowId window) {
    JsonNode body;
    AddText(body, "market", std::to_string(market));
    AddText(body, "direction", std::to_string(direction));
    AddText(body, "mode", std::to_string(mode));
    AddText(body, "exit", exit ? "1" : "0");
    return SendAiRequest("/api/tarnWick/blockList", body, OnBlockListReply, window);
}

bool WickCenter::RequestBacktestCode(const StrategyBlockAssembly& assembly, plat::WindowId window) {
    JsonNode body;
    assembly.Write(body);
    // Set before sending, so the name is already in place when the reply's code arrives.
    backtestName.Set(assembly.name);
    return SendAiRequest("/api/tarnWick/strategyBacktestCode", body, OnBacktestCodeReply, window);
}

bool WickCenter::RequestChat(const std::string& content, plat::WindowId window) {
    // The holder keeps this reply alive while its sessionId is read, even if a completion replaces
    // chatReply meanwhile. Before the first reply the session is "1".
    const RefHolder<ChatResponse> chat = chatReply.Get();
    JsonNode body;
    AddText(body, "mid", member.Get().memberId);
    AddText(body, "sessionId", chat ? chat->sessionId : "1");
    AddText(body, "content", content);
    return SendAiRequest("/api/tarnWick/strategyChat", body, OnChatReply, window);
}

bool WickCenter::RequestAnalysis(int market, const std::vector<std::string>& summaries, plat::WindowId window) {
    JsonNode body;
    AddText(body, "market", std::to_string(market));
    for (const std::string& summary : summaries) {
        AddText(body, "summarize", summary);
        // Marks the child as an array element, as GCArray::Write does. Two summaries make two
        // children with the key "summarize"; with no summaries the key is absent from the body.
        body.children.back().type = "array";
    }
    return SendAiRequest("/api/tarnWick/strategyAnalysis", body, OnAnalysisReply, window);
}

// Unlike RequestChat, this takes the session from the caller and does not look at the stored
// reply.
bool WickCenter::RequestAsk(int session, int market, int direction, int mode, const std::string& content,
                            plat::WindowId window) {
    JsonNode body;
    AddText(body, "session", std::to_string(session));
    AddText(body, "sessionContinue", "true");
    AddText(body, "content", content);
    AddText(body, "market", std::to_string(market));
    AddText(body, "direction", std::to_string(direction));
    AddText(body, "mode", std::to_string(mode));
    return SendAiRequest("/api/tarnWick/ask", body, OnAskReply, window);
}

bool WickCenter::RequestStockSelection(int market, const GCArray<StrategyBlock>& blocks, const std::string& date,
                                       plat::WindowId window) {
    JsonNode body;
    AddText(body, "market", std::to_string(market));
    AddText(body, "date", date);
    // Copies the blocks into the body under their list's lock; Write leaves that lock before the
    // request is sent.
    blocks.Write(body, "blocks");
    return SendAiRequest("/api/tarnWick/strategyStockSelection", body, OnStockSelectionReply, window);
}
