/*
 * Lists a request through the base class and has an HTTPRequestTask perform it, queued on the
 * scheduler or run at once without one.
 */
#include "http/HTTPConnectionImp.h"

#include "asynctask/AsyncTaskScheduler.h"
#include "http/HTTPRequestTask.h"

HTTPConnectionImp* GlobalHttpConnection = nullptr;

HTTPConnectionImp* HTTPConnectionImp::Create() { return new HTTPConnectionImp(); }

HTTPConnectionImp::~HTTPConnectionImp() { CancelAll(); }

bool HTTPConnectionImp::Add(HTTPRequest* request) {
    if (!HTTPConnection::Add(request)) return false;
    auto* task = new HTTPRequestTask(this, request);
    if (GlobalScheduler != nullptr) {
        if (GlobalScheduler->Add(task)) return true;
        Withdraw(request);
        // Only a refused task is released here; one the scheduler accepted is left to it.
        task->Release();
        return false;
    }
    const bool result = task->Run();
    task->Release();
    return result;
}
