// The process-wide clipboard service: edit controls copy, cut and paste text
// through it instead of calling the system themselves. The host creates one
// service at start-up (CreateClipboardService) and keeps it for the life of the
// program; controls find it with GetClipboardService and do nothing without
// one. The service also carries the host's context hook, which edit controls
// call when they want a context menu.
//
// Text crosses the service as UTF-8. UI thread only.
#pragma once

#include <memory>
#include <string>

class ControlBase;

class ClipboardService {
public:
    // Called with the control that asks for a context menu.
    using ContextHook = void (*)(ControlBase* control);

    // The new service becomes the current one (a later service replaces an
    // earlier one).
    ClipboardService();
    // Clears the current service when it is this one.
    virtual ~ClipboardService();
    ClipboardService(const ClipboardService&) = delete;
    ClipboardService& operator=(const ClipboardService&) = delete;

    // The clipboard's text; false (text unchanged) when it holds none.
    virtual bool GetText(std::string& text) = 0;
    // Puts the text on the clipboard; false when that fails.
    virtual bool SetText(const std::string& text) = 0;
    // Pictures through the clipboard: not offered, both answer false.
    virtual bool GetImage(std::string& filePath);
    virtual bool SetImage(const std::string& filePath);

    ContextHook GetContextHook() const { return contextHook_; }
    void SetContextHook(ContextHook hook) { contextHook_ = hook; }

private:
    ContextHook contextHook_ = nullptr;
};

// The current service, or null.
ClipboardService* GetClipboardService();

// A new service on the system clipboard (plat/clipboard.h); the caller owns it.
// It lives in a source of its own, so a program that never creates one links
// no window backend.
std::unique_ptr<ClipboardService> CreateClipboardService();
