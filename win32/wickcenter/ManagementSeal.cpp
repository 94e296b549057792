/*
 * Turns an operation's parameters into the management service's form fields and opens its replies.
 * The parameters gather in the request's flat `sealFields` list, three texts for each, and are
 * then written as JSON with a checksum, enciphered and Base64-coded. The key depends only on the
 * txid and the key length, so a reply is opened with the txid read back from the request's form.
 * Parameters must therefore be added before sealing, and the request must still exist when its
 * reply is opened.
 */
#include "wickcenter/ManagementSeal.h"

#include <cstring>

#include "crypto/CRijndael.h"
#include "crypto/Digests.h"
#include "encoding/Base64.h"
#include "http/HTTPRequest.h"
#include "json/JsonNode.h"
#include "sysinfo/SystemInfo.h"

namespace {

constexpr std::size_t kChainLength = 16;
constexpr std::size_t kChecksumSuffixLength = 32;

bool KeyLengthAccepted(int keyLength) { return keyLength == 16 || keyLength == 24 || keyLength == 32; }

// The cipher of one txid: key and chaining value from its digest.
struct SealKey {
    // The hex characters themselves are the key bytes, not the values they spell. The digest has
    // 64 of them, so the chaining value is characters 48 to 63, and even a 32-byte key, characters
    // 0 to 31, does not overlap it.
    SealKey(std::string_view txid, int keyLength) : digest(Sha256Hex(txid)) {
        cipher.MakeKey(digest.data(), digest.data() + digest.size() - kChainLength, keyLength, 16);
    }
    std::string digest;
    CRijndael cipher;
};

}  // namespace

void AddSealField(HTTPRequest* request, const std::string& name, const std::string& value, bool inChecksum) {
    request->sealFields.push_back(name);
    request->sealFields.push_back(value);
    request->sealFields.push_back(inChecksum ? "1" : "0");
}

void AddSealField(HTTPRequest* request, const std::string& name, int value, bool inChecksum) {
    AddSealField(request, name, std::to_string(value), inChecksum);
}

void AddDeviceFields(HTTPRequest* request) {
    std::string guid;
    GetMachineGuid(guid);
    AddSealField(request, "deviceType", "W");
    AddSealField(request, "deviceToken", "");
    AddSealField(request, "deviceUUID", guid);
}

bool GetSealField(const HTTPRequest* request, const std::string& name, std::string& value) {
    const std::vector<std::string>& fields = request->sealFields;
    for (std::size_t i = 0; i + 2 < fields.size(); i += 3) {
        if (fields[i] == name) {
            value = fields[i + 1];
            return true;
        }
    }
    return false;
}

std::string ManagementJsonText(std::string_view txid, const std::vector<std::string>& sealFields) {
    const std::string digest = Sha256Hex(txid);
    std::string text = "{";
    std::string checksumSource;
    for (std::size_t i = 0; i + 2 < sealFields.size(); i += 3) {
        text += '"';
        text += sealFields[i];
        text += "\":\"";
        AppendJsonEscaped(text, sealFields[i + 1]);
        // The comma is always right, because "checksum" follows every field; an empty list gives
        // an object with the checksum alone.
        text += "\",";
        // The checksum takes the raw value, not the escaped one, and leaves out the name. Values
        // "1" (in), "2" (out) and "3" (in) give "13" plus the digest part, so the order of the
        // list matters.
        if (sealFields[i + 2] == "1") checksumSource += sealFields[i + 1];
    }
    checksumSource.append(digest, 0, kChecksumSuffixLength);
    text += "\"checksum\":\"" + Md5String(checksumSource.data(), checksumSource.size()) + "\"}";
    return text;
}

bool SealManagementData(std::string_view txid, const std::vector<std::string>& sealFields, int keyLength,
                        std::string& data) {
    data = KeyLengthAccepted(keyLength) ? SealManagementText(txid, ManagementJsonText(txid, sealFields), keyLength)
                                        : std::string();
    return !data.empty();
}

std::string SealManagementText(std::string_view txid, std::string_view text, int keyLength) {
    if (!KeyLengthAccepted(keyLength)) return {};
    SealKey key(txid, keyLength);
    // The extra byte leaves room for the padding, which PKCS#7 adds even to a full block: 15
    // characters need 16 bytes, 16 characters need 32.
    std::vector<std::uint8_t> sealed = PadToBlock(text.size() + 1);
    if (key.cipher.EncryptPadded(text.data(), text.size(), sealed.data(), sealed.size(), CRijndael::CBC) < 0) {
        return {};
    }
    return Base64UrlEncode(sealed.data(), sealed.size());
}

bool SealManagementRequest(HTTPRequest* request, const std::string& txid) {
    std::string data;
    // The key length matches OpenManagementData's default. If sealing fails, neither form field is
    // set.
    if (!SealManagementData(txid, request->sealFields, 16, data)) return false;
    request->SetFormField("txid", txid);
    request->SetFormField("data", data);
    return true;
}

bool OpenManagementData(const HTTPRequest* request, std::string_view sealed, JsonNode& tree, bool enciphered,
                        int keyLength) {
    if (!enciphered) return tree.ParseJsonText(sealed);
    std::string txid;
    if (!request->GetFormField("txid", txid)) return false;
    if (!KeyLengthAccepted(keyLength)) return true;
    const std::string bytes = Base64UrlDecode(sealed);
    std::vector<std::uint8_t> opened = PadToBlock(bytes.size());
    if (opened.empty()) return true;
    SealKey key(txid, keyLength);
    key.cipher.Decrypt(bytes.data(), bytes.size(), opened.data(), opened.size(), CRijndael::CBC);
    const auto* text = reinterpret_cast<const char*>(opened.data());
    // The text ends at the first zero byte, or at the end of the buffer when there is none.
    tree.ParseJsonText(std::string_view(text, strnlen(text, opened.size())));
    return true;
}
