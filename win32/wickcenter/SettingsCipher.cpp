#include "wickcenter/SettingsCipher.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/CRijndael.h"
#include "encoding/Base64.h"
#include "plat/debug.h"
#include "text/TextConvert.h"

namespace {

constexpr char kKeySetting[] = "TARNWICK_SETTINGS_KEY";
constexpr char kDefaultKey[] = "TarnwickPwdKey16";
// ECB ignores the chaining block, but the cipher's set-up takes one.
constexpr std::uint8_t kChain[16] = {};
// A mode value outside the named ones: ECB that leaves the padding in place,
// so it can be checked here.
constexpr int kEcbKeepingPadding = 3;

CRijndael MakeCipher(const SettingsKey& key) {
    CRijndael cipher;
    cipher.MakeKey(key.data(), kChain, 16, 16);
    return cipher;
}

}  // namespace

std::optional<SettingsKey> CurrentSettingsKey() {
    const char* setting = std::getenv(kKeySetting);
    const std::string_view text = (setting != nullptr && *setting != '\0') ? setting : kDefaultKey;
    SettingsKey key{};
    if (text.size() != key.size()) {
        plat::DebugOutput("tarnwick.xml: TARNWICK_SETTINGS_KEY must be 16 bytes; the password is not kept\n");
        return std::nullopt;
    }
    std::memcpy(key.data(), text.data(), key.size());
    return key;
}

std::string EncipherSettingsPassword(std::string_view password, const SettingsKey& key) {
    std::vector<std::uint8_t> sealed = PadToBlock(password.size() + 1);
    CRijndael cipher = MakeCipher(key);
    if (cipher.EncryptPadded(password.data(), password.size(), sealed.data(), sealed.size(), CRijndael::ECB) < 0) {
        return {};
    }
    return Base64Encode(sealed.data(), sealed.size());
}

std::optional<std::string> DecipherSettingsPassword(std::string_view text, const SettingsKey& key) {
    const std::string sealed = Base64Decode(text);
    if (sealed.empty() || sealed.size() % 16 != 0) return std::nullopt;
    std::vector<std::uint8_t> opened(sealed.size());
    CRijndael cipher = MakeCipher(key);
    if (!cipher.Decrypt(sealed.data(), sealed.size(), opened.data(), opened.size(), kEcbKeepingPadding)) {
        return std::nullopt;
    }

    const std::size_t pad = opened.back();
    if (pad < 1 || pad > 16) return std::nullopt;
    for (std::size_t i = opened.size() - pad; i < opened.size(); ++i) {
        if (opened[i] != pad) return std::nullopt;
    }
    std::string password(reinterpret_cast<const char*>(opened.data()), opened.size() - pad);
    password.resize(std::strlen(password.c_str()));
    std::u16string wide;
    if (!Utf8ToWide(password, wide)) return std::nullopt;
    return password;
}
