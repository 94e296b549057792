// The program's secret settings never reach a child, whichever way it is
// started, but for those its starter names (the SDK's own keys in a
// backtest); the rest of the environment does. Only what a web process needs
// stays in the process environment; the rest is held and stays readable by
// the program, and a not dumpable process writes no core file.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "plat/environment.h"
#include "plat/process.h"
#include "support/LoadRule.h"
#include "support/ScopedSetting.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Sets variables for one test and restores them afterwards.
class ScopedVariables {
public:
    explicit ScopedVariables(const std::map<std::string, std::string>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedVariables() {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Puts the whole process environment back after a test that holds it
// (HoldEnvironment empties it of everything a web process need not see).
class HeldEnvironment : public ::testing::Test {
protected:
    HeldEnvironment() {
        for (char** entry = environ; *entry != nullptr; ++entry) saved_.emplace_back(*entry);
    }
    ~HeldEnvironment() override {
        clearenv();
        for (const std::string& entry : saved_) {
            const std::size_t equals = entry.find('=');
            setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
    }

private:
    std::vector<std::string> saved_;
};

// What a child may see of each variable.
enum class Kind {
    Ordinary,      // every child
    Secret,        // no child
    BacktestOnly,  // a backtest's Python only: the SDK reads it, or reaches the network through it
};

// The names a backtest's starter passes on: the SDK's keys and the proxies.
const std::vector<std::string> kSdkKeys = {"TVK_CONFIG_KEY", "TVK_TABLE_KEY", "TVK_VENDOR_AES_KEY",
                                           "TVK_LOG_PASSWORD"};

std::vector<std::string> BacktestNames() {
    std::vector<std::string> names = kSdkKeys;
    names.insert(names.end(), plat::ProxyVariableNames().begin(), plat::ProxyVariableNames().end());
    return names;
}

const std::map<std::string, Kind> kVariables = {
    {"TVK_PWD", Kind::Secret},
    {"TARNWICK_SETTINGS_KEY", Kind::Secret},
    {"TARNWICK_AUTH_TOKEN", Kind::Secret},
    {"TVK_REFRESH_TOKEN", Kind::Secret},
    {"TVK_TOKEN_URL", Kind::Ordinary},  // an address: judged by its value
    {"AZURE_STORAGE_PRIMARY_KEY", Kind::Secret},
    {"OTHER_TOKEN", Kind::Secret},
    {"CLOUD_API_KEY", Kind::Secret},
    {"APP_SECRET", Kind::Secret},
    {"db_password", Kind::Secret},
    // Secrets by other names than the program's, and by their values.
    {"MYSQL_PWD", Kind::Secret},
    {"SMTP_PASS", Kind::Secret},
    {"GITHUB_PAT", Kind::Secret},
    {"DATABASE_URL", Kind::Secret},
    {"PG_DSN", Kind::Secret},
    {"MYSQL_DSN", Kind::Secret},
    {"TVK_CONFIG_KEY", Kind::BacktestOnly},
    {"TVK_TABLE_KEY", Kind::BacktestOnly},
    {"TVK_VENDOR_AES_KEY", Kind::BacktestOnly},
    {"TVK_LOG_PASSWORD", Kind::BacktestOnly},
    {"https_proxy", Kind::BacktestOnly},  // with a password
    {"ALL_PROXY", Kind::BacktestOnly},
    {"no_proxy", Kind::Ordinary},
    {"TVK_UID", Kind::Ordinary},
    {"TARNWICK_CA_FILE", Kind::Ordinary},
    {"KEYBOARD_LAYOUT", Kind::Ordinary},
    {"TOKENS_FOLDER", Kind::Ordinary},              // TOKENS is no word of a secret
    {"BRISKO_GATEWAY_TOKEN_FILE", Kind::Ordinary},  // the path of the backtest's gateway secret
    {"TOKENIZERS_PARALLELISM", Kind::Ordinary},
};

// Secrets told by their values: each value holds "value-of-" and the name.
const std::map<std::string, std::string> kSecretValues = {
    {"DATABASE_URL", "postgres://app:value-of-DATABASE_URL@db.invalid/app"},
    {"PG_DSN", "host=db user=app password=value-of-PG_DSN"},
    {"MYSQL_DSN", "app:value-of-MYSQL_DSN@tcp(db.invalid:3306)/app"},
    {"https_proxy", "http://member:value-of-https_proxy@proxy.invalid:3128"},
    {"ALL_PROXY", "socks5h://member:value-of-ALL_PROXY@proxy.invalid:1080"},
};

std::map<std::string, std::string> ValuesOfVariables() {
    std::map<std::string, std::string> values;
    for (const auto& [name, kind] : kVariables) values[name] = "value-of-" + name;
    for (const auto& [name, value] : kSecretValues) values[name] = value;
    return values;
}

// Which of the variables an `env` listing shows, by name, each as it was set.
void ExpectOnlyVariablesFor(const std::string& listing, const char* child, bool backtest) {
    const std::map<std::string, std::string> values = ValuesOfVariables();
    for (const auto& [name, kind] : kVariables) {
        const bool shown = ("\n" + listing).find("\n" + name + "=" + values.at(name) + "\n") != std::string::npos;
        const bool allowed = kind == Kind::Ordinary || (kind == Kind::BacktestOnly && backtest);
        EXPECT_EQ(shown, allowed) << child << ": " << name;
        if (!allowed) {
            EXPECT_EQ(listing.find("value-of-" + name), std::string::npos) << child;
        }
    }
}

std::string SpawnedEnvironment(const std::vector<std::string>& secrets) {
    plat::PipeEnd readEnd, writeEnd;
    if (!plat::CreatePipe(readEnd, writeEnd)) return {};
    plat::Process child;
    plat::SpawnRequest request{{"env"}, "", plat::kNoPipe, writeEnd, plat::kNoPipe};
    request.secrets = secrets;
    const bool started = child.Spawn(request);
    plat::ClosePipe(writeEnd);
    std::string listing;
    char buffer[4096];
    for (long got; started && (got = plat::ReadPipe(readEnd, buffer, sizeof buffer)) > 0;)
        listing.append(buffer, static_cast<std::size_t>(got));
    plat::ClosePipe(readEnd);
    return listing;
}

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(ChildEnvironment, ChildrenGetEverythingButTheProgramsSecrets) {
    ScopedVariables variables(ValuesOfVariables());
    // A spawned program prints its environment; a backtest's also has the SDK's keys.
    ExpectOnlyVariablesFor(SpawnedEnvironment({}), "spawned", false);
    ExpectOnlyVariablesFor(SpawnedEnvironment(BacktestNames()), "backtest", true);

    // The opener of files and addresses writes its environment into a file.
    std::string pattern = (fs::temp_directory_path() / "tarnwick-env-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const fs::path log = folder / "env";
    std::ofstream(folder / "xdg-open") << "#!/bin/sh\nenv > " << log << ".tmp && mv " << log << ".tmp " << log << "\n";
    fs::permissions(folder / "xdg-open", fs::perms::owner_all);
    const bool opened = [&] {
        const testsupport::ScopedSetting path("PATH", (folder.string() + ":" + std::getenv("PATH")).c_str());
        return plat::OpenWithShell("https://example.test/");
    }();
    ASSERT_TRUE(opened);
    for (load_rule::Deadline deadline{std::chrono::seconds(5)}; !fs::exists(log) && !deadline.Passed();) usleep(10000);
    ExpectOnlyVariablesFor(ReadWhole(log), "xdg-open", false);
    fs::remove_all(folder);
}

// A variable and what a rule says of it.
struct VariableCase {
    const char* name;
    const char* value;
    bool expected;
};

// One rule says what a secret is, by name and by value; the hold, the start
// block's wipe and every child's environment use it.
TEST(SecretRule, NamesAndValuesThatHoldASecret) {
    const VariableCase cases[] = {
        // Names: a word of the name, wherever it stands, in any case and in camel case.
        {"MYSQL_PWD", "hunter2", true},
        {"SMTP_PASS", "hunter2", true},
        {"GITHUB_PAT", "ghp_0123", true},
        {"DB_PASSWD", "hunter2", true},
        {"TVK_PWD", "member", true},
        {"AWS_SECRET_ACCESS_KEY", "x", true},
        {"AWS_SESSION_TOKEN", "x", true},
        {"NPM_AUTH", "x", true},
        {"GOOGLE_APPLICATION_CREDENTIALS", "/home/m/creds.json", true},
        {"SESSION_COOKIE", "x", true},
        {"dbPassword", "x", true},
        {"DB_PASSWORD2", "x", true},
        {"S3_KEY_1", "x", true},
        {"SLACK_ACCESSTOKEN", "x", true},
        {"MONKEY", "x", true},  // a name ending in KEY, as before words were told apart
        // Words run together that end in PASS or PWD, tokens of CI and error reporting, hooks.
        {"DBPASS", "hunter2", true},
        {"SMTPPWD", "hunter2", true},
        {"MAILPASS", "hunter2", true},
        {"mailPass", "hunter2", true},
        {"ROOTPWD2", "hunter2", true},
        {"CI_JOB_JWT", "eyJhbGciOi", true},
        {"CI_JOB_JWT_V2", "eyJhbGciOi", true},
        {"SENTRY_DSN", "https://0123abcd@o1.ingest.sentry.io/42", true},
        {"SLACK_WEBHOOK_URL", "https://hooks.slack.com/services/T0/B0/abc", true},
        // Values: an address with a password, a secret pair, an authorization header.
        {"DATABASE_URL", "postgres://app:hunter2@db/app", true},
        {"REDIS_URL", "redis://:hunter2@cache:6379/0", true},
        {"PG_DSN", "host=db user=app password=hunter2", true},
        {"ODBC_CONNECT", "Server=db;Uid=app;Pwd=hunter2;", true},
        {"FEED_URL", "https://host/feed?user=m&access_token=abc", true},
        {"GIT_CONFIG_PARAMETERS", "'http.extraheader=Authorization: Bearer abc'", true},
        {"PIP_INDEX_URL", "https://ghp_0123abcd@pypi.example/simple", true},  // a token alone before the host
        {"NOTIFY_URL", "https://discord.com/api/webhooks/1/abc", true},
        {"TEAMS_URL", "https://org.webhook.office.com/webhookb2/abc", true},
        {"CHAT_URL", "https://hooks.example.com/T0/abc", true},
        {"BLOB_URL", "https://acct.blob.core.windows.net/c/f?sv=2022-11-02&sp=r&sig=abc%3D", true},
        {"S3_OBJECT", "https://b.s3.amazonaws.com/k?X-Amz-Credential=x&X-Amz-Signature=abc", true},
        {"API_HEADER", "Bearer eyJhbGciOi", true},
        {"CURL_HEADER", "-H 'X-Api: bearer abc'", true},
        {"APP_CONFIG", "{\"user\": \"m\", \"password\": \"hunter2\"}", true},
        {"APP_SETTINGS", "{'apiToken':'abc'}", true},
        {"DB_OPTIONS", "{\"pwd\":12345}", true},
        // What the program and the backtest need passes.
        {"PATH", "/usr/bin:/bin", false},
        {"HOME", "/home/member", false},
        {"LANG", "zh_TW.UTF-8", false},
        {"PWD", "/home/member/work", false},  // the shell's folders, not passwords
        {"OLDPWD", "/home/member", false},
        {"TVK_UID", "member", false},
        {"TVK_CA_BUNDLE", "/tmp/ca.pem", false},
        {"TVK_TEST_SERVER", "https://127.0.0.1:8443", false},
        {"TVK_CONFIG_FILE", "/tmp/state/config.enc", false},
        {"TVK_SFTP_PORT", "2222", false},
        {"BRISKO_GATEWAY_TOKEN_FILE", "/tmp/state/gateway-token", false},  // a place, not the secret
        {"BRISKO_GATEWAY_PORT", "40123", false},
        {"SSH_AUTH_SOCK", "/run/user/1000/ssh", false},
        {"PASSWORD_STORE_DIR", "/home/member/.pass", false},
        {"KEYBOARD_LAYOUT", "us", false},
        {"XAUTHORITY", "/run/user/1000/gdm/Xauthority", false},
        {"TOKENIZERS_PARALLELISM", "false", false},
        {"GIT_ASKPASS", "/usr/lib/git-core/git-gui--askpass", false},
        {"SSH_ASKPASS", "/usr/bin/ssh-askpass", false},
        {"SUDO_ASKPASS", "/usr/bin/ssh-askpass", false},
        {"COMPASS_HEADING", "north", false},
        {"ENCOMPASS", "1", false},
        {"BYPASS_CACHE", "1", false},
        {"MY_OLDPWD", "/home/member", false},
        {"PYTHONPATH", "/home/member/lib", false},
        {"VIRTUAL_ENV", "/home/member/.venv", false},
        {"MPLBACKEND", "Agg", false},
        {"SESSION_MANAGER", "local/host:@/tmp/.ICE-unix/1234,unix/host:/tmp/.ICE-unix/1234", false},
        {"LESSOPEN", "| /usr/bin/lesspipe %s", false},
        {"TVK_MAX_DOWNLOAD_MB", "1024", false},
        {"TVK_SFTP_KNOWN_HOSTS", "/home/member/.ssh/known_hosts", false},
        {"TVK_TLS_VERIFY", "1", false},
        {"TARNWICK_SERVER_TABLE", "https://127.0.0.1:8443/table", false},
        {"no_proxy", "localhost,127.0.0.1,.internal", false},
        {"JSON_SETTINGS", "{\"user\": \"m\", \"password\": \"\", \"token\": null}", false},  // nothing in them
        {"REPORT_TITLE", "the bearer's report", false},
        {"GIT_REMOTE", "https://github.com/org/repo.git", false},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus,guid=0123", false},
        {"http_proxy", "http://proxy:3128", false},
        // A proxy with a password is a secret like any other (the backtest is passed it by name).
        {"https_proxy", "http://u:hunter2@proxy:3128", true},
        {"XDG_DATA_DIRS", "/usr/share:https://host/@x", false},  // no password before the @
        {"LS_COLORS", "rs=0:di=01;34:ln=01;36:*.tar=01;31", false},
        {"QUERY", "https://host/?sort=asc&page=2", false},
        {"EMPTY_PAIR", "password=", false},  // a key with no value holds nothing
        // The user part ends at the last '@' before the first '/': a password may hold ',', ';', '#', '?'.
        {"DATABASE_URL", "postgres://app:pa,ss@db/app", true},
        {"DATABASE_URL", "postgres://app:pa;ss@db/app", true},
        {"DATABASE_URL", "postgres://app:pa#ss@db", true},
        {"DATABASE_URL", "mysql://app:p@ss?w@db:3306/app", true},
        {"SEARCH_URL", "https://host/find?q=a@b", false},  // the @ is past the first '/'
        // A login name alone is no credential where a scheme asks for keys or a password elsewhere.
        {"GIT_REMOTE", "ssh://git@github.com/org/repo.git", false},
        {"MIRROR_URL", "ftp://anonymous@ftp.example.org/pub", false},
        {"GIT_REMOTE", "ssh://git:hunter2@host/repo.git", true},
        {"INDEX_URL", "https://anonymous:hunter2@host/simple", true},
        // The shell's PWD is exempt by its name only.
        {"ODBC_CONNECT", "Driver={PG};Server=db;UID=app;PWD=hunter2", true},
        {"PWD", "/srv/app;PWD=hunter2", true},
        // Plural names.
        {"API_KEYS", "k1,k2", true},
        {"APP_SECRETS", "s1,s2", true},
        {"DB_PASSWORDS", "p1,p2", true},
        {"GITHUB_PATS", "ghp_1,ghp_2", true},
        {"TOKEN_FILES", "/run/a,/run/b", false},  // places
        {"NUM_PASSES", "3", false},
        // Passwords written as a program's options.
        {"MYSQL_OPTS", "-u app -phunter2 app", true},
        {"MYSQL_ARGS", "-phunter2", true},
        {"MYSQL_ARGS", "-uapp -p123456", true},  // digits beside a user are a password
        {"CURL_OPTS", "--user app:hunter2", true},
        {"CURL_OPTS", "-u 'app:hunter2' -s", true},
        {"CURL_OPTS", "--user=app:hunter2", true},
        {"CURL_OPTS", "-uapp:hunter2", true},
        {"CURL_OPTS", "--proxy-user app:hunter2", true},
        {"TOOL_ARGS", "--password hunter2 --verbose", true},
        {"TOOL_ARGS", "--token-file /run/t --verbose", false},  // a place
        {"CFLAGS", "-O2 -pipe -pthread -pedantic -pg -pie", false},
        {"RSYNC_RSH", "ssh -p2222", false},  // a port
        {"DOCKER_ARGS", "--user 1000:1000", false},  // a user and group
        {"CURL_OPTS", "--user app", false},  // the password is asked for
        // Keys of data, settings about a secret, a data source's name.
        {"GRID_OPTIONS", "{\"sortKey\": \"date\"}", false},
        {"SORT_KEY", "date", false},
        {"SSH_PUBLIC_KEY", "ssh-ed25519 AAAAC3 m@host", false},
        {"GRID_OPTIONS", "{\"sortKey\": \"date\", \"privateKey\": \"abc\"}", true},
        {"JWT_ALGORITHM", "HS256", false},
        {"TOKEN_TTL", "3600", false},
        {"JWT_SECRET", "abc", true},
        {"ODBC_DSN", "mydsn", false},
        {"ODBC_DSN", "DSN=mydsn;UID=app;PWD=hunter2", true},
        // Words before KEY that name an account's key as often as data's: withheld.
        {"AZURE_STORAGE_PRIMARY_KEY", "abc==", true},
        {"COSMOS_PRIMARY_KEY", "abc==", true},
        {"PRIMARY_KEY", "abc", true},
        {"AZURE_STORAGE_SECONDARY_KEY", "abc==", true},
        {"MASTER_KEY", "abc", true},
        {"CACHE_KEY", "abc", true},
        {"REDIS_CACHE_KEY", "abc", true},
        {"GROUP_KEY", "abc", true},
        {"HOT_KEY", "abc", true},
        {"HOTKEY", "abc", true},
        {"PUBLISHABLE_KEY", "pk_live_abc", true},
        // Keys of data that stay plain.
        {"PARTITION_KEY", "/tenant", false},
        {"ROW_KEY", "id", false},
        {"FOREIGN_KEY", "owner_id", false},
        {"IDEMPOTENCY_KEY", "order-42", false},
        {"PUBLIC_KEY", "ssh-ed25519 AAAAC3 m@host", false},
        // A name ending in an address, a name or an id: judged by its value.
        {"OS_AUTH_URL", "https://keystone.example:5000/v3", false},
        {"TVK_TOKEN_URL", "https://host/", false},
        {"SESSION_COOKIE_NAME", "sid", false},
        {"GPG_KEY_ID", "0x0123ABCD", false},
        {"AWS_ACCESS_KEY_ID", "AKIA0123", false},
        {"OAUTH_TOKEN_ENDPOINT", "https://idp.example/token", false},
        {"OS_AUTH_URL", "https://admin:hunter2@keystone.example:5000/v3", true},
        {"TOKEN_URL", "https://idp.example/token?access_token=abc", true},
        // ... unless the thing named is itself the secret.
        {"MATTERMOST_WEBHOOK_URL", "https://chat.example.com/hooks/abc123", true},
        {"VAULT_SECRET_ID", "6a1b-22c3", true},
        // A login before a host written without a scheme.
        {"MYSQL_DSN", "app:S3cret@tcp(db:3306)/x", true},
        {"ORACLE_CONNECT", "scott/tiger@db:1521/orcl", true},
        {"ORACLE_CONNECT", "scott/tiger@orcl", true},
        {"PROXY", "u:hunter2@proxy:3128", true},
        {"DSN_OPTS", "dsn=app:pw@tcp(db)/x", true},
        {"MYSQL_DSN", "app@tcp(db:3306)/x", false},  // no password
        {"CONTACT", "mailto:ops@example.com", false},
        {"GIT_REMOTE", "git@github.com:org/repo.git", false},
        {"IMAGE", "ghcr.io/org/app@sha256:0123abcd", false},
        {"IMAGE", "library/nginx@sha256:0123abcd", false},
        {"GITHUB_WORKFLOW_REF", "org/repo/.github/workflows/ci.yml@refs/heads/main", false},
        {"NPM_SPEC", "@scope/pkg@1.2.3", false},
        {"GO_TOOL", "golang.org/x/tools@v0.1.0", false},
        {"INVOCATION", "/user.slice/user-1000.slice/user@1000.service/app.slice", false},
        {"MEETING", "10:30@room", false},
        // Programs' password options.
        {"SSH_WRAPPER", "sshpass -p hunter2 ssh host", true},
        {"SSH_WRAPPER", "/usr/bin/sshpass -p1234 ssh host", true},  // digits are a password here
        {"SMB_ARGS", "smbclient //srv/share -U alice%hunter2", true},
        {"SMB_ARGS", "smbclient //srv/share -Ualice%hunter2", true},
        {"LDAP_CMD", "ldapsearch -x -D cn=admin -w hunter2 -b dc=x", true},
        {"LDAP_CMD", "ldapmodify -whunter2 -f x.ldif", true},
        {"LDAP_CMD", "ldapsearch -x -D cn=admin -W", false},  // asks for it
        {"SMB_ARGS", "smbclient //srv/share -U alice", false},
        {"CURL_OPTS", "-w '%{http_code}' -s", false},  // curl's -w is a format
        {"MAKEFLAGS", "mkdir -p /tmp/x", false},
        // Prose that speaks of a bearer.
        {"MOTTO", "the bearer of good news", false},
        {"NOTE", "Bearer of the note", false},
        {"API_HEADER", "{\"Authorization\": \"Bearer abc\"}", true},
        {"HEADERS", "Accept: json; X-Api: Bearer abc", true},
    };
    for (const VariableCase& c : cases)
        EXPECT_EQ(plat::IsSecretVariable(c.name, c.value), c.expected) << c.name << "=" << c.value;
}

TEST(WebProcessEnvironment, OnlyWhatAWebProcessNeedsIsAllowed) {
    const VariableCase cases[] = {  // allowed or not
        {"DISPLAY", ":99", true},
        {"XAUTHORITY", "/tmp/auth", true},
        {"LANG", "zh_TW.UTF-8", true},
        {"LC_ALL", "C.UTF-8", true},
        {"XDG_RUNTIME_DIR", "/run/user/1000", true},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus", true},
        {"GDK_BACKEND", "x11", true},
        {"LIBGL_ALWAYS_SOFTWARE", "1", true},
        {"GALLIUM_DRIVER", "llvmpipe", true},
        {"FONTCONFIG_FILE", "/etc/fonts/fonts.conf", true},
        {"WEBKIT_DISABLE_COMPOSITING_MODE", "1", true},
        // Secrets whatever their names, and settings of other programs.
        {"MYSQL_PWD", "hunter2", false},
        {"DB_PASSWD", "hunter2", false},
        {"SMTP_PASS", "hunter2", false},
        {"DATABASE_URL", "postgres://app:hunter2@db/app", false},
        {"PYTHONPATH", "/opt/lib", false},
        {"TVK_UID", "member", false},
        {"TARNWICK_CA_FILE", "/tmp/ca.pem", false},
        {"http_proxy", "http://proxy:3128", false},
        // An allowed name does not let a secret through.
        {"GTK_API_TOKEN", "x", false},
        {"XDG_CONFIG_HOME", "https://user:hunter2@host/", false},
        {"GST_PLUGIN_PATH", "/a:ftp://u:p@h/x", false},
        {"XDG_DATA_DIRS", "/usr/share:https://host/@x", true},  // no password before the @
    };
    for (const VariableCase& c : cases) EXPECT_EQ(plat::IsWebProcessVariable(c.name, c.value), c.expected) << c.name;
}

// Held variables leave the process environment (so a library's children,
// the web processes, never see them) and stay readable by the program; a
// value set again wins; the program's own children still get all but the
// secrets, and the names their starter passes.
TEST_F(HeldEnvironment, HeldVariablesLeaveTheEnvironmentButStayReadable) {
    ScopedVariables variables({{"TARNWICK_SETTINGS_KEY", "0123456789abcdef"},
                               {"TVK_UID", "member"},
                               {"MYSQL_PWD", "value-of-MYSQL_PWD"},
                               {"TVK_TABLE_KEY", "value-of-TVK_TABLE_KEY"},
                               {"APP_SECRET", "value-of-APP_SECRET"},
                               {"LC_TIME", "C"}});
    plat::HoldEnvironment();
    for (const char* held : {"TARNWICK_SETTINGS_KEY", "TVK_UID", "MYSQL_PWD", "TVK_TABLE_KEY"})
        EXPECT_EQ(std::getenv(held), nullptr) << held;
    EXPECT_STREQ(std::getenv("LC_TIME"), "C");
    ASSERT_NE(std::getenv("PATH"), nullptr);
    EXPECT_EQ(plat::Setting("TARNWICK_SETTINGS_KEY"), "0123456789abcdef");
    EXPECT_EQ(plat::Setting("TVK_UID"), "member");
    EXPECT_EQ(plat::Setting("TVK_PWD"), std::nullopt);

    const std::string spawned = SpawnedEnvironment({});
    EXPECT_EQ(spawned.find("value-of-MYSQL_PWD"), std::string::npos) << "held secrets stay secret";
    EXPECT_NE(spawned.find("\nTVK_UID=member\n"), std::string::npos) << spawned;
    EXPECT_NE(spawned.find("\nLC_TIME=C\n"), std::string::npos);
    EXPECT_EQ(spawned.find("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(spawned.find("value-of-TVK_TABLE_KEY"), std::string::npos);
    const std::string backtest = SpawnedEnvironment(kSdkKeys);
    EXPECT_NE(backtest.find("\nTVK_TABLE_KEY=value-of-TVK_TABLE_KEY\n"), std::string::npos) << backtest;
    EXPECT_EQ(backtest.find("value-of-APP_SECRET"), std::string::npos);
    EXPECT_EQ(backtest.find("0123456789abcdef"), std::string::npos);

    setenv("TVK_UID", "again", 1);
    EXPECT_EQ(plat::Setting("TVK_UID"), "again");
    const std::string again = SpawnedEnvironment({});
    EXPECT_NE(again.find("\nTVK_UID=again\n"), std::string::npos);
    EXPECT_EQ(again.find("TVK_UID=member"), std::string::npos);
}

// The environment's proxies, held like the rest, are read as libcurl reads
// them: a scheme's own first, uppercase HTTP_PROXY never.
TEST_F(HeldEnvironment, ProxiesAreReadAsLibcurlReadsThem) {
    ScopedVariables variables({{"http_proxy", "http://u:p@proxy:3128"},
                               {"HTTP_PROXY", "http://ignored:1"},
                               {"HTTPS_PROXY", "http://secure:3128"},
                               {"ALL_PROXY", "socks5://all:1080"},
                               {"no_proxy", "localhost,.internal"}});
    plat::HoldEnvironment();
    EXPECT_EQ(std::getenv("http_proxy"), nullptr);
    const plat::Proxies proxies = plat::EnvironmentProxies();
    EXPECT_EQ(proxies.http, "http://u:p@proxy:3128");
    EXPECT_EQ(proxies.https, "http://secure:3128");
    EXPECT_EQ(proxies.all, "socks5://all:1080");
    EXPECT_EQ(proxies.direct, "localhost,.internal");
    // The backtest gets every one as the member set it; other children none with a password.
    const std::string backtest = "\n" + SpawnedEnvironment(plat::ProxyVariableNames());
    for (const char* entry : {"\nhttp_proxy=http://u:p@proxy:3128\n", "\nHTTP_PROXY=http://ignored:1\n",
                              "\nHTTPS_PROXY=http://secure:3128\n", "\nno_proxy=localhost,.internal\n"})
        EXPECT_NE(backtest.find(entry), std::string::npos) << entry << backtest;
    EXPECT_EQ(SpawnedEnvironment({}).find("u:p@proxy"), std::string::npos);
}

TEST(ChildEnvironment, MemoryKeptOutOfCoreDumpsMakesTheProcessNotDumpable) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        plat::KeepMemoryOutOfCoreDumps();
        _exit(prctl(PR_GET_DUMPABLE) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(prctl(PR_GET_DUMPABLE), 1) << "the test process itself stays dumpable";
}

// The environment the kernel gave the process at its start stays readable as
// /proc/PID/environ for the process's whole life: once held, a secret's value
// is wiped there too, while the program still reads its held copy. The check
// runs in a fresh start of this test program (a death test's own), whose
// start block holds the variables set here.
bool StartBlockHolds(const std::string& text) {
    return ReadWhole("/proc/self/environ").find(text) != std::string::npos;
}

TEST(ChildEnvironment, HeldSecretsAreWipedFromTheStartBlock) {
    const std::map<std::string, std::string> secrets = {
        {"TVK_PWD", "member-password-29"},
        {"APP_SECRET", "app-secret-29"},
        {"DATABASE_URL", "postgres://app:database-password-29@db.invalid/app"},
        {"MYSQL_PWD", "mysql-password-29"},
        {"SMTP_PASS", "smtp-password-29"},
        {"GITHUB_PAT", "github-pat-29"},
    };
    std::map<std::string, std::string> values = secrets;
    values["TVK_UID"] = "member-id-29";
    ScopedVariables variables(values);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int problems = StartBlockHolds("member-password-29") ? 0 : 100;  // the start block had them
            plat::HoldEnvironment();
            for (const auto& [name, value] : secrets) {
                if (StartBlockHolds(value.substr(value.size() / 2))) problems |= 1;
                if (plat::Setting(name) != value) problems |= 2;
            }
            if (plat::Setting("TVK_UID") != "member-id-29") problems |= 4;
            std::exit(problems);
        },
        ::testing::ExitedWithCode(0), "");
}

// The program points its cache folders at its own (the web processes may
// write its cache), and its children get the member's back: the value the
// member had, or none. Checked in a fresh start of this test program, whose
// record of replaced settings no other test sees.
TEST(ChildEnvironment, ChildrenGetTheMembersCacheFolderBackNotTheProgramsOwn) {
    const struct {
        const char* members;  // nullptr: unset
    } cases[] = {{"/home/member/.cache"}, {nullptr}};
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& each : cases) {
        SCOPED_TRACE(each.members ? each.members : "unset");
        ScopedVariables variables(std::map<std::string, std::string>{{"XDG_CACHE_HOME", each.members ? each.members : ""}});
        if (!each.members) unsetenv("XDG_CACHE_HOME");
        EXPECT_EXIT(
            {
                plat::ReplaceForProgram("XDG_CACHE_HOME", "/programs/own/cache");
                plat::ReplaceForProgram("XDG_CACHE_HOME", "/programs/own/again");  // the member's is kept
                int problems = std::string(std::getenv("XDG_CACHE_HOME")) == "/programs/own/again" ? 0 : 1;
                const std::string listing = SpawnedEnvironment({});
                const std::string expected = each.members ? "\nXDG_CACHE_HOME=" + std::string(each.members) + "\n" : "";
                if (listing.find("/programs/own") != std::string::npos) problems |= 2;
                if (each.members && listing.find(expected) == std::string::npos) problems |= 4;
                if (!each.members && listing.find("XDG_CACHE_HOME=") != std::string::npos) problems |= 8;
                if (plat::MembersSetting("XDG_CACHE_HOME") !=
                    (each.members ? std::optional<std::string>(each.members) : std::nullopt))
                    problems |= 16;
                std::exit(problems);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// The environment is held at start-up: a direct read sees only what a web
// process may see, so the program (win32/, Lumo/) reads every setting through
// plat::Setting and only the platform layer reads the environment itself.
bool ReadsTheEnvironmentDirectly(const std::string& line) {
    static const std::regex read(R"((^|[^A-Za-z0-9_])(secure_)?getenv\s*\()");
    return std::regex_search(line, read);
}

TEST(HeldEnvironmentReads, OnlyThePlatformLayerReadsTheEnvironment) {
    for (const char* line : {"const char* home = std::getenv(\"HOME\");", "if (::getenv (\"X\"))",
                             "auto v = secure_getenv(\"TVK_PWD\");", "x=getenv(name)"})
        EXPECT_TRUE(ReadsTheEnvironmentDirectly(line)) << line;
    for (const char* line : {"plat::Setting(\"HOME\")", "my_getenv(\"X\")", "// read with Setting, not getenv"})
        EXPECT_FALSE(ReadsTheEnvironmentDirectly(line)) << line;
    std::vector<std::string> reads;
    std::size_t files = 0;
    for (const char* folder : {"win32", "Lumo"}) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(TARNWICK_SOURCE_DIR) / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h" && extension != ".c")) continue;
            ++files;
            std::ifstream in(entry.path());
            int number = 0;
            for (std::string line; std::getline(in, line);) {
                ++number;
                if (ReadsTheEnvironmentDirectly(line))
                    reads.push_back(entry.path().string() + ":" + std::to_string(number) + ": " + line);
            }
        }
    }
    EXPECT_GT(files, 100u) << "the program's sources were found";
    for (const std::string& read : reads) ADD_FAILURE() << "read the setting with plat::Setting: " << read;
}

}  // namespace
