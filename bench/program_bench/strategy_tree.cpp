// Loading the member's strategy tree: a 2,000-item enciphered "ST_Custom.json"
// (20 folders of 100 items, each with a few hundred bytes of Python code).
// Ours is StrategyFolder::Load (file read, Base64, our AES-256-CBC, JsonNode
// parse, node Read); the peer reads the same file, decodes it with OpenSSL's
// EVP Base64 and AES-256-CBC and parses it with nlohmann-json into plain
// structs, times included.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_scratch.h"
#include "strategytree/StrategyFiles.h"
#include "strategytree/StrategyFolder.h"
#include "strategytree/StrategyItem.h"

namespace {

// TreeFile writes this many folders and items, and both benchmarks compare their count with the
// product, 20 * 100 = 2000.
constexpr int kFolders = 20;
constexpr int kItemsPerFolder = 100;
// AES-256 takes 32 bytes of key and CBC a 16-byte initial vector, which are the lengths of these
// two texts without their terminating zero. The peer opens a file written by StrategyFolder::Save,
// so both values must equal those that Save uses.
constexpr char kKey[] = "ZVHZ4LPIOKIV4CGS71YCIMYKR7JB3DIT";
constexpr char kChain[] = "FUSIG3KRKLUTQ3P7";

// Varies the code by item so that the texts are not all alike. The fast window runs from 5 to 24
// and the slow one from 40 to 69; item 25 gets 10 and 65.
std::string ItemCode(int number) {
    std::string code = "# 策略 " + std::to_string(number) + "：均線與成交量\n";
    code += "close = kvtb.get('日_K', 'adj_Close')\n";
    code += "volume = kvtb.get('日_K', '成交量_張')\n";
    code += "fast = close.rolling(" + std::to_string(5 + number % 20) + ").mean()\n";
    code += "slow = close.rolling(" + std::to_string(40 + number % 30) + ").mean()\n";
    code += "entry = (fast > slow) & (volume > volume.rolling(20).mean() * 1.5)\n";
    code += "exit = close < slow\n";
    code += "print(\"entries\", int(entry.sum().sum()), \"exits\", int(exit.sum().sum()))\n";
    return code;
}

// The tree file, written once per run into the run's temporary folder.
const std::string& TreeFile() {
    // The lambda runs on the first call only, and both benchmarks call TreeFile before their
    // loops, so building and saving the tree is not timed.
    static const std::string path = [] {
        StrategyFolder root(FOLDER_CUSTOM);
        int number = 0;
        for (int f = 0; f < kFolders; ++f) {
            auto folder = RefHolder<PyFolder>::Adopt(new StrategyFolder(FOLDER_CUSTOM));
            folder->name = "自訂" + std::to_string(f + 1);
            for (int i = 0; i < kItemsPerFolder; ++i, ++number) {
                auto item = RefHolder<PyItem>::Adopt(new StrategyItem());
                // The holder is typed for the base class, so the cast is needed to reach the
                // strategy's own fields. It is valid because the object was created as a
                // StrategyItem just above.
                auto* strategy = static_cast<StrategyItem*>(item.Get());
                strategy->name = "我的策略 " + std::to_string(number);
                strategy->description = "二十日均線向上且成交量放大時買進，跌破季線時出場";
                strategy->data = ItemCode(number);
                strategy->level = "1,2,3";
                // The 1 + number % 28 term stays between 1 and 28, days that every month has.
                strategy->last_read = CalendarTime{number % 60, number % 60, number % 24, 1 + number % 28, number % 12, 124};
                strategy->last_run = strategy->last_read;
                strategy->favorite = number % 7 == 0;
                strategy->trade = number % 2 == 0 ? TRADE_LONG : TRADE_SHORT;
                strategy->tag = "tag" + std::to_string(number % 5);
                // The item is moved away here, so its fields have to be filled in before this
                // point.
                folder->items.push_back(std::move(item));
            }
            root.folders.push_back(std::move(folder));
        }
        const std::string file = bench::ScratchFolder() + "/ST_Custom.json";
        if (!root.Save(file)) std::fprintf(stderr, "cannot write %s\n", file.c_str());
        return file;
    }();
    return path;
}

// ---- the peer

struct PlainItem {
    std::string name, id, source, description, data, level, tag;
    std::tm lastRead{}, lastRun{};
    bool favorite = false;
    int trade = 0;
};
// The folder contains a vector of its own type, which std::vector allows for an incomplete type
// since C++17.
struct PlainFolder {
    std::string name;
    std::vector<PlainFolder> children;
    std::vector<PlainItem> items;
    int type = 0;
};

std::string ReadFile(const std::string& path) {
    // Binary mode keeps line ends untouched on every platform. A file that cannot be opened gives
    // an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// EVP Base64, then AES-256-CBC with PKCS#7 padding; "" when either fails.
std::string OpenSslOpen(const std::string& encoded) {
    // Each 4 Base64 characters decode to 3 bytes, so this is the most that EVP_DecodeBlock can
    // write.
    std::string sealed(encoded.size() / 4 * 3, '\0');
    const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(sealed.data()),
                                        reinterpret_cast<const unsigned char*>(encoded.data()),
                                        static_cast<int>(encoded.size()));
    if (decoded < 0) return {};
    std::size_t length = static_cast<std::size_t>(decoded);
    // EVP_DecodeBlock counts the bytes of the '=' padding too.
    for (std::size_t i = encoded.size(); i > 0 && encoded[i - 1] == '='; --i) --length;
    // EVP_DecryptUpdate may need up to one block of room beyond its input length, hence the extra
    // 16 bytes.
    std::string text(length + 16, '\0');
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0, last = 0;
    auto* out = reinterpret_cast<unsigned char*>(text.data());
    // The && chain fixes the order: written is set by the update before the final call uses it as
    // an offset, and a failed step stops the rest. The final call also checks and removes the
    // padding.
    const bool ok = EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(kKey),
                                       reinterpret_cast<const unsigned char*>(kChain)) == 1 &&
                    EVP_DecryptUpdate(context, out, &written, reinterpret_cast<const unsigned char*>(sealed.data()),
                                      static_cast<int>(length)) == 1 &&
                    EVP_DecryptFinal_ex(context, out + written, &last) == 1;
    // Freed before the result is tested, so the failure path releases it too.
    EVP_CIPHER_CTX_free(context);
    if (!ok) return {};
    // Cuts off the padding and the spare room, leaving only the plain text for the JSON parser.
    text.resize(static_cast<std::size_t>(written + last));
    return text;
}

