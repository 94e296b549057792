// Whole-file replacement for files the program rewrites (settings, the
// strategy tree, downloaded files): a reader never sees a half-written file,
// and a failed write leaves the old file as it was.
#pragma once

#include <cstddef>
#include <string>

namespace plat {

// Writes the bytes to a new temporary file in the same folder as `path`
// (a unique name, readable and writable by the owner only), flushes it to
// disk and renames it over `path`; the new file keeps the owner-only mode.
// False, with the old file untouched and the temporary file removed, when any
// step fails. "\" in `path` is read as "/".
bool ReplaceFile(const std::string& path, const void* bytes, std::size_t length);

}  // namespace plat
