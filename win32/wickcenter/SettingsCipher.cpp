/*
 * Turns the remembered password into Base64 text and back under a 16-byte key, and finds or makes
 * that key. CurrentSettingsKey takes the key from the setting when that is not empty, else from
 * the key file, which it creates only when asked to. The caller then passes the key to
 * EncipherSettingsPassword or DecipherSettingsPassword; text opens only under the key it was
 * written with. The functions here keep no state between calls, and they report failure through an
 * empty result, not an exception of their own.
 */
#include "wickcenter/SettingsCipher.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "crypto/CRijndael.h"
#include "encoding/Base64.h"
#include "plat/debug.h"
#include "plat/environment.h"
#include "plat/folders.h"
#include "text/TextConvert.h"

namespace {

constexpr char kKeySetting[] = "TARNWICK_SETTINGS_KEY";
// Exactly 16 characters: FormerBuiltInKey copies 16 bytes, so the terminating zero stays out of
// the key. Passwords stored under it can be opened only while this text stays as it is.
constexpr char kFormerKey[] = "TarnwickPwdKey16";
constexpr char kKeyFileName[] = "settings.key";
// Two digits for each of the 16 key bytes.
constexpr std::size_t kKeyHexDigits = 32;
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

// Takes exactly 32 lower-case digits; capitals are refused, as KeyToHex never writes them. On
// false `key` may be partly filled, so callers must drop it.
bool HexToKey(std::string_view hex, SettingsKey& key) {
    if (hex.size() != kKeyHexDigits) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        unsigned value = 0;
        for (const char c : hex.substr(2 * i, 2)) {
            const char* digits = "0123456789abcdef";
            const char* at = std::strchr(digits, c);
            // strchr also finds the terminating zero of `digits`, so without the test for '\0' a
            // zero byte would count as a digit of value 16.
            if (c == '\0' || at == nullptr) return false;
            // "1f" gives 1, then 1 * 16 + 15 = 31.
            value = value * 16 + static_cast<unsigned>(at - digits);
        }
        key[i] = static_cast<std::uint8_t>(value);
    }
    return true;
}

std::string KeyToHex(const SettingsKey& key) {
    std::string hex;
    // Two digits and the terminating zero that snprintf writes.
    char pair[3];
    for (const std::uint8_t byte : key) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

// Reads the key file: a regular file (no link) of this user that nobody
// else can read or write, holding the key's hexadecimal digits.
std::optional<SettingsKey> ReadKeyFile(const std::string& path) {
    // The tests below run on the open descriptor, so the file they judge is the very one that is
    // read, even if the path is renamed meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    // Room for 32 digits, a newline and one byte more: a longer file then leaves more than 32
    // characters and fails the length test instead of being cut to a valid key.
    char text[kKeyHexDigits + 2] = {};
    const bool safe = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                      (info.st_mode & 0077) == 0;
    // A refused file counts as an empty text, so it ends in the same message and result as one
    // with bad digits.
    const ssize_t got = safe ? ::read(fd, text, sizeof text) : -1;
    ::close(fd);
    SettingsKey key{};
    std::string_view hex(text, got > 0 ? static_cast<std::size_t>(got) : 0);
    if (!hex.empty() && hex.back() == '\n') hex.remove_suffix(1);
    if (!HexToKey(hex, key)) {
        plat::DebugOutput("tarnwick.xml: the settings key file is not a private file holding a key; the password is not kept\n");
        return std::nullopt;
    }
    return key;
}

// Makes a random key and puts its file in place under a temporary name and
// a link, so another instance making one at the same moment never sees half
// a file: whichever link comes first is the key both use.
std::optional<SettingsKey> CreateKeyFile(const std::string& path) {
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!plat::EnsurePrivateFolder(folder)) return std::nullopt;
    SettingsKey key{};
    // A short count is a failure too, since the rest of the key would still be zeros.
    if (::getrandom(key.data(), key.size(), 0) != static_cast<ssize_t>(key.size())) return std::nullopt;
    // In the same folder as the key file, because a hard link cannot cross file systems. mkostemp
    // replaces the X's in this string, which link and unlink then use.
    std::string temporary = folder + "/.settings.key-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return std::nullopt;
    const std::string text = KeyToHex(key) + "\n";
    // The data is flushed before the link is made, so the final name does not appear ahead of the
    // contents.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                         ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    // link fails when the name already exists, where rename would replace the file and with it a
    // key another instance may already be using.
    const bool linked = written && closed && ::link(temporary.c_str(), path.c_str()) == 0;
    ::unlink(temporary.c_str());
    if (linked) return key;
    // Reached when the file could not be written or linked. If another instance was first, its key
    // is returned; if there is no file, the read gives none.
    return ReadKeyFile(path);
}

}  // namespace

