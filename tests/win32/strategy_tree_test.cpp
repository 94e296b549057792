/*
 * Checks the strategy folder tree as plain data, with no window: building folders by type, JSON
 * reading and writing, level filtering, refilling the common folders, removal, lookup, default
 * folders, item ids and trade texts. Trees are put together from reference-counted nodes through
 * the helpers below and then flattened into lists of ids or names, so the order of traversal is
 * part of what is checked. A test's own holders keep nodes alive after they leave a tree, which
 * lets the removal and refill tests read reference counts. No tree is shared between tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BaseFolderTest.h"
#include "strategytree/StrategyFolder.h"
#include "strategytree/StrategyItem.h"

namespace {

// A bad text is reported with EXPECT, not ASSERT: gtest's fatal assertions return without a value,
// so they cannot be used in a function that returns one. The test goes on with whatever the node
// holds.
JsonNode Parse(std::string_view json) {
    JsonNode node;
    EXPECT_TRUE(node.ParseJsonText(json)) << json;
    return node;
}

// Goes through an empty JsonNode, so the text holds just what the node itself writes; tests search
// it directly or feed it back through Parse.
std::string ToJson(const PyNode& node) {
    JsonNode root;
    node.Write(root);
    std::string text;
    root.AppendJson(text);
    return text;
}

// Adopt takes over the reference that comes with new, so the count starts at 1 and the local
// holder is the sole owner. The default level "3" is one that the "A+" filter keeps.
RefHolder<StrategyItem> NewItem(const std::string& id, const std::string& level = "3") {
    auto item = RefHolder<StrategyItem>::Adopt(new StrategyItem());
    item->id = id;
    item->name = "item " + id;
    item->level = level;
    return item;
}

RefHolder<StrategyFolder> NewFolder(std::int32_t type, const std::string& name) {
    auto folder = RefHolder<StrategyFolder>::Adopt(new StrategyFolder(type));
    folder->name = name;
    return folder;
}

// Building a holder from a raw pointer takes a further reference, unlike Adopt. The caller's
// holder therefore stays valid next to the folder's, and the node survives removal from the tree.
void Add(PyFolder& folder, const RefHolder<StrategyItem>& item) { folder.items.emplace_back(item.Get()); }
void Add(PyFolder& folder, const RefHolder<StrategyFolder>& child) { folder.folders.emplace_back(child.Get()); }

// A folder lists its own items before those of its sub-folders, whatever the order in which they
// were added.
std::vector<std::string> ItemIds(const PyFolder& folder) {
    std::vector<std::string> ids;
    folder.CollectItemIds(ids);
    return ids;
}

// The folder itself comes first, then its sub-folders depth first, so a lone folder gives a list
// of one name. The parameter is not const because the collected pointers are mutable.
std::vector<std::string> FolderNames(PyFolder& folder) {
    std::vector<PyFolder*> folders;
    folder.CollectFolders(folders);
    std::vector<std::string> names;
    for (const PyFolder* each : folders) names.push_back(each->name);
    return names;
}

TEST(StrategyTree, FoldersAreBuiltByType) {
    const StrategyFolder common(FOLDER_COMMON);
    EXPECT_EQ(common.name, "常用");
    EXPECT_FALSE(common.showCount);
    ASSERT_EQ(common.folders.size(), 2u);
    EXPECT_EQ(common.folders[0]->type, FOLDER_ALL);
    EXPECT_EQ(common.folders[0]->name, "全部");
    EXPECT_EQ(common.folders[1]->type, FOLDER_FAVORITE);
    EXPECT_EQ(common.folders[1]->name, "最愛");
    // These types start without children and with their count shown, in contrast to the common
    // folder above.
    for (const std::int32_t type : {0, 1, 3, 4, 5}) {
        const StrategyFolder folder(type);
        EXPECT_TRUE(folder.showCount) << type;
        EXPECT_TRUE(folder.folders.empty()) << type;
        EXPECT_TRUE(folder.IsFolder());
    }
    EXPECT_EQ(StrategyFolder(FOLDER_NEWEST).name, "最新");
    EXPECT_FALSE(StrategyItem().IsFolder());
}

// A lone child or item is written as a bare object, not as an array of one, so reading has to
// accept both forms and give the same tree for each.
TEST(StrategyTree, SingleEntriesReadAsObjectOrArrayAndWriteAsObject) {
    for (const char* json :
         {R"({"name":"root","children":{"name":"sub","type":"1"},"items":{"name":"one","id":"7"},"type":"1"})",
          R"({"name":"root","children":[{"name":"sub","type":"1"}],"items":[{"name":"one","id":"7"}],"type":"1"})"}) {
        // Starts as another type on purpose: finding FOLDER_CUSTOM afterwards proves that the text
        // "1" was read and replaced the constructor's value.
        StrategyFolder root(FOLDER_ROBOT);
        root.Read(Parse(json));
        EXPECT_EQ(root.name, "root");
        EXPECT_EQ(root.type, FOLDER_CUSTOM);
        ASSERT_EQ(root.folders.size(), 1u) << json;
        EXPECT_EQ(root.folders[0]->name, "sub");
        ASSERT_EQ(root.items.size(), 1u) << json;
        EXPECT_EQ(ItemIds(root), std::vector<std::string>{"7"});
        const std::string written = ToJson(root);
        // The child's object closes right after its type: its empty lists of folders and items are
        // not written. The item searched for next ends in a comma because more of its fields
        // follow the id.
        EXPECT_NE(written.find(R"("children":{"name":"sub","type":"1"})"), std::string::npos) << written;
        EXPECT_NE(written.find(R"("items":{"name":"one","id":"7",)"), std::string::npos) << written;
    }
}

TEST(StrategyTree, ReadReplacesTheContentAndKeepsDefaultsOfAbsentKeys) {
    StrategyFolder root(FOLDER_CUSTOM);
    // This item must be gone after Read. If Read appended, the ids would be "old" and "a".
    Add(root, NewItem("old"));
    root.Read(Parse(R"({"children":[{"items":{"id":"a"}},{"name":"second"}]})"));
    EXPECT_EQ(root.name, "自訂");  // no "name": kept
    EXPECT_EQ(root.type, FOLDER_CUSTOM);
    EXPECT_EQ(ItemIds(root), std::vector<std::string>{"a"});
    ASSERT_EQ(root.folders.size(), 2u);
    EXPECT_EQ(root.folders[0]->name, "機器人策略");  // a child built as type 0 keeps its default name
    EXPECT_EQ(root.folders[1]->name, "second");
}

TEST(StrategyTree, WritingAndReadingKeepsTheWholeTree) {
    StrategyFolder root(FOLDER_CUSTOM);
    auto first = NewFolder(FOLDER_CUSTOM, "自訂1");
    auto second = NewFolder(FOLDER_CUSTOM, "自訂2");
    auto nested = NewFolder(FOLDER_CUSTOM, "深層");
    Add(root, first);
    Add(root, second);
    Add(*second, nested);
    auto item = NewItem("101", "1,3");
    item->source = "";
    item->description = "描述 \"quoted\" \\ /";
    item->data = "print('多')\nx = 1\r\n";
    // The fields run from seconds to years as in the C tm structure, with months from 0 and years
    // from 1900: this is 2024-02-02 03:04:05, and the next one is 1999-12-31 23:59:59. The second
    // value sits on the upper limits, where a month or year offset applied on one side only would
    // show.
    item->last_read = CalendarTime{5, 4, 3, 2, 1, 124};
    item->last_run = CalendarTime{59, 59, 23, 31, 11, 99};
    item->favorite = true;
    item->trade = TRADE_SHORT;
    item->tag = "tag";
    Add(*first, item);
    Add(*first, NewItem("102"));
    Add(*nested, NewItem("103"));
    Add(root, NewItem("104"));

    // Built with another type, so the type's default name differs from the expected "自訂", which
    // can then only have come from the text.
    StrategyFolder copy(FOLDER_ROBOT);
    copy.Read(Parse(ToJson(root)));
    EXPECT_EQ(FolderNames(copy), (std::vector<std::string>{"自訂", "自訂1", "自訂2", "深層"}));
    // "104" was added last but belongs to the root itself, so it precedes the items of the
    // sub-folders.
    EXPECT_EQ(ItemIds(copy), (std::vector<std::string>{"104", "101", "102", "103"}));
    const StrategyItem* read = copy.FindItemById("101");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->name, "item 101");
    EXPECT_EQ(read->level, "1,3");
    EXPECT_EQ(read->description, item->description);
    EXPECT_EQ(read->data, item->data);
    for (const auto& [got, want] : {std::pair{read->last_read, item->last_read}, {read->last_run, item->last_run}}) {
        EXPECT_EQ(std::tie(got.tm_year, got.tm_mon, got.tm_mday, got.tm_hour, got.tm_min, got.tm_sec),
                  std::tie(want.tm_year, want.tm_mon, want.tm_mday, want.tm_hour, want.tm_min, want.tm_sec));
    }
    EXPECT_TRUE(read->favorite);
    EXPECT_EQ(read->trade, TRADE_SHORT);
    EXPECT_EQ(read->tag, "tag");
    // A new item's zero times are written as such and read back as never opened.
    EXPECT_EQ(copy.FindItemById("102")->last_read.tm_year, 0);
    // (the JSON writer escapes "/")
    EXPECT_NE(ToJson(*NewItem("x")).find(R"("last_read":"1900\/01\/00 00:00:00")"), std::string::npos);
}

// An item stores its levels as numbers in a text, while the filter takes a grade: "A+" stands for
// 3, so "1,3" matches and the literal text "A+" does not. "3x" matches as well, so the entry need
// not be exactly "3".
TEST(StrategyTree, LevelFilterKeepsItemsNamingTheLevel) {
    const struct {
        const char* level;
        bool keptForAPlus;
    } cases[] = {{"1,3", true}, {"3", true}, {"2,3", true}, {"4,3", true},  {"1,2", false},
                 {"", false},   {"A+", false}, {"0", false}, {"1", false}, {"3x", true}};
    StrategyFolder root(FOLDER_ROBOT);
    auto sub = NewFolder(FOLDER_ROBOT, "sub");
    Add(root, sub);
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string id = std::to_string(i);
        // Even cases go into the root and odd ones into the sub-folder, so the filter has to reach
        // both levels. Of the matching cases 0, 1, 2, 3 and 9, the root keeps 0 and 2, and the
        // sub-folder 1, 3 and 9, which gives the order expected below.
        Add(i % 2 == 0 ? static_cast<PyFolder&>(root) : *sub, NewItem(id, cases[i].level));
        EXPECT_EQ(root.FindItemById(id)->HasLevel("A+"), cases[i].keptForAPlus) << cases[i].level;
    }
    // Case 4 is "1,2", matching grades A and B but not "A+". It has to be looked up before the
    // filter runs, since the filter takes it out and the lookup would then give null.
    EXPECT_TRUE(root.FindItemById("4")->HasLevel("A"));
    EXPECT_TRUE(root.FindItemById("4")->HasLevel("B"));
    root.FilterByLevel("A+");
    EXPECT_EQ(ItemIds(root), (std::vector<std::string>{"0", "2", "1", "3", "9"}));
}

TEST(StrategyTree, CommonFoldersAreRefilledFromTheItems) {
    StrategyFolder common(FOLDER_COMMON);
    // The constructor creates just the "全部" and "最愛" folders; the third is added by hand so that
    // its refill can be checked too.
    Add(common, NewFolder(FOLDER_NEWEST, "最新"));
    auto opened = NewItem("opened");
    // A non-zero year marks an item as already opened. The newest folder admits items whose year
    // is still 0, so this one is left out there.
    opened->last_read.tm_year = 124;
    auto favorite = NewItem("favorite");
    favorite->favorite = true;
    auto plain = NewItem("plain");
    std::vector<PyItem*> items{opened.Get(), favorite.Get(), plain.Get()};

    ASSERT_TRUE(common.RefreshCommon(items));
    ASSERT_TRUE(common.RefreshCommon(items));  // refilled, not appended
    EXPECT_EQ(ItemIds(*common.FindChildByType(FOLDER_ALL)), (std::vector<std::string>{"opened", "favorite", "plain"}));
    EXPECT_EQ(ItemIds(*common.FindChildByType(FOLDER_FAVORITE)), std::vector<std::string>{"favorite"});
    EXPECT_EQ(ItemIds(*common.FindChildByType(FOLDER_NEWEST)), (std::vector<std::string>{"favorite", "plain"}));
    // Items are shared: each is held by us and by the folders admitting it.
    EXPECT_EQ(favorite->RefCount(), 4);

    // Only a common folder is refilled; for another type the call does nothing but report false.
    StrategyFolder custom(FOLDER_CUSTOM);
    EXPECT_FALSE(custom.RefreshCommon(items));
}

TEST(StrategyTree, RemovingSearchesTheWholeSubtree) {
    // The tree is root > a, b, d with b > c; "deep" lies in c, two levels down, and "top" directly
    // in the root.
    StrategyFolder root(FOLDER_CUSTOM);
    auto a = NewFolder(FOLDER_CUSTOM, "a");
    auto b = NewFolder(FOLDER_CUSTOM, "b");
    auto c = NewFolder(FOLDER_CUSTOM, "c");
    auto d = NewFolder(FOLDER_CUSTOM, "d");
    Add(root, a);
    Add(root, b);
    Add(root, d);
    Add(*b, c);
    auto deep = NewItem("deep");
    auto top = NewItem("top");
    Add(*c, deep);
    Add(root, top);

    EXPECT_TRUE(root.RemoveItem(deep.Get()));
    EXPECT_EQ(deep->RefCount(), 1);  // only ours is left
    EXPECT_FALSE(root.RemoveItem(deep.Get()));
    EXPECT_TRUE(root.RemoveItem(top.Get()));
    // The test's holder keeps c alive after b lets go of it, so passing the same pointer again
    // below is valid and simply finds nothing.
    EXPECT_TRUE(root.RemoveFolder(c.Get()));
    EXPECT_EQ(c->RefCount(), 1);
    EXPECT_FALSE(root.RemoveFolder(c.Get()));
    // A folder is removed from the list of its parent, and the root has none within its own
    // subtree.
    EXPECT_FALSE(root.RemoveFolder(&root));
    EXPECT_TRUE(root.RemoveFolder(b.Get()));
    EXPECT_EQ(FolderNames(root), (std::vector<std::string>{"自訂", "a", "d"}));
}

TEST(StrategyTree, FindingAndCollecting) {
    StrategyFolder root(FOLDER_ROBOT);
    auto a = NewFolder(FOLDER_CUSTOM, "a");
    auto b = NewFolder(FOLDER_FAVORITE, "b");
    auto c = NewFolder(FOLDER_CUSTOM, "c");
    Add(root, a);
    Add(root, b);
    Add(*a, c);
    // Two separate items share one id, so comparing pointers shows which of them a search reaches
    // first.
    Add(*c, NewItem("same"));
    Add(*b, NewItem("same"));
    c->treeItem = 42;
    EXPECT_EQ(root.FindFolderByTreeItem(42), c.Get());
    EXPECT_EQ(root.FindFolderByTreeItem(0), &root);  // not shown yet: the root matches first
    EXPECT_EQ(root.FindFolderByTreeItem(7), nullptr);
    EXPECT_EQ(root.FindChildByType(FOLDER_CUSTOM), a.Get());
    EXPECT_EQ(root.FindChildByType(FOLDER_COMMON), nullptr);
    // Depth first: the first "same" is the one under a/c.
    EXPECT_EQ(root.FindItemById("same"), c->items[0].Get());
    EXPECT_EQ(root.FindItemById("SAME"), nullptr);
    EXPECT_EQ(root.FindItemById(""), nullptr);
    std::vector<PyItem*> items;
    root.CollectItems(items);
    EXPECT_EQ(items, (std::vector<PyItem*>{c->items[0].Get(), b->items[0].Get()}));
    EXPECT_EQ(FolderNames(root), (std::vector<std::string>{"機器人策略", "a", "c", "b"}));
}

TEST(StrategyTree, DefaultFoldersOnlyForAnEmptyRoot) {
    StrategyFolder root(FOLDER_CUSTOM);
    EnsureDefaultFolders(root);
    EXPECT_EQ(FolderNames(root), (std::vector<std::string>{"自訂", "自訂1", "自訂2", "自訂3"}));
    for (const auto& folder : root.folders) EXPECT_EQ(folder->type, FOLDER_CUSTOM);
    // The root now has folders, so the second call must add nothing; otherwise there would be six.
    EnsureDefaultFolders(root);
    EXPECT_EQ(root.folders.size(), 3u);
}

TEST(StrategyTree, ItemIdsCountUpWithUnsignedWrap) {
    // Ids are decimal texts drawn from one running counter, so two items made in a row differ by
    // exactly 1 even within the same millisecond.
    const StrategyItem first, second;  // the same millisecond is likely
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(std::stoll(second.id) - std::stoll(first.id), 1);

    // The counter is unsigned with 32 bits, steps before it returns, and prints its value as a
    // signed number. From 0x7FFFFFFE it gives 2147483647, then 0x80000000 as -2147483648; from
    // 0xFFFFFFFE it gives -1 and then wraps to 0.
    const struct {
        std::uint32_t start;
        const char* next[2];
    } cases[] = {{5, {"6", "7"}}, {0x7FFFFFFE, {"2147483647", "-2147483648"}}, {0xFFFFFFFE, {"-1", "0"}}};
    for (const auto& c : cases) {
        ItemIdCounter counter(c.start);
        EXPECT_EQ(counter.Next(), c.next[0]);
        EXPECT_EQ(counter.Next(), c.next[1]);
    }
}

TEST(StrategyTree, TradeTexts) {
    StrategyItem item;
    const struct {
        std::u16string text;
        std::int32_t trade;
        std::u16string back;
    } cases[] = {{u"多", TRADE_LONG, u"多"}, {u"空", TRADE_SHORT, u"空"}, {u"", TRADE_NONE, u""}, {u"多空", TRADE_NONE, u""}};
    // One item serves all rows, so the last two also show that an unknown text resets the earlier
    // TRADE_SHORT. "多空" has to match as a whole; it becomes TRADE_NONE, which reads back as an
    // empty text.
    for (const auto& c : cases) {
        item.SetTradeText(c.text);
        EXPECT_EQ(item.trade, c.trade);
        EXPECT_EQ(item.TradeText(), c.back);
    }
}

}  // namespace
