#include "mainframe/ProgramFolders.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <system_error>

#include "mainframe/InterpreterCheck.h"
#include "mainframe/PthFiles.h"
#include "plat/folders.h"

namespace fs = std::filesystem;

namespace {

bool WriteMarker(const fs::path& folder) {
    std::FILE* file = std::fopen((folder / kTempFolderMarker).c_str(), "wbx");
    if (file == nullptr) return false;
    return std::fclose(file) == 0;
}

// Ours: a real folder of this user holding our marker (a regular file of this
// user). A folder others could read or write is closed again before use.
bool IsMarked(const fs::path& folder) {
    return plat::IsOwnFolder(folder.string()) && plat::IsOwnFile((folder / kTempFolderMarker).string()) &&
           plat::EnsurePrivateFolder(folder.string());
}

// Removes every entry but the marker; remove_all deletes a link, never what it
// points to.
bool EmptyMarkedFolder(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return false;
    bool whole = true;
    for (const fs::directory_entry& entry : entries) {
        if (entry.path().filename() == kTempFolderMarker) continue;
        std::error_code removeError;
        fs::remove_all(entry.path(), removeError);
        if (removeError) whole = false;
    }
    return whole;
}

// The line for the member that names what is wrong with a path; "" when
// nothing is.
std::string Describe(const plat::PathTrust& trust) {
    switch (trust.issue) {
        case plat::TrustIssue::None: return std::string();
        case plat::TrustIssue::Unreadable: return "「" + trust.path + "」無法讀取";
        case plat::TrustIssue::OtherOwner: return "「" + trust.path + "」屬於其他使用者";
        case plat::TrustIssue::OthersMayWrite: return "「" + trust.path + "」可由其他使用者寫入";
        case plat::TrustIssue::LeadsNowhere: return "「" + trust.path + "」連結的目標不存在";
        case plat::TrustIssue::OthersMayCreate: return "「" + trust.path + "」不存在，其他使用者可以建立它";
    }
    return std::string();
}

// The line for the member on a fault of the interpreter's .pth files.
std::string Describe(const PthFault& fault) {
    if (fault.tooLarge) return "「" + fault.pthFile + "」過大，無法檢查";
    if (fault.notUtf8) return "「" + fault.pthFile + "」不是 UTF-8 文字，無法確定 Python 怎麼讀它";
    if (!fault.locale.empty())
        return "「" + fault.pthFile + "」含有 ASCII 以外的字元，而 Python 以語系「" + fault.locale +
               "」的編碼讀它，無法確定它列出什麼";
    if (!fault.unread.empty())
        return "「" + fault.pthFile + "」的 import 行載入的「" + fault.finder + "」無法檢查它把模組對應到哪裡";
    if (!fault.listed) return Describe(fault.trust);
    if (!fault.finder.empty())
        return Describe(fault.trust) + "（由「" + fault.finder + "」把 Python 模組對應到這裡，「" + fault.pthFile +
               "」載入它；不再需要這個以可編輯方式安裝的套件時請移除它）";
    return Describe(fault.trust) + "（由「" + fault.pthFile + "」列入 Python 的搜尋路徑，不再需要時請刪除該行）";
}

bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// The Python version the interpreter's library is named after when nothing
// names it (the SDK's run time).
constexpr const char* kDefaultPythonVersion = "3.11";

using VenvConfig = std::map<std::string, std::string>;

std::string Trimmed(const std::string& text) {
    const std::size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string::npos) return std::string();
    return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The "key = value" lines of the venv's pyvenv.cfg, keys in lower case, as the
// interpreter reads them: beside it or one folder up. Nothing when it is no venv.
std::optional<VenvConfig> ReadVenvConfig(const fs::path& interpreter) {
    for (const fs::path& folder : {interpreter.parent_path(), interpreter.parent_path().parent_path()}) {
        std::ifstream in(folder / "pyvenv.cfg");
        if (!in) continue;
        VenvConfig values;
        for (std::string line; std::getline(in, line);) {
            const std::size_t equals = line.find('=');
            if (equals == std::string::npos) continue;
            values[Lower(Trimmed(line.substr(0, equals)))] = Trimmed(line.substr(equals + 1));
        }
        return values;
    }
    return std::nullopt;
}

std::string Value(const std::optional<VenvConfig>& venv, const char* key) {
    if (!venv) return std::string();
    const auto found = venv->find(key);
    return found == venv->end() ? std::string() : found->second;
}

// "X.Y" of the first "X.Y" in `text`; "" when there is none.
std::string MajorMinor(const std::string& text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::size_t end = at;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        if (end == at || end + 1 >= text.size() || text[end] != '.' ||
            !std::isdigit(static_cast<unsigned char>(text[end + 1])))
            continue;
        std::size_t minor = end + 1;
        while (minor < text.size() && std::isdigit(static_cast<unsigned char>(text[minor]))) ++minor;
        return text.substr(at, minor - at);
    }
    return std::string();
}

