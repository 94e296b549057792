// Helpers shared by the JSON and XML tests: a one-line-per-node description
// of a tree, and the fixture that works in a fresh temporary folder.
#pragma once

#include "json/JsonNode.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// "key=value<type>" per node, children indented by two spaces per level.
inline void DescribeNode(const JsonNode& node, int depth, std::string& out) {
    out.append(depth * 2, ' ');
    out += node.key + "=" + node.value + "<" + node.type + ">\n";
    for (const JsonNode& child : node.children) DescribeNode(child, depth + 1, out);
}

inline std::string DescribeTree(const JsonNode& node) {
    std::string out;
    DescribeNode(node, 0, out);
    return out;
}

inline std::string DescribeChildren(const JsonNode& node) {
    std::string out;
    for (const JsonNode& child : node.children) DescribeNode(child, 0, out);
    return out;
}

using testsupport::TempFolderTest;
