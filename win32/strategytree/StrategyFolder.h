// The folder kind the program builds, with its JSON form:
//   {"name", "children": folder or [folders], "items": item or [items], "type"}
// "children" and "items" are repeated keys of the toolkit's tree: one entry is
// written as a plain object, two or more as an array; both forms are read.
#pragma once

#include <cstdint>

#include "strategytree/PyFolder.h"

class StrategyFolder : public PyFolder {
public:
    // Named after the type ("機器人策略", "自訂", "常用", "全部", "最新",
    // "最愛"). A common root (type 2) gets its "全部" and "最愛" folders;
    // every other type counts its items in the tree label.
    explicit StrategyFolder(std::int32_t folderType);

    // Replaces the whole content: name, child folders, items and type.
    void Read(const JsonNode& node) override;
    void Write(JsonNode& node) const override;
};

// The type's default name (UTF-8); "" for an unknown type.
const char* DefaultFolderName(std::int32_t folderType);

// Gives a custom root without child folders the folders "自訂1", "自訂2" and
// "自訂3".
void EnsureDefaultFolders(PyFolder& customRoot);
