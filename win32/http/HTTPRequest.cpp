/*
 * Collects what a request carries and builds its body when first asked. GetBody and GetContentType
 * call BuildRequestBody until bodyBuilt is set, so fields and parts must be complete before either
 * is used. Fields alone become a URL-encoded form; file parts or the multipart flag give a
 * multipart body. File parts are streamed to a temporary file, or kept in memory when that file
 * cannot be created. A JSON or XML body counts as built at once, and fields and parts are then not
 * encoded.
 */
#include "http/HTTPRequest.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "filesystem/FileSystem.h"
#include "http/UrlText.h"

namespace {

// Two hyphens before the boundary open a part; two more after it end the whole body.
const std::string kOpener = std::string("--") + kMultipartBoundary + "\r\n";
const std::string kCloser = std::string("--") + kMultipartBoundary + "--\r\n";
constexpr std::size_t kCopyBlock = 4096;

std::string PartHeader(const FilePart& part, bool related) {
    // The blank line ends the part's header, and the content follows directly. A related part
    // carries no name, as that form is chosen only for a single file part with an empty name.
    if (related) return "Content-Type: application/octet-stream\r\n\r\n";
    return "Content-Disposition: form-data; name=\"" + part.name + "\"; filename=\"" + part.fileName +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

// A JSON string's content: quotes, backslashes and control bytes escaped so
// that any field value keeps the part valid JSON.
std::string JsonEscaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        // Unsigned, because bytes of UTF-8 text above 0x7F can be negative as plain char and would
        // then pass the `< 0x20` test below.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            escaped += '\\';
            escaped += c;
        } else if (byte < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", byte);
            escaped += code;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

bool WriteAll(FileSystem& files, FileHandle file, const std::string& bytes) {
    // With an item size of 1 the returned count is in bytes, so a smaller count means a short
    // write.
    return files.Write(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

std::mutex& StagingLock() {
    // Created at first use, so the folder can be set or read even while other files' globals are
    // still being initialised.
    static std::mutex lock;
    return lock;
}

std::string& StagingFolder() {
    static std::string folder;
    return folder;
}

// Creates a body file named after NextBodyFileName with a random part, 0600
// and exclusive (an existing name or a link there is never opened).
FileHandle CreateBodyFile(std::string& path) {
    const std::string folder = BodyStagingFolder();
    if (folder.empty()) return nullptr;
    std::string name = NextBodyFileName();
    const std::string suffix = ".body";
    // The X run must stand right before the suffix: "http_post_01.body" becomes
    // "http_post_01-XXXXXX.body".
    name.insert(name.size() - suffix.size(), "-XXXXXX");
    std::string pattern = folder + "/" + name;
    // Overwrites the X characters in `pattern` with the name chosen, so `pattern` is the real path
    // from here on. O_CLOEXEC keeps the descriptor out of programs started later.
    const int fd = ::mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) return nullptr;
    FileHandle file = ::fdopen(fd, "wb");
    // Without a stream the descriptor still belongs to this function, so it is closed and the new
    // empty file deleted.
    if (file == nullptr) {
        ::close(fd);
        ::unlink(pattern.c_str());
        return nullptr;
    }
    path = pattern;
    return file;
}

}  // namespace

void SetBodyStagingFolder(const std::string& folder) {
    std::lock_guard<std::mutex> hold(StagingLock());
    StagingFolder() = folder;
}

std::string BodyStagingFolder() {
    {
        // The inner block limits the lock to reading the shared string; the copy returned is made
        // before the lock is released.
        std::lock_guard<std::mutex> hold(StagingLock());
        if (!StagingFolder().empty()) return StagingFolder();
    }
    std::error_code error;
    const std::filesystem::path system = std::filesystem::temp_directory_path(error);
    return error ? std::string("/tmp") : system.string();
}

std::string NextBodyFileName() {
    static std::atomic<unsigned> counter{0};
    char name[32];
    // fetch_add returns the old count, so the first call gives 1 and the tenth 10 % 10 = 0. Names
    // repeat after ten calls, and it is the random part added by CreateBodyFile that keeps the
    // files apart.
    std::snprintf(name, sizeof name, "http_post_%02u.body", (counter.fetch_add(1) + 1) % 10);
    return name;
}

HTTPRequest::HTTPRequest(std::string url, bool get, bool raw, bool multi)
    : requestUrl(std::move(url)), isGet(get ? 1 : 0), rawResult(raw), multipart(multi) {}

HTTPRequest::~HTTPRequest() = default;

void HTTPRequest::SetFormField(const std::string& name, const std::string& value, bool append) {
    if (!append) {
        // Steps over names only, so a value that equals `name` is not taken for a field. Later
        // fields of the same name keep their values.
        for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
            if (fields[i] == name) {
                fields[i + 1] = value;
                return;
            }
        }
    }
    fields.push_back(name);
    fields.push_back(value);
}

bool HTTPRequest::GetFormField(const std::string& name, std::string& value) const {
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
        if (fields[i] == name) {
            value = fields[i + 1];
            return true;
        }
    }
    return false;
}

