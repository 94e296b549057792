// Helpers shared by the JSON and XML tests: a one-line-per-node description
// of a tree, and a fixture that works in a fresh temporary folder.
#pragma once

#include "json/JsonNode.h"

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

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumo-doc-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    // Writes `bytes` to a file of the folder and returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(Path(name), std::ios::binary) << bytes;
        return Path(name);
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path folder_;
};
