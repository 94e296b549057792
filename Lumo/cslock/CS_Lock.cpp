/*
 * Forwards locking to a recursive mutex and ignores the caller's source location.
 */
#include "cslock/CS_Lock.h"

CS_Lock::CS_Lock() : section_(std::make_unique<std::recursive_mutex>()) {}

CS_Lock::~CS_Lock() = default;

void CS_Lock::Lock(const char* /*file*/, int /*line*/) { section_->lock(); }

void CS_Lock::Unlock() { section_->unlock(); }