bool HTTPRequest::GetFormFieldAt(int index, std::string& name, std::string& value) const {
    // Two entries make one field: index 1 reads entries 2 and 3, and with four entries index 2 is
    // refused.
    if (index < 0 || static_cast<std::size_t>(index) >= fields.size() / 2) return false;
    name = fields[2 * index];
    value = fields[2 * index + 1];
    return true;
}

// Opens the file only to check that it can be read and to note its size; the content is read when
// the body is built, so the file must still be there then. A failed open leaves the parts
// unchanged.
bool HTTPRequest::AddFilePart(const std::string& name, const std::string& path, bool append, FilePart* out) {
    FileSystem& files = *GetFileSystem();
    FileHandle file = files.Open(path, "rb");
    if (file == nullptr) return false;
    files.Seek(file, 0, 2);
    const long size = files.Tell(file);
    files.Close(file);

    FilePart* part = nullptr;
    if (!append) {
        for (FilePart& existing : fileParts) {
            if (existing.name == name) {
                part = &existing;
                break;
            }
        }
    }
    if (part == nullptr) part = &fileParts.emplace_back();
    std::string folder;
    part->name = name;
    part->path = path;
    part->size = static_cast<std::int32_t>(size);
    SplitPath(path, folder, part->fileName);
    // The caller gets a copy, so changing it does not alter the part that is sent.
    if (out != nullptr) *out = *part;
    return true;
}

void HTTPRequest::SetJsonBody(const std::string& text) {
    contentType = "application/json; charset=UTF-8";
    isGet = 0;
    body.clear();
    for (const char c : text) {
        // JSON does not allow raw line breaks inside strings, so in valid JSON this drops nothing
        // but white space between tokens.
        if (c != '\r' && c != '\n') body += c;
    }
    bodyBuilt = true;
}

void HTTPRequest::SetXmlBody(const std::string& text) {
    SetJsonBody(text);
    // Set after the call, because SetJsonBody stores its own content type. The removal of line
    // breaks applies to XML text as well.
    contentType = "text/xml; charset=UTF-8";
}

const std::string& HTTPRequest::GetBody() {
    if (!bodyBuilt) BuildRequestBody();
    return body;
}

const std::string& HTTPRequest::GetContentType() {
    // The type depends on the kind of body chosen, so it is not known until the body has been
    // built.
    if (!bodyBuilt) BuildRequestBody();
    return contentType;
}

bool HTTPRequest::GetImageSize(int& width, int& height) const {
    if (resultKind != HTTP_RESULT_IMAGE) return false;
    width = imageWidth;
    height = imageHeight;
    return true;
}

// The result setters call this first, so a text result does not keep the image size of an earlier
// one. State and status are left alone.
void HTTPRequest::ClearResult() {
    result.reset();
    resultKind = HTTP_RESULT_NONE;
    resultLength = 0;
    imageWidth = imageHeight = imageFormat = 0;
}

void HTTPRequest::BuildRequestBody() {
    body.clear();
    if (fileParts.empty() && !multipart) {
        BuildFormBody();
        return;
    }
    // One file part with an empty name selects multipart/related; a named part, or several parts,
    // gives form-data.
    const bool related = fileParts.size() == 1 && fileParts[0].name.empty();
    AppendFieldParts(related);
    long length = 0;
    if (fileParts.empty()) {
        body += kCloser;
        length = static_cast<long>(body.size());
    } else {
        switch (WritePartsToFile(related, length)) {
            case Staging::Written:
                break;
            case Staging::Unavailable:
                // WritePartsToFile gives up before it touches `body`, so the field parts are still
                // there and the file parts follow them.
                AppendPartsToBody(related);
                length = static_cast<long>(body.size());
                break;
            case Staging::Incomplete:
                // The body still counts as built below, so a later GetBody does not try again.
                bodyIncomplete = true;
                length = 0;
                break;
        }
    }
    if (!headers.empty()) headers += "\r\n";
    // Joined without a trailing line break, as `headers` requires: "A: 1" becomes "A: 1", CR LF,
    // "Content-Length: 42". Running the build twice would add the line twice, which bodyBuilt
    // prevents.
    headers += "Content-Length: " + std::to_string(length);
    contentType = std::string("multipart/") + (related ? "related" : "form-data") + "; boundary=" + kMultipartBoundary;
    isGet = 0;
    bodyBuilt = true;
}