// Reads year/month/day hour:minute:second and shifts to the std::tm base: "2024/3/5 9:07:30" gives
// tm_year 124 and tm_mon 2. Numbers missing from the text count as 0 before the shift.
std::tm ParseTime(const std::string& text) {
    std::tm time{};
    std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d", &time.tm_year, &time.tm_mon, &time.tm_mday, &time.tm_hour,
                &time.tm_min, &time.tm_sec);
    time.tm_year -= 1900;
    time.tm_mon -= 1;
    return time;
}

// Calls visit for each element of an array, or once for a value that is not an array, so a lone
// entry and a list are handled alike. A missing key means no calls.
template <class Visit>
void ForEntries(const nlohmann::json& node, const char* key, Visit visit) {
    const auto found = node.find(key);
    if (found == node.end()) return;
    if (found->is_array()) {
        for (const auto& entry : *found) visit(entry);
    } else {
        visit(*found);
    }
}

// The flag and the number are stored as JSON strings, so they are read as text and converted:
// favorite is true only for "1". value() supplies the default for an absent key but throws if the
// stored type is not a string.
PlainItem ToItem(const nlohmann::json& json) {
    PlainItem item;
    item.name = json.value("name", "");
    item.id = json.value("id", "");
    item.source = json.value("source", "");
    item.description = json.value("description", "");
    item.data = json.value("data", "");
    item.level = json.value("level", "");
    item.lastRead = ParseTime(json.value("last_read", ""));
    item.lastRun = ParseTime(json.value("last_run", ""));
    item.favorite = json.value("favorite", "0") == "1";
    item.trade = std::atoi(json.value("trade", "0").c_str());
    item.tag = json.value("tag", "");
    return item;
}

PlainFolder ToFolder(const nlohmann::json& json) {
    PlainFolder folder;
    folder.name = json.value("name", "");
    // Calls itself for every subfolder, so the depth of the tree is not fixed.
    ForEntries(json, "children", [&](const nlohmann::json& entry) { folder.children.push_back(ToFolder(entry)); });
    ForEntries(json, "items", [&](const nlohmann::json& entry) { folder.items.push_back(ToItem(entry)); });
    folder.type = std::atoi(json.value("type", "0").c_str());
    return folder;
}

// Adds a folder's own items to those of all folders below it; for the test tree the root
// contributes 0 and each of its 20 children 100.
std::size_t CountItems(const PlainFolder& folder) {
    std::size_t count = folder.items.size();
    for (const PlainFolder& child : folder.children) count += CountItems(child);
    return count;
}

void BM_StrategyTreeLoad_Ours(benchmark::State& state) {
    const std::string& path = TreeFile();
    std::size_t items = 0;
    for (auto _ : state) {
        // A new root for each pass makes every load start from an empty tree, and its destruction
        // is timed as well.
        StrategyFolder root(FOLDER_CUSTOM);
        if (!root.Load(path)) state.SkipWithError("load failed");
        std::vector<PyItem*> all;
        // Walks the whole tree, as CountItems does for the peer. The collected pointers are used
        // only for their number and do not outlive root.
        root.CollectItems(all);
        items = all.size();
        benchmark::DoNotOptimize(items);
    }
    if (items != kFolders * kItemsPerFolder) state.SkipWithError("tree read wrongly");
    // Counts the size of the enciphered file, not of the decoded JSON; the peer uses the same
    // figure, so the two rates can be compared.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(path)));
}

void BM_StrategyTreeLoad_OpenSSLNlohmann(benchmark::State& state) {
    const std::string& path = TreeFile();
    std::size_t items = 0;
    for (auto _ : state) {
        // Reading and deciphering are inside the loop because StrategyFolder::Load does both as
        // well.
        const std::string text = OpenSslOpen(ReadFile(path));
        const PlainFolder root = ToFolder(nlohmann::json::parse(text));
        items = CountItems(root);
        benchmark::DoNotOptimize(items);
    }
    if (items != kFolders * kItemsPerFolder) state.SkipWithError("tree read wrongly");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(path)));
}

}  // namespace

BENCHMARK(BM_StrategyTreeLoad_Ours)->Name("BM_StrategyTreeLoad/Ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrategyTreeLoad_OpenSSLNlohmann)->Name("BM_StrategyTreeLoad/OpenSSLNlohmann")->Unit(benchmark::kMillisecond);
