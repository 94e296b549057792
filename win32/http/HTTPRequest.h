// One HTTP request of the program's client: URL, method, extra header lines,
// form fields, a JSON or XML body or file parts, and, once finished, its
// state, status and reply.
//
// The caller fills the request, then hands it (with its creator's reference)
// to the connection; it must not change the request afterwards and reads the
// result only once State() has left 1.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "asynctask/RefCountable.h"

class HTTPRequest;

using HTTPCompletion = void (*)(HTTPRequest* request);
using HTTPProgress = void (*)(HTTPRequest* request, int soFar, int total);

struct FilePart {
    std::string name;      // form field name
    std::string fileName;  // last component of path, sent as "filename"
    std::string path;      // local file to send
    std::int32_t size = 0;
};

// Request states.
enum HTTPRequestState : int {
    HTTP_NOT_ADDED = 0,
    HTTP_PENDING = 1,
    HTTP_SUCCEEDED = 2,
    HTTP_FAILED = 3,
    HTTP_CANCELLED = 5,
};

// Result kinds.
enum HTTPResultKind : int { HTTP_RESULT_NONE = 0, HTTP_RESULT_TEXT = 1, HTTP_RESULT_IMAGE = 2, HTTP_RESULT_BYTES = 3 };

// The boundary of every multipart body.
inline constexpr char kMultipartBoundary[] = "------------0x0x0x0x0x0x0x0x";

class HTTPRequest : public RefCountable {
public:
    explicit HTTPRequest(std::string url, bool isGet = false, bool rawResult = false, bool multipart = false);
    ~HTTPRequest() override;

    // Replaces the value of the first field called `name` unless `append`,
    // else adds the pair.
    void SetFormField(const std::string& name, const std::string& value, bool append = false);
    bool GetFormField(const std::string& name, std::string& value) const;
    bool GetFormFieldAt(int index, std::string& name, std::string& value) const;
    // Adds (or, without `append`, reuses the part called `name`) a file to
    // send; false when the file cannot be opened.
    bool AddFilePart(const std::string& name, const std::string& path, bool append = false, FilePart* part = nullptr);
    // The body text with every CR and LF removed; the request becomes a POST.
    void SetJsonBody(const std::string& text);
    void SetXmlBody(const std::string& text);

    void SetCallback(HTTPCompletion function) { onComplete = function; }
    void SetDownloadProgress(HTTPProgress function) { onDownloadProgress = function; }
    void SetUploadProgress(HTTPProgress function) { onUploadProgress = function; }

    // Both build the body first when it is not built yet.
    const std::string& GetBody();
    const std::string& GetContentType();

    // Deletes the temporary body file, if any. Called by the task that
    // performs the request, before the request is finished.
    void RemoveBodyFile();

    bool GetImageSize(int& width, int& height) const;
    void ClearResult();

    int State() const { return state.load(std::memory_order_acquire); }
    // The reply as text (a text result, or bytes taken as they are).
    std::string_view ResultText() const {
        return result ? std::string_view(reinterpret_cast<const char*>(result.get()), static_cast<std::size_t>(resultLength))
                      : std::string_view();
    }

    std::string headers;  // extra header lines, CR LF between them, none after the last
    std::string savePath;  // for the caller's completion function; never read here
    std::vector<std::string> sealFields;  // (name, value, checksum flag) triples; never sent as such
    std::string requestUrl;
    std::string body;  // encoded body bytes (for a GET, the query text)
    std::string contentType;
    int isGet = 0;
    std::atomic<int> state{HTTP_NOT_ADDED};
    int status = 0;
    int resultKind = HTTP_RESULT_NONE;
    std::unique_ptr<std::uint8_t[]> result;
    int resultLength = 0;  // a text result has a NUL after these bytes
    int imageWidth = 0, imageHeight = 0, imageFormat = 0;
    HTTPCompletion onComplete = nullptr;
    HTTPProgress onDownloadProgress = nullptr;
    HTTPProgress onUploadProgress = nullptr;
    bool rawResult = false;
    bool multipart = false;
    bool bodyBuilt = false;
    std::vector<std::string> fields;  // name, value, name, value, ...
    std::vector<FilePart> fileParts;
    // Absolute path of the temporary file holding a body with file parts.
    // It belongs to the task that performs the request: only that task reads
    // and removes it (RemoveBodyFile), whichever thread ends the request.
    std::string bodyFile;
    // The body with file parts could not be written whole (a full disk): the
    // request fails without being sent.
    bool bodyIncomplete = false;

    // Set by the one Finish that ends the request; cleared when it is added.
    std::atomic<bool> finished{false};

private:
    void BuildRequestBody();
    void BuildFormBody();
    void AppendFieldParts(bool related);
    enum class Staging { Unavailable, Written, Incomplete };
    // The file parts, streamed into a new temporary file (mode 0600, made
    // exclusively, never through a link) in the staging folder after the
    // body built so far. Unavailable when that file cannot be created;
    // Incomplete (and the file gone) when a write fell short.
    Staging WritePartsToFile(bool related, long& length);
    void AppendPartsToBody(bool related);
};

// The name of the next temporary multipart body file: "http_post_01.body"
// to "http_post_09.body", then "http_post_00.body", and round again. The file
// itself carries a random part before ".body" ("http_post_01-a8Xk2q.body").
std::string NextBodyFileName();

// The folder multipart bodies with file parts are staged in: the program's
// private temp folder once set; until then (and when set to "") the
// system's temporary folder.
void SetBodyStagingFolder(const std::string& folder);
std::string BodyStagingFolder();
