// WickCenter's settings file "tarnwick.xml": the account, the two remember
// flags, the remembered password and the user's strategies and stock groups,
// as the toolkit's XML form of a JsonNode tree under the root "data".
#include <string_view>

#include "plat/files.h"
#include "plat/keyring.h"
#include "wickcenter/RecordValues.h"
#include "wickcenter/SettingsCipher.h"
#include "wickcenter/WickCenter.h"

using namespace record_values;

namespace {

constexpr std::string_view kAssemblies = "MyAssemblyList";
constexpr std::string_view kStockGroups = "StockGroupList";
// Each saved strategy's stock-pool mode, kept in the settings file only: the
// backtest request sends the same form of a strategy, with its stock list
// alone. Without it a whitelist pool came back as the whole market.
constexpr std::string_view kPoolMode = "poolMode";
constexpr std::int32_t kPoolModes = 3;

// The password of a "Password" element: under the current key, else under
// the former built-in one (then `former` is set); "" when neither opens it.
std::string OpenStoredPassword(const std::string& stored, bool& former) {
    const std::optional<SettingsKey> key = CurrentSettingsKey(false);
    std::optional<std::string> opened = key ? DecipherSettingsPassword(stored, *key) : std::nullopt;
    if (!opened && (opened = DecipherSettingsPassword(stored, FormerBuiltInKey()))) former = true;
    return opened.value_or(std::string());
}

}  // namespace

bool WickCenter::LoadSettings(const std::string& path) {
    settingsPath = path;
    JsonNode root;
    if (!root.LoadXml(path)) return false;
    settingsNeedRewrite = false;
    SerializeSettings(root, false);
    if (settingsNeedRewrite) {
        settingsNeedRewrite = false;
        SaveSettings();
    }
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
    if (write) {
        const std::string who = account.Get();
        WriteText(node, "Account", who);
        WriteFlag(node, "KeepId", keepId);
        WriteFlag(node, "KeepPwd", keepPwd);
        // The password is kept only while the user asks for it: in the
        // keyring when one runs, else enciphered in the file.
        const std::string remembered = password.Get();
        if (!keepPwd || remembered.empty()) {
            plat::KeyringForgetPassword(who);
        } else if (!plat::KeyringStorePassword(who, remembered)) {
            if (const std::optional<SettingsKey> key = CurrentSettingsKey(true))
                WriteText(node, "Password", EncipherSettingsPassword(remembered, *key));
        }
        const std::size_t first = node.children.size();
        myAssemblies.Write(node, kAssemblies);
        const std::vector<RefHolder<StrategyBlockAssembly>> written = myAssemblies.Snapshot();
        std::size_t at = 0;
        for (std::size_t index = first; index < node.children.size() && at < written.size(); ++index) {
            if (node.children[index].key == kAssemblies) WriteInt(node.children[index], kPoolMode, written[at++]->poolMode);
        }
        stockGroups.Write(node, kStockGroups);
        return;
    }

    if (const JsonNode* found = FindMember(node, "Account")) account.Set(found->value);
    ReadFlag(node, "KeepId", keepId);
    ReadFlag(node, "KeepPwd", keepPwd);
    if (const JsonNode* found = FindMember(node, "Password"); found != nullptr && !found->value.empty()) {
        password.Set(OpenStoredPassword(found->value, settingsNeedRewrite));
    } else if (std::string kept; keepPwd && plat::KeyringFindPassword(account.Get(), kept) == plat::KeyringLookup::Found) {
        password.Set(kept);
    }
    myAssemblies.Read(node, kAssemblies);
    const std::vector<RefHolder<StrategyBlockAssembly>> read = myAssemblies.Snapshot();
    std::size_t at = 0;
    for (const JsonNode& child : node.children) {
        if (child.key != kAssemblies || at >= read.size()) continue;
        std::int32_t mode = 0;
        ReadInt(child, kPoolMode, mode);
        read[at++]->poolMode = mode >= 0 && mode < kPoolModes ? mode : 0;
    }
    stockGroups.Read(node, kStockGroups);
}
