#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "BaseFolderTest.h"
#include "OpenSslCipher.h"
#include "encoding/Base64.h"
#include "plat/keyring.h"
#include "support/ScopedSetting.h"
#include "wickcenter/SettingsCipher.h"
#include "wickcenter/WickCenter.h"

namespace {

namespace fs = std::filesystem;

constexpr char kDefaultKey[] = "TarnwickPwdKey16";

using testsupport::ScopedSetting;

class ScopedSettingsKey : public ScopedSetting {
public:
    explicit ScopedSettingsKey(const char* value) : ScopedSetting("TARNWICK_SETTINGS_KEY", value) {}
};

// The file road: no session bus, so no keyring; the per-install key lives in
// the test folder's "config".
class Settings : public BaseFolderTest {
protected:
    void SetUp() override {
        BaseFolderTest::SetUp();
        settings_.emplace_back("TARNWICK_SETTINGS_KEY", nullptr);
        settings_.emplace_back("XDG_CONFIG_HOME", Path("config").c_str());
        if (!KeepsSessionBus()) settings_.emplace_back("DBUS_SESSION_BUS_ADDRESS", nullptr);
    }
    void TearDown() override {
        settings_.clear();
        BaseFolderTest::TearDown();
    }
    virtual bool KeepsSessionBus() const { return false; }

    std::string KeyFile() const { return Path("config/tarnwick/settings.key"); }
    // The per-install key, as the 16 bytes OpenSSL takes.
    std::string InstallKey() const {
        const std::optional<SettingsKey> key = CurrentSettingsKey(false);
        return key ? std::string(key->begin(), key->end()) : std::string();
    }
    std::string OpenStored(const std::string& key) const {
        const auto plain = OpenSslAes(EVP_aes_128_ecb(), key, "", Base64Decode(Member(ReadBack(), "Password")), false);
        return plain.value_or("<does not open>");
    }
    // A settings file whose password was stored under the former built-in key.
    void WriteFormerFile(const std::string& password) const {
        const auto bytes = OpenSslAes(EVP_aes_128_ecb(), kDefaultKey, "", password, true);
        Write("tarnwick.xml", "<?xml version='1.0'?>\r\n<data>\r\n<Account>member01</Account>\r\n"
                              "<KeepPwd>1</KeepPwd>\r\n<Password>" + Base64Encode(bytes->data(), bytes->size()) +
                                  "</Password>\r\n</data>\r\n");
    }

    // The file's root element, read back with the toolkit's XML reader.
    JsonNode ReadBack(const std::string& name = "tarnwick.xml") const {
        JsonNode root;
        EXPECT_TRUE(root.LoadXml(Path(name)));
        return root;
    }
    static std::vector<std::string> Keys(const JsonNode& root) {
        std::vector<std::string> keys;
        for (const JsonNode& child : root.children) keys.push_back(child.key);
        return keys;
    }
    static std::string Member(const JsonNode& root, std::string_view key) {
        for (const JsonNode& child : root.children) {
            if (child.key == key) return child.value;
        }
        return "<absent>";
    }
    static void AddGroup(WickCenter& center, const std::string& name, const std::string& codes) {
        auto group = RefHolder<WickCenter::StockGroup>::Adopt(new WickCenter::StockGroup());
        group->name = name;
        SplitString(group->stockList, codes, ' ');
        center.stockGroups.Append(group.Get());
    }
    // A center whose settings path is the folder's "tarnwick.xml".
    static void Saving(WickCenter& center, const std::string& path) { center.settingsPath = path; }
    // Saves `center` to "tarnwick.xml" with `password` remembered.
    bool SaveKeptPassword(WickCenter& center, const std::string& password) const {
        Saving(center, Path("tarnwick.xml"));
        center.password.Set(password);
        center.keepPwd = true;
        return center.SaveSettings();
    }

