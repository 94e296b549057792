/*
 * Keeps the live requests and sees that each ends once. Add lists a request and resets its
 * `finished` flag; whoever then turns that flag from false to true, through ClaimFinish or in
 * CancelAll, settles the final state and wakes the waiters. Finish claims and completes in one
 * call, while a transfer can claim, store its result and then call FinishClaimed. One lock guards
 * the list and the URL map, and the completion function is called without taking it.
 */
#include "http/HTTPConnection.h"

#include <cstdio>
#include <cstring>

#include "http/UrlText.h"

HTTPConnection::~HTTPConnection() { CancelAll(); }

bool HTTPConnection::Add(HTTPRequest* request) {
    // Held over the check and the append, so two threads cannot list the same request twice.
    // IndexOf and ApplyUrlMapping take the lock again, which therefore has to be re-entrant.
    CS_LOCK_SCOPE(lock);
    if (IndexOf(request) >= 0) return false;
    // Flag and state are reset before the request is listed: a Cancel that finds it in the list
    // must see it pending and unclaimed.
    request->finished.store(false, std::memory_order_release);
    request->state.store(HTTP_PENDING, std::memory_order_release);
    ApplyUrlMapping(request->requestUrl);
    requests.emplace_back(request);
    return true;
}

bool HTTPConnection::Cancel(HTTPRequest* request) {
    if (IndexOf(request) < 0) return false;
    if (request->State() == HTTP_PENDING) Finish(request, HTTP_CANCELLED, 0);
    // When a transfer that ended first holds the claim, it is storing its
    // result and its final state is a moment away: wait for it, so the state
    // is final once Cancel returns.
    request->state.wait(HTTP_PENDING, std::memory_order_acquire);
    return true;
}

void HTTPConnection::CancelAll() {
    std::vector<RefHolder<HTTPRequest>> dropped;
    {
        // The list is emptied in one step under the lock and worked through outside it, so a
        // request destroyed by its last release does not run its destructor with the lock held.
        CS_LOCK_SCOPE(lock);
        dropped.swap(requests);
    }
    for (RefHolder<HTTPRequest>& request : dropped) {
        // A transfer still queued or running finds the request finished and
        // stores nothing in it.
        if (!request->finished.exchange(true, std::memory_order_acq_rel)) {
            // The state changes only if it is still pending; a final state already stored is left
            // as it is.
            int pending = HTTP_PENDING;
            request->state.compare_exchange_strong(pending, HTTP_CANCELLED, std::memory_order_acq_rel);
            request->state.notify_all();
        }
        // A Finish running at the same time finds the request gone from the list and skips its own
        // release, so this reference is given back once.
        request->Release();  // the creator's reference
    }
}

void HTTPConnection::SetResultText(HTTPRequest* request, const char* text) {
    request->ClearResult();
    const std::size_t length = std::strlen(text);
    request->resultKind = HTTP_RESULT_TEXT;
    request->resultLength = static_cast<int>(length);
    // The copy includes the terminating NUL, but resultLength does not count it: "ok" gives length
    // 2 in a buffer of 3 bytes.
    request->result = std::make_unique<std::uint8_t[]>(length + 1);
    std::memcpy(request->result.get(), text, length + 1);
}

void HTTPConnection::SetResultImage(HTTPRequest* request, const std::uint8_t* pixels, int width, int height,
                                    int format) {
    request->ClearResult();
    request->resultKind = HTTP_RESULT_IMAGE;
    request->imageWidth = width;
    request->imageHeight = height;
    request->imageFormat = format;
    // Bytes per pixel: a 10 by 5 image takes 150 bytes in format 1 and 200 in format 2. Another
    // format gives length 0, so the size and format are recorded but no pixels are kept.
    const int pixelSize = format == 1 ? 3 : format == 2 ? 4 : 0;
    request->resultLength = width > 0 && height > 0 ? width * height * pixelSize : 0;
    if (request->resultLength >= 1) {
        request->result = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(request->resultLength));
        std::memcpy(request->result.get(), pixels, static_cast<std::size_t>(request->resultLength));
    }
}

void HTTPConnection::SetResultBytes(HTTPRequest* request, const std::uint8_t* data, int length) {
    request->ClearResult();
    request->resultKind = HTTP_RESULT_BYTES;
    request->resultLength = length;
    // The extra byte is zero because make_unique clears the array, so the bytes are followed by a
    // NUL and an empty reply still has a buffer.
    request->result = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(length > 0 ? length : 0) + 1);
    if (length > 0) std::memcpy(request->result.get(), data, static_cast<std::size_t>(length));
}