// The version in the venv's configuration, else in the real interpreter's name (python3.11).
std::string PythonVersion(const std::optional<VenvConfig>& venv, const fs::path& real) {
    for (const std::string& text : {Value(venv, "version"), Value(venv, "version_info"), real.filename().string()}) {
        const std::string version = MajorMinor(text);
        if (!version.empty()) return version;
    }
    return kDefaultPythonVersion;
}

// The first folder from `start` upwards that holds one of `landmarks`; empty when none does.
fs::path SearchUp(const fs::path& start, std::initializer_list<fs::path> landmarks) {
    for (fs::path at = start; !at.empty(); at = at.parent_path()) {
        for (const fs::path& landmark : landmarks)
            if (Exists(at / landmark)) return at;
        if (at == at.parent_path()) break;
    }
    return {};
}

// The site folders of the install at `prefix`, as upstream's and Debian's
// `site` name them (lib and lib64 alike), whether they exist or not.
std::vector<fs::path> SiteFolderForms(const fs::path& prefix, const std::string& version) {
    return {prefix / "lib" / version / "site-packages",   prefix / "lib64" / version / "site-packages",
            prefix / "lib" / version / "dist-packages",   prefix / "lib64" / version / "dist-packages",
            prefix / "local" / "lib" / version / "dist-packages", prefix / "lib" / "python3" / "dist-packages"};
}

// Where the interpreter finds its base install and what its `site` reads.
struct InstallLayout {
    std::optional<VenvConfig> venv;
    std::string version;     // "python3.11"
    fs::path prefix;         // of the standard library; empty when not found
    fs::path execPrefix;     // of lib-dynload; empty when not found
    bool takesBasePackages;  // the base install's site folders are read
};

// Nothing when the interpreter's real path cannot be had.
std::optional<InstallLayout> LayoutOf(const std::string& interpreter, fs::path& real) {
    std::error_code error;
    real = fs::canonical(interpreter, error);
    if (error) return std::nullopt;
    InstallLayout layout;
    layout.venv = ReadVenvConfig(interpreter);
    layout.version = "python" + PythonVersion(layout.venv, real);
    const fs::path library = fs::path("lib") / layout.version;
    // A venv's base install is searched from its "home"; a plain install from its real folder.
    const std::string home = Value(layout.venv, "home");
    const fs::path start = home.empty() ? real.parent_path() : fs::path(home);
    layout.prefix = SearchUp(start, {library / "os.py", library / "os.pyc"});
    layout.execPrefix = SearchUp(start, {library / "lib-dynload"});
    layout.takesBasePackages =
        !layout.venv || Lower(Value(layout.venv, "include-system-site-packages")) == "true";
    return layout;
}

// Whether `inner` is `outer` or lies below it.
bool IsWithin(const fs::path& inner, const fs::path& outer) {
    const auto [end, at] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return end == outer.end();
}

