// The strategy file format shared by the member's tree "ST_Custom.json", the
// downloaded block menu "ST_Menu.json" and every downloaded code file: one
// line of standard Base64 text of AES-256-CBC over the UTF-8 text, the last
// block padded with the byte value 16 - length % 16. One built-in key and
// chaining value serve every file, the download server's too, so they are part
// of the format rather than a secret.
#pragma once

#include <string>
#include <string_view>

class HTTPRequest;

// The Base64 text of the enciphered text (16 * (n / 16 + 1) bytes for n).
std::string EncodeStrategyText(std::string_view text);
// The deciphered bytes, rounded up to whole blocks with the padding set to
// zero; all zero when the Base64 text does not decode to whole blocks.
std::string DecodeStrategyText(std::string_view text);

// The text of a strategy file up to the padding; empty when the file cannot
// be opened or does not decode.
std::string LoadEncryptedText(const std::string& path);
// Enciphers the text into the file, replacing an old file only once the new
// one is written whole; false (old file kept) when that fails.
bool SaveEncryptedText(const std::string& path, std::string_view text);

// The completion function of every file download (the block menu and the
// code files), run on a pool worker: when the request succeeded, writes its
// reply bytes to its savePath (through a temporary file in the same folder),
// then empties savePath, also when the file could not be written. A failed
// request keeps its savePath.
void WriteDownloadedFile(HTTPRequest* request);
// True once WriteDownloadedFile has finished with a successful request: state
// 2 and savePath emptied. Safe on the UI thread while the worker runs.
bool IsDownloadWritten(const HTTPRequest& request);

// Renames an existing file that could not be read to "<path>.unreadable-
// YYYYMMDD-HHMMSS" (local time; "-2", "-3"... when taken) in its folder, so
// nothing written later replaces it. The new path, "" when it stays put.
std::string SetAsideUnreadableFile(const std::string& path);
