/*
 * Keeps the current service in one atomic pointer that construction sets and destruction clears,
 * and supplies the refusing picture defaults.
 */
#include "clipboard/ClipboardService.h"

#include <atomic>

namespace {

std::atomic<ClipboardService*> currentService{nullptr};

}  // namespace

ClipboardService::ClipboardService() { currentService.store(this); }

ClipboardService::~ClipboardService() {
    ClipboardService* self = this;
    // The exchange takes effect only while the pointer still holds this service, so destroying a
    // replaced one leaves its successor current.
    currentService.compare_exchange_strong(self, nullptr);
}

bool ClipboardService::GetImage(std::string&) { return false; }

bool ClipboardService::SetImage(const std::string&) { return false; }

ClipboardService* GetClipboardService() { return currentService.load(); }