// The existing folders of `candidates` by real path, without one that lies in another.
std::vector<std::string> OutermostFolders(const std::vector<fs::path>& candidates) {
    std::vector<fs::path> real;
    for (const fs::path& candidate : candidates) {
        std::error_code error;
        const fs::path path = fs::canonical(candidate, error);
        if (!error && fs::is_directory(path, error)) real.push_back(path);
    }
    std::vector<std::string> folders;
    for (std::size_t i = 0; i < real.size(); ++i) {
        bool inside = false;
        for (std::size_t j = 0; j < real.size() && !inside; ++j)
            inside = j != i && IsWithin(real[i], real[j]) && (real[i] != real[j] || j < i);
        if (!inside) folders.push_back(real[i].string());
    }
    return folders;
}

// The stamps of `path` and of its real path, which `stamp` makes, and of every folder above that.
// The folders above are held by what they are, their type, mode and owner, not their times:
// entries come and go all day in a home or temp folder, and a folder put in place of one has
// another identity.
void StampUpwards(const std::string& path, std::vector<plat::PathStamp>& checked,
                  plat::PathStamp (*stamp)(const std::string&) = plat::StampOf) {
    checked.push_back(stamp(path));
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    if (error) return;
    checked.push_back(stamp(real.string()));
    for (fs::path above = real.parent_path(); !above.empty(); above = above.parent_path()) {
        checked.push_back(plat::StatusStampOf(above.string()));
        if (above == above.parent_path()) break;
    }
}

// InterpreterTrees of an interpreter with its layout and its libpython (FindNeededLibrary) found.
std::vector<std::string> InterpreterTrees(const InstallLayout& layout, const plat::NeededLibrary& libpython) {
    const fs::path library = fs::path("lib") / layout.version;
    std::vector<fs::path> candidates;
    if (!layout.prefix.empty()) candidates.push_back(layout.prefix / library);
    if (!layout.execPrefix.empty()) candidates.push_back(layout.execPrefix / library / "lib-dynload");
    if (!libpython.path.empty()) candidates.push_back(fs::path(libpython.path).parent_path());
    // The base install's packages are on the path of a plain install, and of a venv that takes them.
    if (!layout.prefix.empty() && layout.takesBasePackages)
        for (const fs::path& site : SiteFolderForms(layout.prefix, layout.version)) candidates.push_back(site);
    return OutermostFolders(candidates);
}

// SiteFolders of `interpreter`, whose layout is found.
std::vector<std::string> SiteFolders(const std::string& interpreter, const InstallLayout& layout) {
    // `site` takes a venv's folder from the interpreter's path as it was started, links and all
    // (os.path.abspath, which drops "." and ".." by name).
    std::vector<fs::path> prefixes;
    if (layout.venv) prefixes.push_back(fs::absolute(interpreter).lexically_normal().parent_path().parent_path());
    if (layout.takesBasePackages)
        for (const fs::path& prefix : {layout.prefix, layout.execPrefix})
            if (!prefix.empty()) prefixes.push_back(prefix);
    std::vector<std::string> folders;
    for (const fs::path& prefix : prefixes)
        for (const fs::path& site : SiteFolderForms(prefix, layout.version))
            if (std::find(folders.begin(), folders.end(), site.string()) == folders.end())
                folders.push_back(site.string());
    return folders;
}

}  // namespace

std::vector<std::string> InterpreterTrees(const std::string& interpreter) {
    fs::path real;
    const std::optional<InstallLayout> layout = LayoutOf(interpreter, real);
    if (!layout) return {};
    return InterpreterTrees(*layout, plat::FindNeededLibrary(real.string(), "libpython"));
}

std::vector<std::string> SiteFolders(const std::string& interpreter) {
    fs::path real;
    const std::optional<InstallLayout> layout = LayoutOf(interpreter, real);
    if (!layout) return {};
    return SiteFolders(interpreter, *layout);
}

std::string InterpreterProblem(const std::string& interpreter) {
    std::vector<plat::PathStamp> ignored;
    return InterpreterProblem(interpreter, ignored);
}