std::string SettingsKeyFilePath() {
    const std::string config = plat::UserConfigFolder();
    return config.empty() ? std::string() : config + "/tarnwick/" + kKeyFileName;
}

SettingsKey FormerBuiltInKey() {
    SettingsKey key{};
    std::memcpy(key.data(), kFormerKey, key.size());
    return key;
}

// A setting of the wrong length ends the search: it does not fall back to the key file, so a
// password is not stored under a key the user did not choose.
std::optional<SettingsKey> CurrentSettingsKey(bool create) {
    // Held in memory from start-up on, out of the environment children inherit.
    const std::optional<std::string> setting = plat::Setting(kKeySetting);
    if (setting && !setting->empty()) {
        SettingsKey key{};
        if (setting->size() != key.size()) {
            plat::DebugOutput("tarnwick.xml: TARNWICK_SETTINGS_KEY must be 16 bytes; the password is not kept\n");
            return std::nullopt;
        }
        std::memcpy(key.data(), setting->data(), key.size());
        return key;
    }
    const std::string path = SettingsKeyFilePath();
    if (path.empty()) return std::nullopt;
    struct stat info {};
    // lstat does not follow links, so a dangling link counts as an existing file and goes to
    // ReadKeyFile, which refuses it, rather than to CreateKeyFile.
    if (::lstat(path.c_str(), &info) != 0) return create ? CreateKeyFile(path) : std::nullopt;
    return ReadKeyFile(path);
}

std::string EncipherSettingsPassword(std::string_view password, const SettingsKey& key) {
    // The extra byte makes room for the padding, which is there even when the password fills its
    // blocks: 5 bytes take 16, and 16 bytes take 32.
    std::vector<std::uint8_t> sealed = PadToBlock(password.size() + 1);
    CRijndael cipher = MakeCipher(key);
    if (cipher.EncryptPadded(password.data(), password.size(), sealed.data(), sealed.size(), CRijndael::ECB) < 0) {
        return {};
    }
    return Base64Encode(sealed.data(), sealed.size());
}

std::optional<std::string> DecipherSettingsPassword(std::string_view text, const SettingsKey& key) {
    const std::string sealed = Base64Decode(text);
    // The test for empty also protects `opened.back()` below, which needs at least one byte.
    if (sealed.empty() || sealed.size() % 16 != 0) return std::nullopt;
    std::vector<std::uint8_t> opened(sealed.size());
    CRijndael cipher = MakeCipher(key);
    if (!cipher.Decrypt(sealed.data(), sealed.size(), opened.data(), opened.size(), kEcbKeepingPadding)) {
        return std::nullopt;
    }

    // The last byte tells how many padding bytes there are, each holding that same number: an
    // 11-byte password ends in five bytes of 5. The range test keeps the subtraction below from
    // passing the start of the buffer.
    const std::size_t pad = opened.back();
    if (pad < 1 || pad > 16) return std::nullopt;
    for (std::size_t i = opened.size() - pad; i < opened.size(); ++i) {
        if (opened[i] != pad) return std::nullopt;
    }
    std::string password(reinterpret_cast<const char*>(opened.data()), opened.size() - pad);
    password.resize(std::strlen(password.c_str()));
    std::u16string wide;
    // The conversion serves only as a test for valid UTF-8; `wide` is dropped. With the padding
    // test it turns away most text opened under a wrong key.
    if (!Utf8ToWide(password, wide)) return std::nullopt;
    return password;
}
