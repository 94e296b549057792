/*
 * Converts strategy text to its enciphered file form and back, and finishes file downloads. Saving
 * pads, enciphers and Base64-encodes before replacing the file; loading runs the same steps
 * backwards and cuts the text at its first zero byte. Downloaded replies are written as they
 * arrive, since they are already in this format. The worker empties a request's savePath to signal
 * that it is done, and the UI thread looks for that under the same lock.
 */
#include "strategytree/StrategyFiles.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "crypto/CRijndael.h"
#include "cslock/CS_Lock.h"
#include "encoding/Base64.h"
#include "filesystem/FileSystem.h"
#include "http/HTTPRequest.h"
#include "plat/files.h"

namespace {

// The format's key and chaining value, as their ASCII bytes.
constexpr char kStrategyKey[] = "ZVHZ4LPIOKIV4CGS71YCIMYKR7JB3DIT";
constexpr char kStrategyChain[] = "FUSIG3KRKLUTQ3P7";
// sizeof counts the closing zero, so 33 and 17 stand for the 32 key bytes and 16 chaining bytes
// MakeKey is told to use.
static_assert(sizeof kStrategyKey == 33 && sizeof kStrategyChain == 17);

CRijndael MakeStrategyCipher() {
    CRijndael cipher;
    cipher.MakeKey(kStrategyKey, kStrategyChain, 32, 16);
    return cipher;
}

// Guards the savePath of download requests: the worker empties it while the
// UI thread looks at it.
CS_Lock& DownloadPathLock() {
    static CS_Lock lock;
    return lock;
}

}  // namespace

std::string EncodeStrategyText(std::string_view text) {
    // The extra byte gives a text that ends on a block boundary a whole block of padding: 15 bytes
    // need 16, but 16 need 32.
    std::vector<std::uint8_t> sealed = PadToBlock(text.size() + 1);
    CRijndael cipher = MakeStrategyCipher();
    if (cipher.EncryptPadded(text.data(), text.size(), sealed.data(), sealed.size(), CRijndael::CBC) < 0) return {};
    return Base64Encode(sealed.data(), sealed.size());
}

std::string DecodeStrategyText(std::string_view text) {
    const std::string sealed = Base64Decode(text);
    std::string opened((sealed.size() + 15) / 16 * 16, '\0');
    CRijndael cipher = MakeStrategyCipher();
    // Refused lengths leave `opened` all zero.
    cipher.Decrypt(sealed.data(), sealed.size(), opened.data(), opened.size(), CRijndael::CBC);
    return opened;
}

std::string LoadEncryptedText(const std::string& path) {
    std::string encoded;
    if (!LoadTextFile(path, encoded)) return {};
    std::string text = DecodeStrategyText(encoded);
    // The zeroed padding ends the C string, so this cuts it off; an all-zero result becomes empty.
    text.resize(std::strlen(text.c_str()));
    return text;
}

bool SaveEncryptedText(const std::string& path, std::string_view text) {
    const std::string encoded = EncodeStrategyText(text);
    return plat::ReplaceFile(path, encoded.data(), encoded.size());
}

void WriteDownloadedFile(HTTPRequest* request) {
    if (request->State() != HTTP_SUCCEEDED) return;
    std::string path;
    {
        CS_LOCK_SCOPE(DownloadPathLock());
        // Copied under the lock so that the slow file write below runs without holding up the UI
        // thread.
        path = request->savePath;
    }
    if (!path.empty()) {
        plat::ReplaceFile(path, request->result.get(), static_cast<std::size_t>(request->resultLength));
    }
    CS_LOCK_SCOPE(DownloadPathLock());
    // Emptied only after the write, or IsDownloadWritten could report a file that is still being
    // written.
    request->savePath.clear();
}

bool IsDownloadWritten(const HTTPRequest& request) {
    if (request.State() != HTTP_SUCCEEDED) return false;
    CS_LOCK_SCOPE(DownloadPathLock());
    return request.savePath.empty();
}

std::string SetAsideUnreadableFile(const std::string& path) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[32] = {};
    if (localtime_r(&now, &local) == nullptr || std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local) == 0)
        return std::string();
    const std::string base = path + ".unreadable-" + stamp;
    for (int attempt = 1; attempt < 100; ++attempt) {
        // The first try has no number, the second ends in "-2", the last in "-99".
        const std::string aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        // link() refuses an existing name, so no earlier copy is replaced.
        if (::link(path.c_str(), aside.c_str()) == 0) {
            ::unlink(path.c_str());
            return aside;
        }
        // Only a taken name is worth another try; any other error would meet the next name too.
        if (errno != EEXIST) return std::string();
    }
    return std::string();
}