std::string InterpreterProblem(const std::string& interpreter, std::vector<plat::PathStamp>& checked,
                               plat::FolderWatch* watch) {
    // What decides where the interpreter and its trees are: the interpreter where it really
    // lives and the folders above it, its venv's configuration, the loader's cache.
    StampUpwards(interpreter, checked);
    for (const fs::path& folder : {fs::path(interpreter).parent_path(), fs::path(interpreter).parent_path().parent_path()})
        checked.push_back(plat::StampOf((folder / "pyvenv.cfg").string()));
    checked.push_back(plat::StampOf(plat::kLoaderCache));
    if (!Exists(interpreter)) return std::string();
    // The interpreter itself where it really lives (a venv's links lead out of `python`).
    if (std::string problem = Describe(plat::CheckTrustedPath(interpreter)); !problem.empty()) return problem;
    // Worked out once for its trees and its site folders; without its real path it has neither.
    fs::path real;
    const std::optional<InstallLayout> layout = LayoutOf(interpreter, real);
    if (!layout) return std::string();
    // A libpython the interpreter needs but the lookup cannot place would go unchecked.
    const plat::NeededLibrary libpython = plat::FindNeededLibrary(real.string(), "libpython");
    if (libpython.needed && libpython.path.empty()) return "找不到「" + real.string() + "」連結的 libpython";
    for (const std::string& tree : InterpreterTrees(*layout, libpython))
        if (std::string problem = Describe(plat::CheckTrustedTree(tree, checked, watch)); !problem.empty())
            return problem;
    // What the .pth files of its site folders put on its search path.
    return Describe(PthFilesProblem(SiteFolders(interpreter, *layout), checked, watch));
}

std::string CodeFoldersProblem(const std::string& base, const std::string& interpreter,
                               std::vector<plat::PathStamp>& checked, plat::FolderWatch* watch) {
    const fs::path folder = base;
    // The base folder's own mode and owner (the run's files and logs come and go in it), and
    // which folders its "python" and "KestoLocal" are (one made or put in their place later).
    StampUpwards(base, checked, plat::StatusStampOf);
    std::string problem = Describe(plat::CheckTrustedPath(base));
    // Every file below them is run or loaded: the venv's packages, the SDK.
    for (const char* name : {"python", "KestoLocal"}) {
        checked.push_back(plat::StatusStampOf((folder / name).string()));
        if (problem.empty() && Exists(folder / name))
            problem = Describe(plat::CheckTrustedTree((folder / name).string(), checked, watch));
    }
    if (problem.empty()) problem = InterpreterProblem(interpreter, checked, watch);
    return problem;
}

std::vector<std::string> InterpreterCommand(const std::string& interpreter, const std::string& script) {
    return {interpreter, "-I", "-u", script};
}

std::string BaseFolderProblem(const std::string& base) {
    return InterpreterCheck::Program().CheckNow((fs::path(base) / kInterpreterPath).string(), base);
}

// The member's strategies and settings are for the member alone.
bool PrepareSaveFolder(const std::string& base, std::string& saveFolder) {
    saveFolder = base + "/save";
    std::error_code error;
    return plat::EnsurePrivateFolder(saveFolder) || fs::is_directory(saveFolder, error);
}

std::string PrepareTempFolder(const std::string& base, bool& isPrivate) {
    isPrivate = false;
    const fs::path folder = fs::path(base) / "temp";
    std::error_code error;
    if (!fs::exists(fs::symlink_status(folder, error))) {
        if (plat::EnsurePrivateFolder(folder.string()) && WriteMarker(folder)) return folder.string();
    } else if (IsMarked(folder) && EmptyMarkedFolder(folder)) {
        return folder.string();
    }
    isPrivate = true;
    return plat::MakePrivateTempFolder("tarnwick-temp-");
}

void RemovePrivateTempFolder(const std::string& folder) {
    if (folder.empty()) return;
    std::error_code error;
    fs::remove_all(folder, error);
}
