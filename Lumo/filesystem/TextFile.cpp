/*
 * Reads whole text files into narrow text and writes them back. A byte order mark at the start
 * picks the decoding, UTF-8 or UTF-16, and without one the bytes are taken as they are. Replacing
 * a file goes through a temporary neighbour that is renamed once it is complete.
 */
#include "filesystem/FileSystem.h"
#include "text/TextConvert.h"

#include <string_view>

namespace {

std::string_view UpToZero(std::string_view bytes) { return bytes.substr(0, bytes.find('\0')); }

// Reads `count` bytes from `offset` on; fewer when the file ends sooner.
std::string ReadBytes(FileSystem* fs, FileHandle file, long offset, long count) {
    std::string bytes;
    if (count <= 0 || fs->Seek(file, offset, 0) != 0) return bytes;
    bytes.resize(static_cast<std::size_t>(count));
    bytes.resize(fs->Read(bytes.data(), 1, bytes.size(), file));
    return bytes;
}

}  // namespace

// On failure `text` is either untouched or empty, depending on how far the reading came. The
// handle stays open, and its position is not restored.
bool ReadTextFile(FileHandle file, std::string& text) {
    FileSystem* fs = GetFileSystem();
    unsigned char head[4] = {0, 0, 0, 0};
    if (fs->Seek(file, 0, 0) != 0) return false;
    const std::size_t headSize = fs->Read(head, 1, sizeof head, file);
    if (fs->Seek(file, 0, 2) != 0) return false;
    const long size = fs->Tell(file);
    if (size < 0) return false;

    if (const auto mark = static_cast<long>(Utf8BomLength(head, headSize)); mark != 0) {
        std::u16string wide;
        // The view points into the temporary string, which lives until the end of this full
        // expression; a view kept in a variable would dangle.
        if (!Utf8ToWide(UpToZero(ReadBytes(fs, file, mark, size - mark)), wide)) return false;
        text = ToNarrow(wide);
        // Empty text counts as success only if nothing follows the mark. A failed read, or a zero
        // as the first byte of the content, therefore gives false.
        return !text.empty() || size == mark;
    }
    if (const auto mark = static_cast<long>(Utf16BomLength(head, headSize)); mark != 0) {
        const std::string bytes = ReadBytes(fs, file, mark, size - mark);
        std::u16string wide;
        if (!Utf16ToWide(bytes.data(), bytes.size(), wide)) return false;
        text = ToNarrow(wide);
        return !text.empty() || size == mark;
    }
    text = UpToZero(ReadBytes(fs, file, 0, size));
    return !text.empty() || size == 0;
}

bool LoadTextFile(const std::string& name, std::string& text) {
    FileSystem* fs = GetFileSystem();
    FileHandle file = fs->Open(name, "rb");
    if (file == nullptr) return false;
    const bool read = ReadTextFile(file, text);
    fs->Close(file);
    return read;
}

bool WriteTextFile(FileHandle file, const std::string& text, bool asUtf8) {
    FileSystem* fs = GetFileSystem();
    std::string bytes;
    if (asUtf8) {
        static constexpr char kMark[] = "\xEF\xBB\xBF";
        // The array also holds a closing zero, so the count is 3 and not its sizeof.
        if (fs->Write(kMark, 1, 3, file) != 3) return false;
        WideToUtf8(ToWide(text), bytes);
    } else {
        bytes = text;
    }
    return bytes.empty() || fs->Write(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

bool ReplaceTextFile(const std::string& name, const std::string& text, bool asUtf8) {
    FileSystem* fs = GetFileSystem();
    const std::string temporary = name + ".tmp";
    FileHandle file = fs->Open(temporary, "wb");
    if (file == nullptr) return false;
    const bool written = WriteTextFile(file, text, asUtf8);
    // Closing is a step of its own, so the handle is released even after a failed write, and a
    // failing close still prevents the rename.
    const bool closed = fs->Close(file) == 0;
    if (written && closed && fs->Rename(temporary, name) == 0) return true;
    fs->Remove(temporary);
    return false;
}
