// The strategy tree the main window shows: folders and items, all counted
// (a folder holds one reference of each child folder and item; an item may be
// held by several folders at once). Tree operations run on the UI thread; the
// nodes carry no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "asynctask/RefCountable.h"
#include "json/JsonNode.h"

// Handle of a node's item in the tree view that shows it; 0 while not shown.
using TreeItemHandle = std::uintptr_t;

class PyNode : public RefCountable {
public:
    // Fills this node from a JSON node; absent keys leave fields as they are.
    virtual void Read(const JsonNode& node);
    // Appends this node's keys to a JSON node.
    virtual void Write(JsonNode& node) const;
    virtual bool IsFolder() const = 0;
    // Reads the node from a strategy file; false (node unchanged) when the file
    // is missing, does not decode or does not parse.
    virtual bool Load(const std::string& path);
    // Writes the node to a strategy file; false (old file kept) on failure.
    virtual bool Save(const std::string& path) const;
    // The JSON text Save enciphers into the file.
    std::string JsonText() const;

    std::string name;
    TreeItemHandle treeItem = 0;
};

// The leaf base: no fields of its own; every item the program builds is a
// StrategyItem.
class PyItem : public PyNode {
public:
    bool IsFolder() const override { return false; }
};

// A name of nothing but blanks (spaces, tabs, line breaks, the no-break and
// the ideographic space) is no name: folders and strategies refuse it as they
// refuse an empty one.
bool IsBlankName(std::string_view utf8);

// The most UTF-16 units a name the member types may have: what a dialog's
// name field holds.
constexpr std::size_t kNameChars = 254;
enum class NameCheck { kOk, kBlank, kTooLong };
// A name as the member typed it (in a dialog or in place), as every place
// that takes one checks it: only its first line counts (a name is one line,
// so a pasted line break and what follows it stay out, as the search box
// leaves them out); a blank name, or one longer than kNameChars (which would
// be cut without a word), is refused.
NameCheck CheckTypedName(std::string& name);
