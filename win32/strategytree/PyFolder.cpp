/*
 * Searches, filters and collects over the strategy tree by recursion through the child folders in
 * order, so a search ends at the first match. Removal goes by address and drops one counted
 * reference, which leaves an item alive while another folder holds it. The folders of a common
 * root are filled differently: RefreshCommon rebuilds them from a flat list by each folder's type.
 */
#include "strategytree/PyFolder.h"

#include <algorithm>

#include "strategytree/StrategyItem.h"

namespace {

// Every item the program builds is a StrategyItem; any other kind has none of
// its fields and matches nothing.
StrategyItem* AsStrategyItem(PyItem* item) { return dynamic_cast<StrategyItem*>(item); }

// Whether a folder of a common root's type takes the item.
bool Admits(std::int32_t folderType, PyItem* item) {
    const StrategyItem* strategy = AsStrategyItem(item);
    switch (folderType) {
        case FOLDER_ALL: return true;
        // A last_read whose tm_year is 0 counts as never opened.
        case FOLDER_NEWEST: return strategy != nullptr && strategy->last_read.tm_year == 0;
        case FOLDER_FAVORITE: return strategy != nullptr && strategy->favorite;
        default: return false;
    }
}

}  // namespace

void PyFolder::Clear() {
    folders.clear();
    items.clear();
}

bool PyFolder::RemoveFolder(const PyFolder* folder) {
    for (auto child = folders.begin(); child != folders.end(); ++child) {
        if (child->Get() == folder) {
            // The erase may drop the last reference, so `folder` may no longer exist afterwards.
            // It also makes the loop's iterator invalid, hence the return at once.
            folders.erase(child);
            return true;
        }
        if ((*child)->RemoveFolder(folder)) return true;
    }
    return false;
}

bool PyFolder::RemoveItem(const PyItem* item) {
    const auto found = std::find_if(items.begin(), items.end(), [item](const auto& held) { return held.Get() == item; });
    if (found != items.end()) {
        // Only the first hold found is dropped; an item that several folders hold stays in the
        // others.
        items.erase(found);
        return true;
    }
    return std::any_of(folders.begin(), folders.end(), [item](const auto& child) { return child->RemoveItem(item); });
}

void PyFolder::FilterByLevel(std::string_view level) {
    // Items that are not a StrategyItem go as well. Folders left empty stay in the tree.
    std::erase_if(items, [level](const RefHolder<PyItem>& item) {
        const StrategyItem* strategy = AsStrategyItem(item.Get());
        return strategy == nullptr || !strategy->HasLevel(level);
    });
    for (const auto& child : folders) child->FilterByLevel(level);
}

PyFolder* PyFolder::FindFolderByTreeItem(TreeItemHandle handle) {
    // A folder not shown has the handle 0, so a search for 0 finds the first such folder, not
    // null.
    if (treeItem == handle) return this;
    for (const auto& child : folders) {
        if (PyFolder* found = child->FindFolderByTreeItem(handle)) return found;
    }
    return nullptr;
}

PyFolder* PyFolder::FindChildByType(std::int32_t folderType) const {
    for (const auto& child : folders) {
        if (child->type == folderType) return child.Get();
    }
    return nullptr;
}

StrategyItem* PyFolder::FindItemById(std::string_view id) const {
    for (const auto& item : items) {
        StrategyItem* strategy = AsStrategyItem(item.Get());
        if (strategy != nullptr && strategy->id == id) return strategy;
    }
    for (const auto& child : folders) {
        if (StrategyItem* found = child->FindItemById(id)) return found;
    }
    return nullptr;
}

void PyFolder::CollectFolders(std::vector<PyFolder*>& list) {
    list.push_back(this);
    for (const auto& child : folders) child->CollectFolders(list);
}

void PyFolder::CollectItemIds(std::vector<std::string>& list) const {
    for (const auto& item : items) {
        // An item held by two folders has its id listed twice.
        if (const StrategyItem* strategy = AsStrategyItem(item.Get())) list.push_back(strategy->id);
    }
    for (const auto& child : folders) child->CollectItemIds(list);
}

void PyFolder::CollectItems(std::vector<PyItem*>& list) const {
    for (const auto& item : items) list.push_back(item.Get());
    for (const auto& child : folders) child->CollectItems(list);
}

bool PyFolder::RefreshCommon(const std::vector<PyItem*>& list) {
    if (type != FOLDER_COMMON) return false;
    for (const auto& child : folders) {
        // This drops references before the list is read, and the list holds plain pointers, so the
        // caller must make sure that something else holds the items too.
        child->items.clear();
        for (PyItem* item : list) {
            RefHolder<PyItem> held(item);
            // A null entry is dropped before Admits sees it. A favourite never opened goes into
            // the all, the newest and the favourite folder alike.
            if (held && Admits(child->type, item)) child->items.push_back(std::move(held));
        }
    }
    return true;
}
