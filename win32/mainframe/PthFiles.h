// The .pth files of the backtest interpreter's site folders, read as
// CPython's `site` reads them as it starts (addsitedir and addpackage), and
// the paths their lines put on the interpreter's search path: a module in
// any of them may run in a backtest unasked (a sitecustomize there does).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "plat/folders.h"

// The most a .pth file may hold to be checked (`site` reads any): its bytes,
// and its path lines.
inline constexpr std::size_t kMostPthBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMostPthPaths = 1024;

// The path lines of a .pth file's text, as `site` takes them from the file
// read as UTF-8: lines end at LF, CR LF or CR; a line that starts with "#",
// holds nothing but white space, or starts with "import" and a space or a
// tab (code of the member's, run as it stands) names no path; the others
// lose the white space at their end (str.rstrip's). A line holding a NUL
// byte names nothing the interpreter can look up and is left out.
std::vector<std::string> PthPathLines(std::string_view text);

// The path `site` makes of a path line of a .pth file in the site folder
// `siteFolder`: the line when it is absolute, else the line below the site
// folder, with "." and ".." taken away by name, not by following links
// (os.path.abspath).
std::string SitePathOf(const std::string& siteFolder, const std::string& line);

struct PthFault {
    plat::PathTrust trust;  // the file's own fault, or that of a path it lists
    std::string pthFile;    // the .pth file at fault; "" when none is
    bool listed = false;    // `trust` is a path the file lists
    bool tooLarge = false;  // the file holds more than kMostPthBytes or kMostPthPaths
};

// The first fault of the .pth files of `siteFolders` that exist (in each, the
// regular files whose names end in ".pth" and do not start with "."): a file
// that is not sound itself (plat::CheckTrustedPath), one too large to check,
// or a path one of its lines names (plat::CheckTrustedSearchPath: when there,
// it is judged as a tree of the interpreter is; when not, nobody else may be
// able to make it). Adds the stamp of each site folder and each file read to
// `checked` (a file rewritten changes its stamp) and, with `watch`, watches
// each site folder (a file added) and the road of each listed path.
PthFault PthFilesProblem(const std::vector<std::string>& siteFolders, std::vector<plat::PathStamp>& checked,
                         plat::FolderWatch* watch = nullptr);
