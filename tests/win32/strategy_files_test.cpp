/*
 * Tests the encrypted strategy files, the folder tree stored in them and the download of a menu
 * item's code. The format tests check the program's encoder and decoder against results built
 * directly with OpenSSL. The tree tests save and load folders, including files that must be
 * refused. The download tests run real requests against a local server: OpenCode starts a request,
 * the test polls until it finishes, and a later OpenCode reads the code. They share the program's
 * globals for pool, connection and temp folder, which the fixture sets up on request and TearDown
 * takes down.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "BaseFolderTest.h"
#include "OpenSslCipher.h"
#include "TestBytes.h"
#include "asynctask/AsyncTaskScheduler.h"
#include "encoding/Base64.h"
#include "http/HTTPConnectionImp.h"
#include "strategytree/StrategyFiles.h"
#include "strategytree/StrategyFolder.h"
#include "strategytree/StrategyItem.h"
#include "support/LocalServices.h"
#include "support/LoadRule.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The format's pair, as the download server knows it.
constexpr char kKey[] = "ZVHZ4LPIOKIV4CGS71YCIMYKR7JB3DIT";
constexpr char kChain[] = "FUSIG3KRKLUTQ3P7";

// Builds the expected stored form with OpenSSL rather than EncodeStrategyText, so a mistake shared
// by the program's encoder and decoder still shows up.
std::string OpenSslEncode(std::string_view text) {
    const auto sealed = OpenSslAes(EVP_aes_256_cbc(), kKey, kChain, text, true);
    return Base64Encode(sealed->data(), sealed->size());
}

// EVP_Digest reports the real digest length, so only those bytes of the larger buffer are turned
// into hex.
std::string Md5Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    return ToHex(digest, length);
}

// Only tests that call UseDownloadServer get the server, the pool and the global connection; the
// others work with plain files and leave services_ null.
class StrategyFiles : public BaseFolderTest {
protected:
    // Serves as the URL path of the code files, as the key for SetScenario and as the filter for
    // the request log, so all three speak of the same requests.
    static constexpr char kCodePrefix[] = "/upload/Tarnwick/StrategyCode/";

    void TearDown() override {
        // The pool runs only if UseDownloadServer got past its checks, so this also tells whether
        // the globals were set. The pool stops before the globals it works with are cleared.
        // TempFolder is cleared in either case because some tests set it without a pool.
        if (pool_.IsStarted()) {
            pool_.Stop();
            GlobalScheduler = nullptr;
            GlobalHttpConnection->Release();
            GlobalHttpConnection = nullptr;
        }
        TempFolder.clear();
        BaseFolderTest::TearDown();
    }

    // The download server, the program's pool and connection, and a temp
    // folder, for the tests of menu items.
    void UseDownloadServer() {
        // A failed ASSERT here leaves only this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE. The server is shared between tests, and Reset drops the
        // scenario and request log an earlier one left.
        services_ = &LocalServices::Shared();
        ASSERT_TRUE(services_->Running()) << services_->Failure();
        services_->Reset();
        ASSERT_TRUE(pool_.Start(3));
        GlobalScheduler = &pool_;
        GlobalHttpConnection = HTTPConnectionImp::Create();
        fs::create_directory(Path("temp"));
        TempFolder = Path("temp");
    }

    // Needs UseDownloadServer first, since the source URL comes from services_.
    RefHolder<StrategyItem> MenuItem(const std::string& name) {
        auto item = RefHolder<StrategyItem>::Adopt(new StrategyItem());
        item->source = services_->HttpsUrl(kCodePrefix + name);
        return item;
    }
    // Success of the request alone is not enough: the loop goes on until IsDownloaded also holds.
    // A failed request ends the wait with true as well, so callers check the outcome themselves;
    // false means only that 20 seconds ran out. The item must already have a codeRequest.
    static bool WaitUntilFinished(const StrategyItem& item) {
        load_rule::Deadline deadline{20s};
        while (item.codeRequest->State() == HTTP_PENDING ||
               (item.codeRequest->State() == HTTP_SUCCEEDED && !item.IsDownloaded())) {
            if (deadline.Passed()) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    // Counts newlines, one for each logged request under the prefix since the last Reset.
    std::size_t CodeRequests() {
        const std::string log = services_->RequestLog(kCodePrefix);
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
    }
    std::size_t TempFiles() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(Path("temp")), fs::directory_iterator()));
    }

    LocalServices* services_ = nullptr;
    AsyncTaskScheduler pool_;
};

TEST_F(StrategyFiles, TheFormatIsBase64OfAes256CbcWithPadding) {
    // The sizes sit on both sides of a block edge, where padding goes wrong most easily.
    for (const std::size_t size : {0u, 1u, 15u, 16u, 17u, 1000u}) {
        std::string text;
        for (std::size_t i = 0; i < size; ++i) text += static_cast<char>('a' + i % 26);
        const std::string encoded = EncodeStrategyText(text);
        const std::string sealed = Base64Decode(encoded);
        // Padding adds at least one byte, so a full block gains another: 15 bytes give 16, 16 give
        // 32 and 1000 give 1008.
        EXPECT_EQ(sealed.size(), 16 * (size / 16 + 1)) << size;
        EXPECT_EQ(OpenSslAes(EVP_aes_256_cbc(), kKey, kChain, sealed, false), text) << size;
        // The zeroed padding ends the text.
        const std::string opened = DecodeStrategyText(OpenSslEncode(text));
        // DecodeStrategyText keeps the padded length, so the result is compared through c_str(),
        // which stops at the first zero byte.
        EXPECT_EQ(opened.size(), 16 * (size / 16 + 1));
        EXPECT_EQ(std::string(opened.c_str()), text);
    }
}

TEST_F(StrategyFiles, SavedFilesAreOneLineThatLoadsBack) {
    const std::string text = R"({"name":"自訂","type":"1"})";
    ASSERT_TRUE(SaveEncryptedText(Path("ST_Custom.json"), text));
    const std::string stored = Read("ST_Custom.json");
    EXPECT_EQ(stored, OpenSslEncode(text));
    EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos);
    // Unlike DecodeStrategyText, the loaded text comes back at its exact length, without padding.
    EXPECT_EQ(LoadEncryptedText(Path("ST_Custom.json")), text);

    // A file that cannot be created: false, the old one stays.
    Write("ST_Custom.json", "old");
    fs::create_directory(Path("ST_Custom.json.dir"));
    EXPECT_FALSE(SaveEncryptedText(Path("missing/ST_Custom.json"), text));
    EXPECT_FALSE(SaveEncryptedText(Path("ST_Custom.json.dir"), text));  // a folder is not replaced
    EXPECT_EQ(Read("ST_Custom.json"), "old");
}

TEST_F(StrategyFiles, TreeFilesThatDoNotOpenLeaveTheRootAsItWas) {
    // The rows fail at different stages: no file, 20 bytes that are no multiple of 16, bad Base64,
    // then properly encrypted text that is not a usable JSON object. The last row is valid JSON
    // that was never encrypted.
    const struct {
        const char* name;
        std::string stored;  // "" with a null name: no file
    } cases[] = {
        {"missing", ""},
        {"not whole blocks", Base64Encode("twenty bytes of text", 20)},
        {"not Base64", "!!!!"},
        {"not JSON", OpenSslEncode("name = robot")},
        {"a JSON array", OpenSslEncode(R"([{"name":"x"}])")},
        {"an empty object", OpenSslEncode("{}")},
        {"plain JSON", R"({"name":"x","type":"1"})"},
    };
    for (const auto& c : cases) {
        const std::string path = Path("ST_Menu.json");
        // Without this, the row that writes no file would read the file of the row before.
        fs::remove(path);
        if (!c.stored.empty()) Write("ST_Menu.json", c.stored);
        StrategyFolder root(FOLDER_ROBOT);
        // Gives the root three folders, so the checks below would notice a failed Load that
        // cleared or partly filled it.
        EnsureDefaultFolders(root);
        EXPECT_FALSE(root.Load(path)) << c.name;
        EXPECT_EQ(root.folders.size(), 3u) << c.name;
        EXPECT_EQ(root.type, FOLDER_ROBOT) << c.name;
    }
}

TEST_F(StrategyFiles, ATreeSavesAndLoads) {
    StrategyFolder custom(FOLDER_CUSTOM);
    EnsureDefaultFolders(custom);
    auto item = RefHolder<StrategyItem>::Adopt(new StrategyItem());
    item->name = "我的策略";
    item->data = "print(1)\n";
    custom.folders[1]->items.emplace_back(item.Get());
    ASSERT_TRUE(custom.Save(Path("ST_Custom.json")));

    // No default folders are added here, so the three found after Load come from the file.
    StrategyFolder loaded(FOLDER_CUSTOM);
    ASSERT_TRUE(loaded.Load(Path("ST_Custom.json")));
    ASSERT_EQ(loaded.folders.size(), 3u);
    EXPECT_EQ(loaded.folders[1]->name, "自訂2");
    // The test never sets an id, so the lookup shows that the one the item got survives the round
    // trip.
    const StrategyItem* read = loaded.FindItemById(item->id);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->data, "print(1)\n");
}

TEST_F(StrategyFiles, CodeFilesAreNamedByTheSourcesDigest) {
    // The rows fix the rule: query and fragment are cut off, then the last dot of the last path
    // segment counts, if one to eight letters or digits follow it. Case is kept. So "b.tar.gz"
    // gives ".gz", while nine letters, a "-", a "%" or a closing slash give no extension.
    const struct {
        const char* source;
        const char* extension;
    } cases[] = {
        {"https://dl.example.com/upload/Tarnwick/StrategyCode/ma.py", ".py"},
        {"https://dl.example.com/upload/ma", ""},
        {"https://dl.example.com", ""},
        // The only "." is the host's: no extension, so the file stays in the temp folder.
        {"https://downloads.example/upload/x", ""},
        {"https://h/a/b.py?v=1.2#x.y", ".py"},
        {"https://h/a/b.tar.gz", ".gz"},
        {"https://h/a/b.PY3", ".PY3"},
        {"https://h/a/b.abcdefgh", ".abcdefgh"},
        {"https://h/a/b.abcdefghi", ""},
        {"https://h/a/b.p-y", ""},
        {"https://h/a/b.", ""},
        {"https://h/a.d/b", ""},
        {"https://h/a/..%2f..%2fetc", ""},
        {"https://h/a/b.py/", ""},
        {"ma.py", ".py"},
    };
    TempFolder = Path("temp");
    StrategyItem item;
    EXPECT_EQ(item.LocalCodePath(), "");
    for (const auto& c : cases) {
        EXPECT_EQ(CodeFileExtension(c.source), c.extension) << c.source;
        item.source = c.source;
        // The digest covers the whole source with its query, so two URLs that differ only there
        // get separate files. The folder is never created, as LocalCodePath only builds the name.
        EXPECT_EQ(item.LocalCodePath(), Path("temp") + "/" + Md5Hex(c.source) + c.extension) << c.source;
    }
}

TEST_F(StrategyFiles, TheDownloadedHeaderIsTakenOut) {
    const std::string header = "import numpy as np\nimport pandas as pd\nkvtb_to_dic = api.KVTB.kvtb_to_dic";
    // What is removed runs from the first import to the end of the kvtb_to_dic line. Text before
    // it and the newline after it stay, and an end marker that comes before the import does not
    // count.
    const struct {
        std::string code;
        std::string left;
    } cases[] = {
        {"# a\n" + header + "\nx = 1\n", "# a\n\nx = 1\n"},
        {header, ""},
        {"import numpy as np\nx = 1\n", "import numpy as np\nx = 1\n"},  // no end marker: kept whole
        {"kvtb_to_dic = api.KVTB.kvtb_to_dic\nimport numpy as np\n", "kvtb_to_dic = api.KVTB.kvtb_to_dic\nimport numpy as np\n"},
        {header + "\n" + header + "\n", "\n" + header + "\n"},  // only the first header
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string code = c.code;
        RemoveCodeHeader(code);
        EXPECT_EQ(code, c.left) << c.code;
    }
}

TEST_F(StrategyFiles, OwnItemsOpenAtOnce) {
    StrategyItem item;
    item.data = "print(1)";
    EXPECT_TRUE(item.OpenCode());
    EXPECT_EQ(item.data, "print(1)");
    // tm_year counts from 1900, so a value above 100 shows that OpenCode stamped the time.
    EXPECT_GT(item.last_read.tm_year, 100);
    EXPECT_FALSE(item.codeRequest);
}

TEST_F(StrategyFiles, AMenuItemDownloadsOnceAndOpensWithoutItsHeader) {
    ASSERT_NO_FATAL_FAILURE(UseDownloadServer());
    // The delay keeps the first request pending while OpenCode is called again.
    services_->SetScenario(kCodePrefix, "delay=0.3");
    auto item = MenuItem("ma_cross.py");
    EXPECT_FALSE(item->OpenCode());
    EXPECT_FALSE(item->OpenCode());  // still coming: no second request
    ASSERT_TRUE(item->codeRequest);
    ASSERT_TRUE(WaitUntilFinished(*item));
    ASSERT_TRUE(item->IsDownloaded());
    EXPECT_EQ(CodeRequests(), 1u);
    EXPECT_TRUE(fs::exists(item->LocalCodePath()));
    // The code file is readable and writable by its owner alone.
    EXPECT_EQ(fs::status(item->LocalCodePath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    ASSERT_TRUE(item->OpenCode());
    // rfind with position 0 tests for a prefix: the coding line stays, and the code follows where
    // the header was.
    EXPECT_EQ(item->data.rfind("# -*- coding: utf-8 -*-\n\nclose = kvtb.get(", 0), 0u) << item->data;
    EXPECT_EQ(item->data.find("import numpy"), std::string::npos);
    EXPECT_GT(item->last_read.tm_year, 100);
    // Drops the code and the request from the item but leaves the file on disk, which the next
    // open relies on.
    item->DropDownload();
    EXPECT_TRUE(item->data.empty());
    EXPECT_FALSE(item->codeRequest);

    // The code file is there now: the next open reads it without a request.
    EXPECT_TRUE(item->OpenCode());
    EXPECT_EQ(CodeRequests(), 1u);
    EXPECT_EQ(TempFiles(), 1u);
}

TEST_F(StrategyFiles, FailedDownloadsWriteNothingAndStartAgain) {
    ASSERT_NO_FATAL_FAILURE(UseDownloadServer());
    // A body that breaks off after a good start must count as failed, just like an error status.
    for (const char* scenario : {"status=404", "cut_off_at=10"}) {
        services_->Reset();
        services_->SetScenario(kCodePrefix, scenario);
        auto item = MenuItem("breakout.py");
        EXPECT_FALSE(item->OpenCode()) << scenario;
        ASSERT_TRUE(WaitUntilFinished(*item)) << scenario;
        EXPECT_EQ(item->codeRequest->State(), HTTP_FAILED) << scenario;
        EXPECT_FALSE(item->IsDownloaded()) << scenario;
        EXPECT_EQ(TempFiles(), 0u) << scenario;

        services_->Reset();  // the server is well again: the next open starts a new request
        EXPECT_FALSE(item->OpenCode()) << scenario;
        ASSERT_TRUE(WaitUntilFinished(*item)) << scenario;
        EXPECT_TRUE(item->OpenCode()) << scenario;
        // The second Reset emptied the log, so the one request counted is the retry.
        EXPECT_EQ(CodeRequests(), 1u) << scenario;
        // The next scenario uses the same source and so the same path; a file left here would be
        // opened without a request.
        fs::remove(item->LocalCodePath());
    }
}

TEST_F(StrategyFiles, ACodeFileThatCouldNotBeWrittenStartsNoNewDownload) {
    ASSERT_NO_FATAL_FAILURE(UseDownloadServer());
    auto item = MenuItem("ma_cross.py");
    // Set after UseDownloadServer, which points TempFolder at a folder that exists.
    TempFolder = Path("no-such-folder");
    EXPECT_FALSE(item->OpenCode());
    ASSERT_TRUE(WaitUntilFinished(*item));
    EXPECT_TRUE(item->IsDownloaded());  // arrived, but the file could not be made
    // The finished request stays with the item and blocks another one, so repeated opens do not
    // fetch the same code over and over.
    EXPECT_FALSE(item->OpenCode());
    EXPECT_FALSE(item->OpenCode());
    EXPECT_EQ(CodeRequests(), 1u);
}

// Code that will run is taken over https only: a menu item whose source is
// plain http is never fetched.
TEST_F(StrategyFiles, ACodeSourceThatIsNotHttpsIsNeverFetched) {
    ASSERT_NO_FATAL_FAILURE(UseDownloadServer());
    auto item = MenuItem("ma_cross.py");
    // The same file under its plain http URL, so the scheme is what makes OpenCode refuse.
    item->source = services_->HttpUrl(std::string(kCodePrefix) + "ma_cross.py");
    EXPECT_FALSE(item->OpenCode());
    EXPECT_FALSE(item->codeRequest);
    EXPECT_FALSE(item->OpenCode());
    EXPECT_EQ(CodeRequests(), 0u);
    EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(StrategyFiles, TheBlockMenuLoadsAndIsPrunedToItsLevel) {
    ASSERT_NO_FATAL_FAILURE(UseDownloadServer());
    fs::create_directory(Path("save"));
    auto request = RefHolder<HTTPRequest>(new HTTPRequest(services_->HttpsUrl("/upload/Tarnwick/StrategyMenu/ST_Menu.json"), true));
    // The path and callback are set before Add, because the request may complete while this thread
    // carries on. The save folder has to exist by then too.
    request->savePath = Path("save/ST_Menu.json");
    request->SetCallback(WriteDownloadedFile);
    ASSERT_TRUE(GlobalHttpConnection->Add(request.Get()));
    load_rule::Deadline deadline{20s};
    // Waits for the written file rather than the request's success, since Load reads from disk. A
    // failure or the deadline also ends the loop, and the assertion after it tells them apart from
    // success.
    while (!IsDownloadWritten(*request) && request->State() != HTTP_FAILED && !deadline.Passed()) {
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(IsDownloadWritten(*request));

    StrategyFolder menu(FOLDER_ROBOT);
    ASSERT_TRUE(menu.Load(Path("save/ST_Menu.json")));
    std::vector<std::string> ids;
    menu.CollectItemIds(ids);
    EXPECT_EQ(ids, (std::vector<std::string>{"M1001", "M1002", "M2001", "M2002", "M3001"}));
    // Prunes the tree in place: M2001 and M2002 go, and the order of the rest is kept.
    menu.FilterByLevel("A+");
    ids.clear();
    menu.CollectItemIds(ids);
    EXPECT_EQ(ids, (std::vector<std::string>{"M1001", "M1002", "M3001"}));
    // A folder given as a single object with a single item.
    ASSERT_EQ(menu.folders.size(), 2u);
    ASSERT_EQ(menu.folders[1]->folders.size(), 1u);
    EXPECT_EQ(menu.folders[1]->folders[0]->name, "技術指標");
    EXPECT_EQ(menu.FindItemById("M1001")->trade, TRADE_LONG);
}

}  // namespace
