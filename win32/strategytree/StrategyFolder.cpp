/*
 * Builds strategy folders with their default names and children, and converts whole folder trees
 * to and from JSON nodes. Read and Write call themselves through the child folders, so one call on
 * a root handles everything below it.
 */
#include "strategytree/StrategyFolder.h"

#include <string>

#include "strategytree/StrategyItem.h"
#include "text/NumberText.h"
#include "wickcenter/RecordValues.h"

using record_values::FindMember;

const char* DefaultFolderName(std::int32_t folderType) {
    switch (folderType) {
        case FOLDER_ROBOT: return "機器人策略";
        case FOLDER_CUSTOM: return "自訂";
        case FOLDER_COMMON: return "常用";
        case FOLDER_ALL: return "全部";
        case FOLDER_NEWEST: return "最新";
        case FOLDER_FAVORITE: return "最愛";
        default: return "";
    }
}

StrategyFolder::StrategyFolder(std::int32_t folderType) : PyFolder(folderType) {
    name = DefaultFolderName(folderType);
    if (folderType == FOLDER_COMMON) {
        folders.push_back(RefHolder<PyFolder>::Adopt(new StrategyFolder(FOLDER_ALL)));
        folders.push_back(RefHolder<PyFolder>::Adopt(new StrategyFolder(FOLDER_FAVORITE)));
    } else {
        showCount = true;
    }
}

void StrategyFolder::Read(const JsonNode& node) {
    PyNode::Read(node);
    // Drops the children the constructor or an earlier Read put in, which would otherwise stay
    // beside the ones read now.
    Clear();
    for (const JsonNode& entry : node.children) {
        if (entry.key == "children") {
            // The robot type is provisional: the child's own Read replaces it when its entry has a
            // "type".
            auto folder = RefHolder<PyFolder>::Adopt(new StrategyFolder(FOLDER_ROBOT));
            folder->Read(entry);
            folders.push_back(std::move(folder));
        } else if (entry.key == "items") {
            auto item = RefHolder<PyItem>::Adopt(new StrategyItem());
            item->Read(entry);
            items.push_back(std::move(item));
        }
    }
    if (const JsonNode* found = FindMember(node, "type")) ReadIntFromText(found->value, type);
}

void StrategyFolder::Write(JsonNode& node) const {
    PyNode::Write(node);
    for (const auto& folder : folders) {
        // The reference stays valid because the child's Write adds to entry.children;
        // node.children grows again only in the next round.
        JsonNode& entry = node.children.emplace_back();
        entry.key = "children";
        folder->Write(entry);
    }
    for (const auto& item : items) {
        JsonNode& entry = node.children.emplace_back();
        entry.key = "items";
        item->Write(entry);
    }
    record_values::WriteText(node, "type", std::to_string(type));
}

void EnsureDefaultFolders(PyFolder& customRoot) {
    // A single child folder of any name is enough to leave the root as it is.
    if (!customRoot.folders.empty()) return;
    for (const char* number : {"1", "2", "3"}) {
        auto folder = RefHolder<PyFolder>::Adopt(new StrategyFolder(FOLDER_CUSTOM));
        // The constructor has already set the name to "自訂", so appending "1" gives "自訂1".
        folder->name += number;
        customRoot.folders.push_back(std::move(folder));
    }
}