void HTTPConnection::Finish(HTTPRequest* request, int state, int status) {
    if (ClaimFinish(request)) FinishClaimed(request, state, status);
}

bool HTTPConnection::ClaimFinish(HTTPRequest* request) {
    // The exchange returns the old value, so of several threads arriving together just the one
    // that saw false gets true.
    return !request->finished.exchange(true, std::memory_order_acq_rel);
}

void HTTPConnection::FinishClaimed(HTTPRequest* request, int state, int status) {
    // Keeps the request alive through the completion even when the creator's
    // reference is the last one.
    RefHolder<HTTPRequest> keep(request);
    // The temporary body file is not touched here: the task performing the
    // request owns it and may still be writing it (a cancel from another
    // thread); that task removes it.
    request->status = status;
    StoreFinalState(request, state);
    if (request->onComplete != nullptr) request->onComplete(request);
    // The request stays listed while its completion function runs, so adding it again from there
    // is refused. Unlist returns false when CancelAll has already taken the request and its
    // creator's reference.
    if (Unlist(request)) request->Release();  // the creator's reference
}

// Differs from FinishClaimed in two ways: no completion function runs, and the creator's reference
// is not released, because the caller of the refused Add still owns it.
void HTTPConnection::Withdraw(HTTPRequest* request) {
    if (!ClaimFinish(request)) return;
    RefHolder<HTTPRequest> keep(request);
    request->status = 0;
    StoreFinalState(request, HTTP_FAILED);
    Unlist(request);
}

void HTTPConnection::StoreFinalState(HTTPRequest* request, int state) {
    request->state.store(state, std::memory_order_release);
    request->state.notify_all();  // a Cancel that lost the claim waits for it
}

bool HTTPConnection::Unlist(HTTPRequest* request) {
    // Declared before the lock so that it is destroyed after the lock is released; dropping the
    // list's reference may destroy the request.
    RefHolder<HTTPRequest> removed;
    CS_LOCK_SCOPE(lock);
    const int index = IndexOf(request);
    if (index < 0) return false;
    removed = std::move(requests[static_cast<std::size_t>(index)]);
    requests.erase(requests.begin() + index);
    return true;
}

void HTTPConnection::OnDownloadProgress(HTTPRequest* request, int soFar, int total) {
    if (request->onDownloadProgress != nullptr) request->onDownloadProgress(request, soFar, total);
}

void HTTPConnection::OnUploadProgress(HTTPRequest* request, int soFar, int total) {
    if (request->onUploadProgress != nullptr) request->onUploadProgress(request, soFar, total);
}

// The index holds only while the list stays unchanged, so a caller that uses it, such as Unlist,
// must already hold the lock.
int HTTPConnection::IndexOf(HTTPRequest* request) {
    CS_LOCK_SCOPE(lock);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (requests[i].Get() == request) return static_cast<int>(i);
    }
    return -1;
}

std::size_t HTTPConnection::LiveCount() {
    CS_LOCK_SCOPE(lock);
    return requests.size();
}

void HTTPConnection::SetUrlMapping(const std::string& from, const std::string& to) {
    CS_LOCK_SCOPE(lock);
    for (auto& pair : urlMap) {
        if (pair.first == from) {
            // Replaced in place, because the order of the pairs decides which one ApplyUrlMapping
            // tries first.
            pair.second = to;
            return;
        }
    }
    urlMap.emplace_back(from, to);
}

bool HTTPConnection::ApplyUrlMapping(std::string& text) {
    CS_LOCK_SCOPE(lock);
    for (const auto& [from, to] : urlMap) {
        // An empty `from` is skipped, since find would match it at position 0 and `to` would be
        // put before every URL. The first pair that matches wins and replaces one occurrence: "ab"
        // to "x" turns "ab/ab" into "x/ab".
        const std::size_t at = from.empty() ? std::string::npos : text.find(from);
        if (at != std::string::npos) {
            text.replace(at, from.size(), to);
            return true;
        }
    }
    return false;
}

bool HTTPConnection::IsMappedHost(const std::string& url) {
    const std::string host = UrlHost(url);
    CS_LOCK_SCOPE(lock);
    for (const auto& [from, to] : urlMap) {
        // Both sides are compared, so a URL is recognised before and after its mapping was
        // applied.
        if (host == UrlHost(from) || host == UrlHost(to)) return true;
    }
    return false;
}
