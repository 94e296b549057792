// The program's connection: every added request is performed by an
// HTTPRequestTask on the thread pool, or at once on the caller's thread when
// there is no pool.
#pragma once

#include "http/HTTPConnection.h"

class HTTPConnectionImp : public HTTPConnection {
public:
    static HTTPConnectionImp* Create();
    ~HTTPConnectionImp() override;

    // False when the request is already live, or when the pool refuses the
    // transfer: the request then ends failed (state 3, status 0) without its
    // completion function, and the caller keeps its reference.
    bool Add(HTTPRequest* request) override;

private:
    HTTPConnectionImp() = default;
};

// The program's one connection; set by the main window while it lives.
extern HTTPConnectionImp* GlobalHttpConnection;
