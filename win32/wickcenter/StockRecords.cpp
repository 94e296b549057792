// WickCenter's stock and member records.
#include "wickcenter/RecordValues.h"
#include "wickcenter/WickCenter.h"
#include "wickcenter/WickText.h"

using namespace record_values;

void WickCenter::StockInfo::Read(const JsonNode& node) {
    ReadText(node, "code", code);
    ReadText(node, "name", name);
    // Starts from the current mark, so a node without "checked" stores back the same value. The
    // plain bool stands in for the atomic while ReadFlag fills it.
    bool flag = checked.load();
    ReadFlag(node, "checked", flag);
    checked.store(flag);
}

void WickCenter::StockInfo::Write(JsonNode& node) const {
    WriteText(node, "code", code);
    WriteText(node, "name", name);
    WriteFlag(node, "checked", checked.load());
}

// The new id lasts only until Read finds an "id" in the node. The separator must match the one
// Read splits by, since Write joins the codes with the list's own.
WickCenter::StockGroup::StockGroup() : id(MakeTxid()) { stockList.separator = ' '; }

void WickCenter::StockGroup::Read(const JsonNode& node) {
    ReadText(node, "id", id);
    ReadText(node, "name", name);
    // Without the key the list keeps its codes; "11 22" gives the two codes 11 and 22.
    if (const JsonNode* codes = FindMember(node, "stockList")) SplitString(stockList, codes->value, ' ');
    ReadFlag(node, "checked", checked);
}

void WickCenter::StockGroup::Write(JsonNode& node) const {
    WriteText(node, "id", id);
    WriteText(node, "name", name);
    WriteText(node, "stockList", JoinStrings(stockList));
    WriteFlag(node, "checked", checked);
}

// Nothing is cleared first, so reading into a used record keeps the old value of each absent key.
// Start from a fresh MemberInfo when values of an earlier member must not remain.
void WickCenter::MemberInfo::Read(const JsonNode& node) {
    ReadText(node, "memberId", memberId);
    ReadText(node, "memberToken", memberToken);
    ReadText(node, "account", account);
    ReadText(node, "nickname", nickname);
    ReadText(node, "email", email);
    ReadText(node, "mobile", mobile);
    ReadText(node, "avatar", avatar);
    ReadInt(node, "point", point);
    ReadInt(node, "push_status", push_status);
}

// The node receives the member's token along with the profile, so whatever stores or sends it
// carries the login too.
void WickCenter::MemberInfo::Write(JsonNode& node) const {
    WriteText(node, "account", account);
    WriteText(node, "memberId", memberId);
    WriteText(node, "memberToken", memberToken);
    WriteText(node, "nickname", nickname);
    WriteText(node, "email", email);
    WriteText(node, "mobile", mobile);
    WriteText(node, "avatar", avatar);
    WriteInt(node, "point", point);
    WriteInt(node, "push_status", push_status);
}
