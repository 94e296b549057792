// The file-system object every file of the toolkit and the program goes
// through, the per-thread stack of saved working folders, the path helpers that
// store file references relative to the working folder, and the text-file
// reader and writer that handle byte-order marks.
//
// File and folder names are narrow UTF-8 text. "\" separators are accepted and
// mean "/".
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Handles are the C runtime's FILE pointers.
using FileHandle = std::FILE*;

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Null when the file cannot be opened. `mode` as for fopen ("rb", "wb", ...).
    virtual FileHandle Open(const std::string& name, const char* mode) = 0;
    virtual long Tell(FileHandle file) = 0;
    // origin: 0 start, 1 current position, 2 end. 0 on success.
    virtual int Seek(FileHandle file, long offset, int origin) = 0;
    virtual std::size_t Read(void* buffer, std::size_t size, std::size_t count, FileHandle file) = 0;
    virtual std::size_t Write(const void* buffer, std::size_t size, std::size_t count, FileHandle file) = 0;
    // The next byte, or EOF.
    virtual int GetChar(FileHandle file) = 0;
    virtual int IsEof(FileHandle file) = 0;
    // 0 on success; non-zero when buffered data could not be written.
    virtual int Close(FileHandle file) = 0;
    // 0 on success, -1 on failure.
    virtual int SetCurrentDirectory(const std::string& folder) = 0;
    // Fills `buffer` (`size` bytes) with the zero-terminated current folder and
    // returns it. When the folder does not fit, the buffer holds "" and the
    // result is null.
    virtual char* GetCurrentDirectory(char* buffer, std::size_t size) = 0;
    // True when each thread has a current folder of its own.
    virtual bool HasPrivateCurrentDirectory() = 0;
    // Replaces `to` by `from` in one step (the old `to` stays whole until then).
    // 0 on success, -1 on failure; a file system without it always fails.
    virtual int Rename(const std::string& from, const std::string& to);
    // Deletes a file. 0 on success, -1 on failure.
    virtual int Remove(const std::string& name);
};

// The process's file system (one static instance over the C runtime).
FileSystem* GetFileSystem();

// Saves the calling thread's current folder; PopCurrentDirectory makes the
// newest saved folder current again (nothing when none is saved). With a
// process-wide current folder the directory lock is held from each push to its
// pop, so only one thread at a time works in a changed folder. Every push must
// be matched by one pop on the same thread.
void PushCurrentDirectory();
void PopCurrentDirectory();

// The current folder with "/" appended unless it is empty or already ends in a
// separator.
std::string GetCurrentDirectoryWithSlash();

// Splits at the last "\" or "/": the folder before it (without the separator)
// and the file after it. No separator: empty folder, the whole path as file.
void SplitPath(const std::string& path, std::string& folder, std::string& file);

// Makes the path's folder current (a failure is ignored) and returns the file
// part. Document loaders call it between PushCurrentDirectory and
// PopCurrentDirectory.
std::string ChangeToFileFolder(const std::string& path);

// The path relative to the current folder with "/" separators, the folder
// part keeping its case; a path without a folder comes back unchanged.
std::string MakeRelativePath(const std::string& path);

// The lower-case path from folder `base` to folder `target`, ending in "/", or
// "" for the same folder.
std::string RelativeFolder(const std::string& target, const std::string& base);

// Reads a whole open file as narrow text: UTF-8 and UTF-16LE files with a
// byte-order mark are converted, others taken as they are (up to a zero byte).
// False when a non-empty file gave no text or its conversion failed (`text` is
// then unchanged).
bool ReadTextFile(FileHandle file, std::string& text);

// ReadTextFile of the named file; false also when it cannot be opened.
bool LoadTextFile(const std::string& name, std::string& text);

// Writes text to an open file: with asUtf8, EF BB BF and then the text coded by
// WideToUtf8 (characters above U+FFFF as two 3-byte surrogates); otherwise the
// bytes as they are. False when not every byte was accepted; callers must also
// check Close, which reports data that could not be flushed.
bool WriteTextFile(FileHandle file, const std::string& text, bool asUtf8);

// Writes a whole file as WriteTextFile does, through a temporary file beside it
// that then replaces the old one: a failed write returns false and leaves the
// old file as it was.
bool ReplaceTextFile(const std::string& name, const std::string& text, bool asUtf8);
