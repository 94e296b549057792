// Performs one HTTPRequest over plat::PerformHttp on the thread that runs it
// and ends the request with the connection's Finish.
#pragma once

#include "asynctask/AsyncTask.h"
#include "asynctask/RefCountable.h"
#include "http/HTTPConnectionImp.h"
#include "http/HTTPRequest.h"

class HTTPRequestTask : public AsyncTask {
public:
    // Runs once, at once; the scheduler owns the creator's reference.
    HTTPRequestTask(HTTPConnectionImp* connection, HTTPRequest* request);
    // A request whose transfer never ran ends cancelled.
    ~HTTPRequestTask() override;

    // Performs the transfer; always true (the repeat count of 1 ends it).
    bool Run() override;

    RefHolder<HTTPConnectionImp> connection;
    RefHolder<HTTPRequest> request;

private:
    // The transfer should end early: the request was cancelled or the pool
    // is stopping.
    bool ShouldAbort() const;
};

// The user agent every request sends.
inline constexpr char kHttpUserAgent[] = "Mozilla/4.0 (Compatible; MSIE 6.0;)";