// Leaves isGet alone, as the same text serves as the query of a GET or the body of a POST. Fields
// a=1 and b=2 give "a=1&b=2".
void HTTPRequest::BuildFormBody() {
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
        if (!body.empty()) body += '&';
        body += UrlEncode(fields[i], false) + "=" + UrlEncode(fields[i + 1], false);
    }
    contentType = "application/x-www-form-urlencoded; charset=UTF-8";
    bodyBuilt = true;
}

void HTTPRequest::AppendFieldParts(bool related) {
    // The related form puts all fields into one JSON object with string values, such as
    // {"a":"1","b":"2"}, ahead of the file. Otherwise each field becomes a part of its own.
    if (related && !fields.empty()) {
        body += kOpener + "Content-Type: application/json; charset=UTF-8\r\n\r\n{";
        for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
            if (i > 0) body += ',';
            body += '"' + JsonEscaped(fields[i]) + "\":\"" + JsonEscaped(fields[i + 1]) + '"';
        }
        body += "}\r\n\r\n";
        return;
    }
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
        body += kOpener + "Content-Disposition: form-data; name=\"" + fields[i] + "\"\r\n\r\n" + fields[i + 1] + "\r\n";
    }
}

HTTPRequest::Staging HTTPRequest::WritePartsToFile(bool related, long& length) {
    FileSystem& files = *GetFileSystem();
    // Absolute, so that the transfer finds the file whatever folder is
    // current by then.
    std::string name;
    FileHandle out = CreateBodyFile(name);
    if (out == nullptr) return Staging::Unavailable;
    // Recorded before the first write, so that RemoveBodyFile can delete the file if a write falls
    // short.
    bodyFile = name;
    bool whole = WriteAll(files, out, body);
    // The field parts are in the file now; from here on the file, not `body`, holds what is to be
    // sent.
    body.clear();
    std::vector<char> block(kCopyBlock);
    for (const FilePart& part : fileParts) {
        if (!whole) break;
        FileHandle in = files.Open(part.path, "rb");
        if (in == nullptr) continue;  // a part that cannot be read is left out
        // Written only once the file is open, so a file that is left out leaves no header without
        // content behind.
        whole = WriteAll(files, out, kOpener + PartHeader(part, related));
        std::size_t got;
        // `whole` is tested first, so no more is read once a write has failed. The file passes
        // through one block of 4096 bytes, which keeps memory use independent of its size.
        while (whole && (got = files.Read(block.data(), 1, block.size(), in)) > 0) {
            whole = files.Write(block.data(), 1, got, out) == got;
        }
        whole = whole && WriteAll(files, out, "\r\n");
        files.Close(in);
    }
    whole = whole && WriteAll(files, out, kCloser);
    // Taken before the file is closed, and counted from what was written rather than from the
    // sizes noted by AddFilePart, which may be out of date.
    length = files.Tell(out);
    // Close writes what is still buffered: its failure is a short write too.
    whole = files.Close(out) == 0 && whole;
    if (whole) return Staging::Written;
    RemoveBodyFile();
    return Staging::Incomplete;
}

void HTTPRequest::RemoveBodyFile() {
    if (bodyFile.empty()) return;
    GetFileSystem()->Remove(bodyFile);
    // Forgetting the path makes a second call do nothing.
    bodyFile.clear();
}

void HTTPRequest::AppendPartsToBody(bool related) {
    FileSystem& files = *GetFileSystem();
    std::vector<char> block(kCopyBlock);
    for (FilePart& part : fileParts) {
        FileHandle in = files.Open(part.path, "rb");
        if (in == nullptr) continue;
        std::string content;
        std::size_t got;
        while ((got = files.Read(block.data(), 1, block.size(), in)) > 0) content.append(block.data(), got);
        files.Close(in);
        // Replaces the size noted by AddFilePart with the number of bytes actually read.
        part.size = static_cast<std::int32_t>(content.size());
        body += kOpener + PartHeader(part, related) + content + "\r\n";
    }
    // Added even when no file could be read, so that the multipart body is still properly ended.
    body += kCloser;
}
