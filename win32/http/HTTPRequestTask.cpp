#include "http/HTTPRequestTask.h"

#include <limits>
#include <string>
#include <vector>

#include "asynctask/AsyncTaskScheduler.h"
#include "filesystem/FileSystem.h"
#include "http/UrlText.h"
#include "plat/debug.h"
#include "plat/http.h"

namespace {

int ClampToInt(std::int64_t value) {
    return static_cast<int>(std::min<std::int64_t>(value, std::numeric_limits<int>::max()));
}

std::vector<std::string> HeaderLines(const std::string& contentType, const std::string& extra) {
    std::vector<std::string> lines{"Content-Type: " + contentType};
    std::size_t start = 0;
    while (start < extra.size()) {
        std::size_t end = extra.find("\r\n", start);
        if (end == std::string::npos) end = extra.size();
        if (end > start) lines.push_back(extra.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The URL must start with "http://" or "https://" and have a path after the
// host.
bool HasSchemeAndPath(const std::string& url) {
    std::size_t hostStart;
    if (url.rfind("http://", 0) == 0) {
        hostStart = 7;
    } else if (url.rfind("https://", 0) == 0) {
        hostStart = 8;
    } else {
        return false;
    }
    return url.find('/', hostStart) != std::string::npos;
}

bool StartsWithText(const std::string& contentType) { return contentType.rfind("text", 0) == 0; }

// The temporary body file of a multipart request, open for the transfer.
class BodyFile {
public:
    explicit BodyFile(const std::string& name) : files_(*GetFileSystem()) {
        file_ = files_.Open(name, "rb");
        if (file_ == nullptr) return;
        files_.Seek(file_, 0, 2);
        length_ = files_.Tell(file_);
        files_.Seek(file_, 0, 0);
    }
    ~BodyFile() {
        if (file_ != nullptr) files_.Close(file_);
    }
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    long Length() const { return length_; }
    std::size_t Read(std::uint8_t* buffer, std::size_t size) { return files_.Read(buffer, 1, size, file_); }

private:
    FileSystem& files_;
    FileHandle file_ = nullptr;
    long length_ = 0;
};

// Puts the request's query (a GET) or body (a POST) into the transfer; false
// when a body with file parts was not staged whole or its file cannot be read
// back: the request must not go out cut short.
bool SetQueryOrBody(HTTPRequest& performed, plat::HttpTransfer& transfer, std::unique_ptr<BodyFile>& bodyFile) {
    if (performed.bodyIncomplete) return false;
    if (performed.isGet != 0 && performed.fileParts.empty() && !performed.multipart) {
        const std::string& query = performed.GetBody();
        if (!query.empty()) transfer.url += (transfer.url.find('?') == std::string::npos ? "?" : "&") + query;
        return true;
    }
    transfer.post = true;
    if (performed.bodyFile.empty()) {
        const std::string& body = performed.GetBody();
        transfer.body = reinterpret_cast<const std::uint8_t*>(body.data());
        transfer.bodyLength = static_cast<std::int64_t>(body.size());
        return true;
    }
    bodyFile = std::make_unique<BodyFile>(performed.bodyFile);
    if (!bodyFile->IsOpen()) return false;
    transfer.bodyLength = bodyFile->Length();
    transfer.readBody = [file = bodyFile.get()](std::uint8_t* buffer, std::size_t size) {
        return file->Read(buffer, size);
    };
    return true;
}

}  // namespace

HTTPRequestTask::HTTPRequestTask(HTTPConnectionImp* owner, HTTPRequest* performed)
    : connection(owner), request(performed) {
    repeatCount = 1;
    delaySeconds = 0.0f;
    releaseWhenDone = true;
}

HTTPRequestTask::~HTTPRequestTask() {
    if (!request) return;
    // A body the caller built before adding the request, never sent.
    request->RemoveBodyFile();
    if (connection) connection->Finish(request.Get(), HTTP_CANCELLED, 0);
}

bool HTTPRequestTask::ShouldAbort() const {
    if (request->State() != HTTP_PENDING) return true;
    const AsyncTaskScheduler* pool = scheduler.load(std::memory_order_acquire);
    return pool != nullptr && pool->IsStopping();
}

bool HTTPRequestTask::Run() {
    HTTPRequest& performed = *request;
    // Cancelled (or otherwise finished) before its turn: nothing to send.
    if (performed.State() != HTTP_PENDING || performed.finished.load(std::memory_order_acquire)) {
        performed.RemoveBodyFile();
        return true;
    }
    const std::string shownUrl = UrlForLog(performed.requestUrl);

    plat::HttpTransfer transfer;
    transfer.headers = HeaderLines(performed.GetContentType(), performed.headers);
    transfer.userAgent = kHttpUserAgent;
    transfer.shouldAbort = [this] { return ShouldAbort(); };
    plat::HttpReply reply;
    bool sent = false;
    if (HasSchemeAndPath(performed.requestUrl)) {
        transfer.url = performed.requestUrl;
        std::unique_ptr<BodyFile> bodyFile;
        if (!SetQueryOrBody(performed, transfer, bodyFile)) {
            plat::DebugOutput("url=" + shownUrl + " error=the request body was not written whole\n");
        } else {
            transfer.onUpload = [this](std::int64_t soFar, std::int64_t total) {
                connection->OnUploadProgress(request.Get(), ClampToInt(soFar), ClampToInt(total));
            };
            transfer.onDownload = [this](std::int64_t soFar, std::int64_t total) {
                connection->OnDownloadProgress(request.Get(), ClampToInt(soFar), ClampToInt(total));
            };
            sent = plat::PerformHttp(transfer, reply);
            if (!sent) plat::DebugOutput("url=" + shownUrl + " error=" + reply.error + "\n");
        }
    }
    // The body file is this task's alone: it goes here, on this thread, even
    // when the request was cancelled meanwhile.
    performed.RemoveBodyFile();

    // Cancelled meanwhile: the request is finished already; store nothing.
    if (!connection->ClaimFinish(&performed)) return true;
    int state = HTTP_FAILED;
    int status = sent ? reply.status : 0;
    if (sent && status == 200) {
        const int length = ClampToInt(static_cast<std::int64_t>(reply.body.size()));
        if (performed.rawResult || !StartsWithText(reply.contentType)) {
            if (length > 0) connection->SetResultBytes(&performed, reply.body.data(), length);
        } else {
            reply.body.push_back(0);
            connection->SetResultText(&performed, reinterpret_cast<const char*>(reply.body.data()));
        }
        state = HTTP_SUCCEEDED;
    } else if (sent) {
        // The body's size only: a failed reply may echo what was sent.
        plat::DebugOutput("URL: " + shownUrl + "\nStatus Code " + std::to_string(status) + " (" +
                          std::to_string(reply.body.size()) + " bytes)\n");
    }
    if (state != HTTP_SUCCEEDED) plat::DebugOutput("HTTPRequest fail! URL: " + shownUrl + "\n");
    connection->FinishClaimed(&performed, state, status);
    return true;
}
