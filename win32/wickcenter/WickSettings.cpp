// WickCenter's settings file "tarnwick.xml": the account, the two remember
// flags, the remembered password and the user's strategies and stock groups,
// as the toolkit's XML form of a JsonNode tree under the root "data".
#include <string_view>

#include "plat/files.h"
#include "wickcenter/RecordValues.h"
#include "wickcenter/SettingsCipher.h"
#include "wickcenter/WickCenter.h"

using namespace record_values;

namespace {

constexpr std::string_view kAssemblies = "MyAssemblyList";
constexpr std::string_view kStockGroups = "StockGroupList";

}  // namespace

bool WickCenter::LoadSettings(const std::string& path) {
    settingsPath = path;
    JsonNode root;
    if (!root.LoadXml(path)) return false;
    SerializeSettings(root, false);
    return true;
}

bool WickCenter::SaveSettings() {
    JsonNode root;
    root.key = "data";
    SerializeSettings(root, true);
    const std::string text = root.ToXmlText();
    return plat::ReplaceFile(settingsPath, text.data(), text.size());
}

void WickCenter::SerializeSettings(JsonNode& node, bool write) {
    const std::optional<SettingsKey> key = CurrentSettingsKey();
    if (write) {
        WriteText(node, "Account", account.Get());
        WriteFlag(node, "KeepId", keepId);
        WriteFlag(node, "KeepPwd", keepPwd);
        // The password is kept only while the user asks for it.
        const std::string remembered = password.Get();
        if (keepPwd && key && !remembered.empty()) {
            WriteText(node, "Password", EncipherSettingsPassword(remembered, *key));
        }
        myAssemblies.Write(node, kAssemblies);
        stockGroups.Write(node, kStockGroups);
        return;
    }

    if (const JsonNode* found = FindMember(node, "Account")) account.Set(found->value);
    ReadFlag(node, "KeepId", keepId);
    ReadFlag(node, "KeepPwd", keepPwd);
    if (const JsonNode* found = FindMember(node, "Password"); found != nullptr && !found->value.empty()) {
        const std::optional<std::string> opened = key ? DecipherSettingsPassword(found->value, *key) : std::nullopt;
        password.Set(opened.value_or(std::string()));
    }
    myAssemblies.Read(node, kAssemblies);
    stockGroups.Read(node, kStockGroups);
}
