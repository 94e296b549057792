#include "gtk_web_context.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plat/environment.h"
#include "plat/folders.h"
#include "plat/process.h"

namespace plat::detail {
namespace {

// Where WebKitGTK's build looks for bubblewrap (it runs this path, not one
// found on PATH).
constexpr char kBubblewrap[] = "/usr/bin/bwrap";
// How long bubblewrap may take to run `true` in its sandbox.
constexpr std::uint32_t kSandboxCheckMs = 10000;
// The longest part of bubblewrap's complaint shown to the member.
constexpr std::size_t kComplaintLength = 200;

// The first line bubblewrap wrote, without control characters.
std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    line.erase(std::remove_if(line.begin(), line.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }),
               line.end());
    return line.substr(0, kComplaintLength);
}

std::string CheckSandbox() {
    // WebKit's own switch (kept in the process environment, where WebKit
    // reads it): its web processes then run without a sandbox.
    if (std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS")) return {};
    PipeEnd errorRead = kNoPipe, errorWrite = kNoPipe;
    CreatePipe(errorRead, errorWrite);
    SpawnRequest request;
    // The namespaces of a web process: user (where one is needed), PID, IPC,
    // network, UTS and cgroup, with a /proc and /dev of their own.
    request.argv = {kBubblewrap, "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--unshare-all",
                    "--die-with-parent", "--", "true"};
    request.error = errorWrite;
    Process check;
    const bool started = check.Spawn(request);
    ClosePipe(errorWrite);
    std::string problem;
    int code = 0;
    if (!started) {
        problem = std::string("找不到可執行的 bubblewrap（") + kBubblewrap + "）";
    } else if (!check.WaitForExit(kSandboxCheckMs)) {
        check.Terminate(1);
        problem = "bubblewrap 沒有回應";
    } else if (check.ExitCode(code) && code != 0) {
        std::string complaint(std::min<std::size_t>(PipeBytesAvailable(errorRead), 4096), '\0');
        const long got = complaint.empty() ? 0 : ReadPipe(errorRead, complaint.data(), complaint.size());
        complaint.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        problem = "bubblewrap 無法建立沙箱";
        if (const std::string line = FirstLine(complaint); !line.empty()) problem += "：" + line;
    }
    ClosePipe(errorRead);
    return problem;
}

// Web data used to be kept below the cache folder, which WebKit opens, read
// and write, to every sandboxed web process (of this program and of every
// other WebKit program); what is left there goes.
void RemoveFormerWebData(const char* name) {
    const std::string cache = UserCacheFolder();
    if (cache.empty()) return;
    const std::string former = cache + "/tarnwick/" + (std::string(name) == "pages" ? "webview" : name);
    std::error_code ignored;
    if (IsOwnFolder(former)) std::filesystem::remove_all(former, ignored);
    std::filesystem::remove(cache + "/tarnwick", ignored);  // only when empty
}

// WebKit keeps the media keys in the data folder's "mediakeys" and binds its
// "v1", read and write, into every web process of the context. That name is
// a link to a 0700 folder of its own beside the data folders, so no part of a
// data folder is open to a web process; a former real folder there (keys of
// played media, fetched again when needed) goes.
bool KeepMediaKeysApart(const std::string& dataFolder, const std::string& keysFolder) {
    if (!EnsurePrivateFolder(keysFolder)) return false;
    const std::string link = dataFolder + "/mediakeys";
    struct stat info {};
    if (lstat(link.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            std::error_code error;
            if (std::filesystem::read_symlink(link, error) == keysFolder && !error) return true;
        }
        std::error_code ignored;
        std::filesystem::remove_all(link, ignored);
    }
    return symlink(keysFolder.c_str(), link.c_str()) == 0;
}

// The environment's proxies, which the network process no longer finds in
// its own environment (plat/environment.h).
void UseEnvironmentProxies(WebKitWebsiteDataManager* data) {
    const Proxies proxies = EnvironmentProxies();
    if (proxies.http.empty() && proxies.https.empty() && proxies.all.empty()) return;
    std::vector<std::string> direct;
    for (std::size_t at = 0; at <= proxies.direct.size();) {
        const std::size_t comma = std::min(proxies.direct.find(',', at), proxies.direct.size());
        std::string host = proxies.direct.substr(at, comma - at);
        host.erase(0, host.find_first_not_of(' '));
        host.erase(host.find_last_not_of(' ') + 1);
        if (!host.empty()) direct.push_back(host);
        at = comma + 1;
    }
    std::vector<const gchar*> ignore;
    for (const std::string& host : direct) ignore.push_back(host.c_str());
    ignore.push_back(nullptr);
    WebKitNetworkProxySettings* settings =
        webkit_network_proxy_settings_new(proxies.all.empty() ? nullptr : proxies.all.c_str(), ignore.data());
    if (!proxies.http.empty()) webkit_network_proxy_settings_add_proxy_for_scheme(settings, "http", proxies.http.c_str());
    if (!proxies.https.empty())
        webkit_network_proxy_settings_add_proxy_for_scheme(settings, "https", proxies.https.c_str());
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
}

}  // namespace

const std::string& WebSandboxProblem() {
    static const std::string problem = CheckSandbox();
    return problem;
}

WebKitWebContext* MakeWebContext(const char* name, GCallback onDownloadStarted) {
    RemoveFormerWebData(name);
    const std::string home = UserDataFolder();
    const std::string web = home.empty() ? std::string() : home + "/tarnwick/web/";
    const std::string folder = web.empty() ? std::string() : web + name;
    WebKitWebsiteDataManager* data =
        !folder.empty() && EnsurePrivateFolder(folder) && KeepMediaKeysApart(folder, web + "media-keys/" + name)
            ? webkit_website_data_manager_new("base-data-directory", folder.c_str(), "base-cache-directory",
                                              folder.c_str(), nullptr)
            : webkit_website_data_manager_new_ephemeral();
    UseEnvironmentProxies(data);
    WebKitWebContext* made = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // Web processes run in WebKit's sandbox (bubblewrap, with xdg-dbus-proxy
    // for the buses): a browser-engine bug in a page reaches neither the
    // member's files nor the session bus. Local files, the reports and what
    // they load beside them, are read by the network process, so the sandbox
    // needs no folder of ours. Set before the context starts a web process.
    webkit_web_context_set_sandbox_enabled(made, TRUE);
    webkit_web_context_set_cache_model(made, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    g_signal_connect(made, "download-started", onDownloadStarted, nullptr);
    return made;
}

}  // namespace plat::detail
