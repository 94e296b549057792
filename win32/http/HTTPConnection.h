// The list of live requests and what ends them: result setters, Finish,
// cancelling and progress. HTTPConnectionImp adds the dispatch to the pool.
//
// Ownership: Add takes over the creator's reference of a request and Finish
// (or CancelAll) releases it; the live list holds one more reference while
// the request is live. Every request is finished exactly once: the first
// Finish wins and later ones do nothing.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "asynctask/RefCountable.h"
#include "cslock/CS_Lock.h"
#include "http/HTTPRequest.h"

class HTTPConnection : public RefCountable {
public:
    ~HTTPConnection() override;

    // False when the request is already live (the caller keeps its
    // reference). Otherwise state 1, URL mapping applied, appended.
    virtual bool Add(HTTPRequest* request);
    // Finishes a live request that is still pending as cancelled (state 5).
    // False when it is not live. When it returns true the state is final:
    // cancelled, or what a transfer that ended first stores (Cancel waits the
    // moment that transfer needs between claiming the request and storing it).
    virtual bool Cancel(HTTPRequest* request);
    // Drops every live request without running a completion function; those
    // still pending end cancelled.
    virtual void CancelAll();
    virtual void SetResultText(HTTPRequest* request, const char* text);
    virtual void SetResultImage(HTTPRequest* request, const std::uint8_t* pixels, int width, int height, int format);
    virtual void SetResultBytes(HTTPRequest* request, const std::uint8_t* data, int length);
    // Sets status and state, runs the completion function and takes the
    // request out of the live list.
    virtual void Finish(HTTPRequest* request, int state, int status);
    virtual void OnDownloadProgress(HTTPRequest* request, int soFar, int total);
    virtual void OnUploadProgress(HTTPRequest* request, int soFar, int total);

    // Finishing in two steps, for a transfer that stores its result between
    // them: ClaimFinish is true for exactly one caller per Add.
    bool ClaimFinish(HTTPRequest* request);
    void FinishClaimed(HTTPRequest* request, int state, int status);

    int IndexOf(HTTPRequest* request);
    std::size_t LiveCount();

    void SetUrlMapping(const std::string& from, const std::string& to);
    bool ApplyUrlMapping(std::string& text);
    bool IsMappedHost(const std::string& url);

protected:
    // Ends a live request that was never sent as failed (state 3, status 0)
    // without running its completion; the creator keeps its reference.
    void Withdraw(HTTPRequest* request);

    std::vector<RefHolder<HTTPRequest>> requests;
    std::vector<std::pair<std::string, std::string>> urlMap;
    CS_Lock lock;

private:
    // Stores the state that ends a claimed request and wakes a waiting Cancel.
    void StoreFinalState(HTTPRequest* request, int state);
    // Removes the request from the live list; true when it was there.
    bool Unlist(HTTPRequest* request);
};
