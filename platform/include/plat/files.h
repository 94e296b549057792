// Whole-file replacement for files the program rewrites (settings, the
// strategy tree, downloaded files): a reader never sees a half-written file,
// and a failed write leaves the old file as it was.
#pragma once

#include <cstddef>
#include <string>

namespace plat {

// Whether ReplaceFile waits until the new file is on disk before it takes
// the name: needed for files kept across a crash, not for a file used at once
// and written anew each time (a script about to run).
enum class FileSync { ToDisk, None };

// Writes the bytes to a new temporary file in the same folder as `path`
// (a unique name, readable and writable by the owner only), flushes it to
// disk (unless `sync` is FileSync::None) and renames it over `path`; the new
// file keeps the owner-only mode. False, with the old file untouched and the
// temporary file removed, when any step fails. "\" in `path` is read as "/".
bool ReplaceFile(const std::string& path, const void* bytes, std::size_t length, FileSync sync = FileSync::ToDisk);

}  // namespace plat
