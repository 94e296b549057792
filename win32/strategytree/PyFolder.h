// A folder of the strategy tree: child folders and items in order, a folder
// type and whether the tree label counts the items.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "strategytree/PyNode.h"

class StrategyItem;

// Folder types.
enum StrategyFolderType : std::int32_t {
    FOLDER_ROBOT = 0,   // the block menu's root and folders
    FOLDER_CUSTOM = 1,  // the member's folders: the only ones the member may change
    FOLDER_COMMON = 2,  // the common root (never stored), holding a "全部" and a "最愛" folder
    FOLDER_ALL = 3,     // every item
    FOLDER_NEWEST = 4,  // the items never opened
    FOLDER_FAVORITE = 5,
};

class PyFolder : public PyNode {
public:
    explicit PyFolder(std::int32_t folderType) : type(folderType) {}

    bool IsFolder() const override { return true; }

    // Releases every child folder and item.
    void Clear();
    // Takes the folder out of this folder's subtree (depth first, in order) and
    // releases it; false when it is nowhere.
    bool RemoveFolder(const PyFolder* folder);
    // The same for an item: this folder's items first, then each child's
    // subtree in order.
    bool RemoveItem(const PyItem* item);
    // Keeps only the items whose level list names `level`, here and below.
    void FilterByLevel(std::string_view level);

    PyFolder* FindFolderByTreeItem(TreeItemHandle handle);
    // The first direct child folder of the type.
    PyFolder* FindChildByType(std::int32_t folderType) const;
    // This folder's items first, then each child's subtree in order.
    StrategyItem* FindItemById(std::string_view id) const;

    // This folder, then every folder below it, depth first.
    void CollectFolders(std::vector<PyFolder*>& list);
    void CollectItemIds(std::vector<std::string>& list) const;
    // The items of this folder, then those below it; no reference is taken.
    void CollectItems(std::vector<PyItem*>& list) const;
    // For a common root (type 2) only: refills each child folder from `list`
    // with the items its type admits (all, never opened, favourites); false
    // for another type.
    bool RefreshCommon(const std::vector<PyItem*>& list);

    std::vector<RefHolder<PyFolder>> folders;
    std::vector<RefHolder<PyItem>> items;
    std::int32_t type;
    bool showCount = false;
};
