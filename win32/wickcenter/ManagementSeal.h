// The management service's sealed form. A request carries two form fields:
// "txid", the operation code, and "data", a JSON object of the operation's
// parameters plus a "checksum", enciphered with AES in CBC mode and written
// as URL-safe Base64 without '='. Key and chaining value come from the
// SHA-256 of the txid (hex): the key is its first key-length characters, the
// chaining value its last 16; the checksum is the MD5 (hex) of the values in
// order followed by the digest's first 32 characters. The reply's
// "response_data" is opened the same way under the request's own txid.
//
// The key is derived from a public text, so the seal hides nothing: what the
// form carries is as safe as the transport (TLS) makes it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class HTTPRequest;
class JsonNode;

// Appends (name, value, "1" or "0") to the request's seal list.
void AddSealField(HTTPRequest* request, const std::string& name, const std::string& value, bool inChecksum = true);
void AddSealField(HTTPRequest* request, const std::string& name, int value, bool inChecksum = true);
// "deviceType" = "W", "deviceToken" = "", "deviceUUID" = the machine GUID.
void AddDeviceFields(HTTPRequest* request);
// The value of the first seal triple called `name`; false when there is none.
bool GetSealField(const HTTPRequest* request, const std::string& name, std::string& value);

// The JSON text that is sealed for a seal list (exposed for tests and the
// benchmark): every value a JSON string, then "checksum".
std::string ManagementJsonText(std::string_view txid, const std::vector<std::string>& sealFields);
// The URL-safe Base64 (no '=') of `text` enciphered under `txid`: the text
// plus one byte, rounded up to whole 16-byte blocks, PKCS#7-padded. Empty for
// a key length other than 16, 24 or 32.
std::string SealManagementText(std::string_view txid, std::string_view text, int keyLength = 16);
// Seals the list under `txid` with a key of keyLength (16, 24 or 32) bytes;
// false when the data text comes out empty.
bool SealManagementData(std::string_view txid, const std::vector<std::string>& sealFields, int keyLength,
                        std::string& data);
// Seals the request's own list and sets the form fields "txid" and "data".
bool SealManagementRequest(HTTPRequest* request, const std::string& txid);
// Opens a sealed text under the request's "txid" form field into `tree` and
// returns true; false without that field. A text that does not open leaves
// the tree without the keys the checks look for. With `enciphered` false the
// text is parsed as plain JSON and the result is whether it parsed.
bool OpenManagementData(const HTTPRequest* request, std::string_view sealed, JsonNode& tree, bool enciphered = true,
                        int keyLength = 16);