    std::list<ScopedSetting> settings_;  // never moved: each restores its variable once
};

TEST_F(Settings, PasswordsComeBackOnlyWhileKept) {
    struct Case {
        std::string password;
        bool keepPwd;
        std::size_t sealedBytes;  // 0: no "Password" element
    } cases[] = {
        {"", true, 0},
        {"abc", true, 16},
        {"0123456789abcdef", true, 32},  // a whole block of padding is added
        {"密碼ü-パスword", true, 32},    // 19 UTF-8 bytes
        {"secret", false, 0},
    };
    for (const Case& c : cases) {
        {
            WickCenter center(nullptr);
            Saving(center, Path("tarnwick.xml"));
            center.account.Set("member01");
            center.password.Set(c.password);
            center.keepId = true;
            center.keepPwd = c.keepPwd;
            ASSERT_TRUE(center.SaveSettings()) << c.password;
        }
        const JsonNode root = ReadBack();
        const std::string stored = Member(root, "Password");
        if (c.sealedBytes == 0) {
            EXPECT_EQ(stored, "<absent>") << c.password;
        } else {
            const std::string sealed = Base64Decode(stored);
            EXPECT_EQ(sealed.size(), c.sealedBytes) << c.password;
            // The stored form is AES-128-ECB with PKCS#7 padding under the per-install key.
            EXPECT_EQ(OpenSslAes(EVP_aes_128_ecb(), InstallKey(), "", sealed, false), c.password);
        }

        WickCenter loaded(nullptr);
        ASSERT_TRUE(loaded.LoadSettings(Path("tarnwick.xml")));
        EXPECT_EQ(loaded.account.Get(), "member01");
        EXPECT_TRUE(loaded.keepId);
        EXPECT_EQ(loaded.keepPwd, c.keepPwd);
        EXPECT_EQ(loaded.password.Get(), c.keepPwd ? c.password : "") << c.password;
    }
}

TEST_F(Settings, TheFileHoldsItsElementsInOrder) {
    WickCenter center(nullptr);
    ASSERT_TRUE(SaveKeptPassword(center, "pw"));
    // Nothing saved: no list elements, and the empty account is still written.
    EXPECT_EQ(Keys(ReadBack()), (std::vector<std::string>{"Account", "KeepId", "KeepPwd", "Password"}));
    EXPECT_EQ(Read("tarnwick.xml").rfind("<?xml version='1.0'?>\r\n<data>", 0), 0u);

    center.myAssemblies.Append(RefHolder<WickCenter::StrategyBlockAssembly>::Adopt(
                                   new WickCenter::StrategyBlockAssembly()).Get());
    AddGroup(center, "半導體", "2330 2303");
    AddGroup(center, "金融", "2881");
    ASSERT_TRUE(center.SaveSettings());
    EXPECT_EQ(Keys(ReadBack()), (std::vector<std::string>{"Account", "KeepId", "KeepPwd", "Password", "MyAssemblyList",
                                                          "StockGroupList", "StockGroupList"}));
}

TEST_F(Settings, ListsAreReadFromWhateverTheRootIsCalled) {
    Write("tarnwick.xml",
          "<?xml version='1.0'?>\r\n<settings>\r\n<Account>m2</Account>\r\n<KeepId>yes</KeepId>\r\n"
          "<StockGroupList>\r\n<id>7</id>\r\n<name>ETF</name>\r\n<stockList>0050 0056</stockList>\r\n"
          "<checked>1</checked>\r\n</StockGroupList>\r\n</settings>\r\n");
    WickCenter center(nullptr);
    center.keepId = true;
    center.myAssemblies.Append(RefHolder<WickCenter::StrategyBlockAssembly>::Adopt(
                                   new WickCenter::StrategyBlockAssembly()).Get());
    ASSERT_TRUE(center.LoadSettings(Path("tarnwick.xml")));
    EXPECT_EQ(center.account.Get(), "m2");
    EXPECT_FALSE(center.keepId);  // a flag text without a number reads as false
    EXPECT_EQ(center.myAssemblies.Size(), 0u);  // no element: the list ends empty
    ASSERT_EQ(center.stockGroups.Size(), 1u);
    const auto group = center.stockGroups.At(0);
    EXPECT_EQ(group->name, "ETF");
    EXPECT_EQ(group->stockList.items, (std::vector<std::string>{"0050", "0056"}));
    EXPECT_TRUE(group->checked);
}

TEST_F(Settings, AMissingFileChangesNothing) {
    WickCenter center(nullptr);
    center.account.Set("kept");
    AddGroup(center, "g", "2330");
    EXPECT_FALSE(center.LoadSettings(Path("missing.xml")));
    EXPECT_EQ(center.settingsPath, Path("missing.xml"));
    EXPECT_EQ(center.account.Get(), "kept");
    EXPECT_EQ(center.stockGroups.Size(), 1u);
}

TEST_F(Settings, TheKeyComesFromItsSetting) {
    const char* const kOwnKey = "Own-Key-16-Chars";
    {
        ScopedSettingsKey key(kOwnKey);
        WickCenter center(nullptr);
        ASSERT_TRUE(SaveKeptPassword(center, "p@ss"));
        const std::string sealed = Base64Decode(Member(ReadBack(), "Password"));
        EXPECT_EQ(OpenSslAes(EVP_aes_128_ecb(), kOwnKey, "", sealed, false), "p@ss");

        WickCenter sameKey(nullptr);
        ASSERT_TRUE(sameKey.LoadSettings(Path("tarnwick.xml")));
        EXPECT_EQ(sameKey.password.Get(), "p@ss");
    }
    // Under another key (the per-install one here) the value does not open:
    // the password stays empty.
    WickCenter otherKey(nullptr);
    otherKey.password.Set("before");
    ASSERT_TRUE(otherKey.LoadSettings(Path("tarnwick.xml")));
    EXPECT_EQ(otherKey.password.Get(), "");
    EXPECT_TRUE(otherKey.keepPwd);

    // A key of the wrong length is refused: nothing is stored under it.
    ScopedSettingsKey shortKey("too-short");
    otherKey.password.Set("p@ss");
    ASSERT_TRUE(otherKey.SaveSettings());
    EXPECT_EQ(Member(ReadBack(), "Password"), "<absent>");
}

// Without a keyring the key is made once per install: random, in a file only
// its owner reads; a file that is not private is not trusted.
TEST_F(Settings, ThePerInstallKeyIsRandomPrivateAndMadeOnce) {
    WickCenter center(nullptr);
    ASSERT_TRUE(SaveKeptPassword(center, "p@ss"));
    struct stat info {};
    ASSERT_EQ(::lstat(KeyFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 33);
    const std::string key = InstallKey();
    EXPECT_NE(key, kDefaultKey);
    EXPECT_EQ(OpenStored(key), "p@ss");
    // Under a wrong key the padding is valid by chance about once in 256 files: what matters is that
    // the former key does not give the password.
    EXPECT_NE(OpenStored(kDefaultKey), "p@ss");
    ASSERT_TRUE(center.SaveSettings());
    EXPECT_EQ(InstallKey(), key);  // made once

    // Opened for others: neither read nor used, so the password is not kept.
    fs::permissions(KeyFile(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    EXPECT_FALSE(CurrentSettingsKey(true).has_value());
    WickCenter reader(nullptr);
    ASSERT_TRUE(reader.LoadSettings(Path("tarnwick.xml")));
    EXPECT_EQ(reader.password.Get(), "");
    ASSERT_TRUE(center.SaveSettings());
    EXPECT_EQ(Member(ReadBack(), "Password"), "<absent>");
    // A link in its place is not followed.
    fs::remove(KeyFile());
    Write("elsewhere.key", std::string(32, 'a') + "\n");
    fs::permissions(Path("elsewhere.key"), fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(Path("elsewhere.key"), KeyFile());
    EXPECT_FALSE(CurrentSettingsKey(true).has_value());
}

// A file written under the former built-in key still opens once, and is
// rewritten at once under the per-install key.
TEST_F(Settings, TheFormerKeyIsReadOnceThenTheFileIsRewritten) {
    WriteFormerFile("old-pw");
    WickCenter center(nullptr);
    ASSERT_TRUE(center.LoadSettings(Path("tarnwick.xml")));
    EXPECT_EQ(center.password.Get(), "old-pw");
    EXPECT_NE(OpenStored(kDefaultKey), "old-pw");  // rewritten: the former key no longer gives it
    EXPECT_EQ(OpenStored(InstallKey()), "old-pw");
    WickCenter again(nullptr);
    ASSERT_TRUE(again.LoadSettings(Path("tarnwick.xml")));
    EXPECT_EQ(again.password.Get(), "old-pw");
}

TEST_F(Settings, PasswordsThatDoNotOpenStayEmpty) {
    const std::string whole = Base64Encode("0123456789abcdef0123456789abcdef", 32);
    const auto sealed = [](std::string_view plain) {
        const auto bytes = OpenSslAes(EVP_aes_128_ecb(), kDefaultKey, "", plain, true);
        return Base64Encode(bytes->data(), bytes->size());
    };
    // Deciphers to whole blocks but without valid padding.
    const auto noPadding = [&](std::string_view plain) {
        std::string block(plain);
        const auto bytes = OpenSslAes(EVP_aes_128_ecb(), kDefaultKey, "", block, true);
        return Base64Encode(bytes->data(), 16);  // the first block alone: its last byte is no padding
    };
    const struct {
        std::string stored;
        std::string expected;
    } cases[] = {
        {sealed("ok"), "ok"},
        {"not base64 at all!", ""},
        {Base64Encode("twenty bytes of text", 20), ""},
        {whole, ""},
        {noPadding("0123456789abcdefXYZ"), ""},
        {sealed("\xff\xfe bad utf-8"), ""},
        {"", "before"},  // an empty element leaves the password as it was
    };
    for (const auto& c : cases) {
        Write("tarnwick.xml", "<?xml version='1.0'?>\r\n<data>\r\n<Password>" + c.stored + "</Password>\r\n</data>\r\n");
        WickCenter center(nullptr);
        center.password.Set("before");
        ASSERT_TRUE(center.LoadSettings(Path("tarnwick.xml")));
        EXPECT_EQ(center.password.Get(), c.expected) << c.stored;
    }
}

// A saved strategy as the canvas leaves it: texts that XML must escape, a
// Chinese parameter name, one and several choices, blocks in every written
// category (the exit list led by take-profit and stop-loss), a pool of one.
RefHolder<WickCenter::StrategyBlockAssembly> EditedAssembly(int blocksPerList, const std::string& suffix) {
    auto assembly = RefHolder<WickCenter::StrategyBlockAssembly>::Adopt(new WickCenter::StrategyBlockAssembly());
    assembly->name = "均線 <多頭> & \"突破\" " + suffix;
    assembly->description = "第一行\n第二行 'x' ]]> --";
    assembly->market = 2;
    assembly->direction = 2;
    assembly->startDate = "2023/01/02";
    assembly->endDate = "2024/01/02";
    assembly->UpdateExitValue(true);
    assembly->UpdateExitValue(false);
    assembly->pool = {"2330"};
    for (const auto& exitBlock : {assembly->earnBlock, assembly->lossBlock}) {
        if (exitBlock) assembly->categories[5].Append(exitBlock.Get());
    }
    for (std::size_t list : {0, 1, 2, 5}) {
        for (int b = 0; b < blocksPerList; ++b) {
            auto block = RefHolder<WickCenter::StrategyBlock>::Adopt(new WickCenter::StrategyBlock());
            block->id = "B" + std::to_string(list) + "-" + std::to_string(b);
            block->description = "收盤價突破 ${天數} 日均線 & ${percent}";
            block->parameter["天數"] = {"5:5日", "20:20日", "60:60日"};
            block->parameter["percent"] = {"3:3%"};
            block->parameterMatch["天數"] = "20:20日";
            block->parameterMatch["percent"] = "3:3%";
            block->descriptionMatch = "收盤價突破 20日 日均線 & 3%";
            assembly->categories[list].Append(block.Get());
        }
    }
    return assembly;
}

std::string JsonBody(const WickCenter::StrategyBlockAssembly& assembly) {
    JsonNode body;
    assembly.Write(body);
    std::string text;
    body.AppendJson(text);
    return text;
}

TEST_F(Settings, FileRoundTripIdentical) {
    for (const char* name : {"earn.xml", "loss.xml"}) {
        fs::copy_file(fs::path(TARNWICK_SOURCE_DIR) / "win32" / "res" / name, Path(name));
    }
    WickCenter first(nullptr);
    Saving(first, Path("tarnwick.xml"));
    const auto edited = EditedAssembly(2, "1");
    ASSERT_EQ(edited->earn, 5.0f);
    first.myAssemblies.Append(edited.Get());
    const auto plain = RefHolder<WickCenter::StrategyBlockAssembly>::Adopt(new WickCenter::StrategyBlockAssembly());
    plain->pool = {"2330", "2317"};
    first.myAssemblies.Append(plain.Get());
    AddGroup(first, "半導體 & <IC>", "2330 2303");
    ASSERT_TRUE(first.SaveSettings());
    const std::string saved = Read("tarnwick.xml");

    WickCenter fresh(nullptr);
    ASSERT_TRUE(fresh.LoadSettings(Path("tarnwick.xml")));
    ASSERT_EQ(fresh.myAssemblies.Size(), 2u);
    EXPECT_EQ(JsonBody(*fresh.myAssemblies.At(0)), JsonBody(*edited));
    EXPECT_NE(JsonBody(*edited).find(R"("exitBlocks":[{"id":"earn",)"), std::string::npos);
    EXPECT_EQ(JsonBody(*fresh.myAssemblies.At(1)), JsonBody(*plain));
    // The loaded strategies read their own exit blocks, so a run can take its figures again.
    EXPECT_TRUE(fresh.myAssemblies.At(0)->UpdateExitValue(true));
    EXPECT_EQ(fresh.myAssemblies.At(0)->earn, 5.0f);

    ASSERT_TRUE(fresh.SaveSettings());
    EXPECT_EQ(Read("tarnwick.xml"), saved);
}

TEST_F(Settings, SavedFilesAreReadableByTheOwnerOnly) {
    const std::string path = Write("tarnwick.xml", "old");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    WickCenter center(nullptr);
    Saving(center, path);
    ASSERT_TRUE(center.SaveSettings());
    struct stat info{};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(Settings, AFailedSaveKeepsTheOldFile) {
    const std::string path = Write("tarnwick.xml", "<data><Account>old</Account></data>");
    WickCenter center(nullptr);
    Saving(center, path);
    for (int i = 0; i < 200; ++i) AddGroup(center, "group " + std::to_string(i), "2330 2303 2317 2454");

    // Files may not grow past 64 bytes: the write of the new file fails.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool saved_ok = center.SaveSettings();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(Read("tarnwick.xml"), "<data><Account>old</Account></data>");
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);

    // A folder that does not exist: false, nothing made.
    Saving(center, Path("no-such-folder/tarnwick.xml"));
    EXPECT_FALSE(center.SaveSettings());
    EXPECT_FALSE(fs::exists(Path("no-such-folder")));
}

// The keyring road: runs only where a Secret Service answers (the test
// script starts one under dbus-run-session with gnome-keyring).
class SettingsKeyring : public Settings {
protected:
    void SetUp() override {
        Settings::SetUp();
        if (plat::KeyringForgetPassword("member01")) return;
        if (std::getenv("TARNWICK_REQUIRE_KEYRING") != nullptr) FAIL() << "no Secret Service answered";
        GTEST_SKIP() << "no Secret Service on the session bus";
    }
    void TearDown() override {
        plat::KeyringForgetPassword("member01");
        Settings::TearDown();
    }
    bool KeepsSessionBus() const override { return true; }
};

TEST_F(SettingsKeyring, ThePasswordLivesInTheKeyringNotInTheFile) {
    {
        WickCenter center(nullptr);
        Saving(center, Path("tarnwick.xml"));
        center.account.Set("member01");
        center.password.Set("密碼-in-keyring");
        center.keepPwd = true;
        ASSERT_TRUE(center.SaveSettings());
    }
    EXPECT_EQ(Member(ReadBack(), "Password"), "<absent>");
    EXPECT_FALSE(fs::exists(KeyFile()));
    std::string kept;
    ASSERT_EQ(plat::KeyringFindPassword("member01", kept), plat::KeyringLookup::Found);
    EXPECT_EQ(kept, "密碼-in-keyring");
    WickCenter loaded(nullptr);
    ASSERT_TRUE(loaded.LoadSettings(Path("tarnwick.xml")));
    EXPECT_EQ(loaded.password.Get(), "密碼-in-keyring");

    // Turning "remember" off forgets it in the keyring too.
    loaded.keepPwd = false;
    ASSERT_TRUE(loaded.SaveSettings());
    EXPECT_EQ(plat::KeyringFindPassword("member01", kept), plat::KeyringLookup::Missing);
    WickCenter forgotten(nullptr);
    ASSERT_TRUE(forgotten.LoadSettings(Path("tarnwick.xml")));
    EXPECT_EQ(forgotten.password.Get(), "");
}

TEST_F(SettingsKeyring, AFormerFileMovesItsPasswordIntoTheKeyring) {
    WriteFormerFile("old-pw");
    WickCenter center(nullptr);
    ASSERT_TRUE(center.LoadSettings(Path("tarnwick.xml")));
    EXPECT_EQ(center.password.Get(), "old-pw");
    EXPECT_EQ(Member(ReadBack(), "Password"), "<absent>");
    std::string kept;
    ASSERT_EQ(plat::KeyringFindPassword("member01", kept), plat::KeyringLookup::Found);
    EXPECT_EQ(kept, "old-pw");
}

}  // namespace
