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

// The path lines of a .pth file's text, as every `site` the bundled
// interpreter may be takes them from the file read as UTF-8, all readings
// together (each path once, in the order first found): Python 3.11 and
// earlier end lines at LF, CR LF or CR and keep a byte-order mark as part of
// the first line; 3.13 and later drop the mark and end lines wherever
// str.splitlines does (also at VT, FF, the bytes 0x1C to 0x1E, U+0085, U+2028
// and U+2029), so "\ufeff/tmp/x" and "import os\v/tmp/x" name /tmp/x there.
// In each reading a line that starts with "#", holds nothing but white
// space, or starts with "import" and a space or a tab (code of the member's,
// run as it stands) names no path; the others lose the white space at their
// end (str.rstrip's). A line holding a NUL byte names nothing the
// interpreter can look up and is left out.
std::vector<std::string> PthPathLines(std::string_view text);
// The import lines of the same readings, each once.
std::vector<std::string> PthImportLines(std::string_view text);

// The path `site` makes of a path line of a .pth file in the site folder
// `siteFolder`: the line when it is absolute, else the line below the site
// folder, with "." and ".." taken away by name, not by following links
// (os.path.abspath).
std::string SitePathOf(const std::string& siteFolder, const std::string& line);

struct PthFault {
    plat::PathTrust trust;  // the file's own fault, or that of a path it lists
    std::string pthFile;    // the .pth file at fault; "" when none is
    bool listed = false;    // `trust` is a path the file lists, or a finder it imports maps
    bool tooLarge = false;  // the file holds more than kMostPthBytes or kMostPthPaths
    bool notUtf8 = false;   // the file is not UTF-8 text: Python 3.11 reads it in the locale's encoding
    std::string locale;     // the member's locale, not a UTF-8 one, in which 3.11 reads the file (beyond ASCII)
    std::string finder;     // the editable install's finder whose mapping names `trust.path`
    std::string unread;     // a module an import line of the file imports whose mapping cannot be read
};

// The first fault of the .pth files of `siteFolders` that exist (in each, the
// regular files whose names end in ".pth", hidden ones too: Python 3.11's
// `site` reads them): a file that is not sound itself (plat::CheckTrustedPath),
// one too large to check, one that is not UTF-8 text (Python 3.11 decodes it
// in the locale's encoding, and 3.13 falls back to that, where a byte such as
// 0x85 is a character of its own and white space; only UTF-8 text is read
// here), one that holds more than ASCII where the member's character locale
// (LC_ALL, LC_CTYPE, LANG) does not name UTF-8 as its codeset (3.11 reads it
// in that locale's encoding), or a path one of its lines names
// (plat::CheckTrustedSearchPath: when there, it is judged as a tree of the
// interpreter is; when not, nobody else may be able to make it). An import
// line that imports an editable install's finder (EditableFinders.h) has the
// places its mapping sends modules to judged the same way (every
// FinderCandidates of each), from each file of the finder's name found in the
// site folders and the listed paths; a finder found there in a form the
// check cannot read (no .py file, a mapping of another form) is a fault of
// its own. Adds the stamp of each site folder and each file read to
// `checked` (a file rewritten changes its stamp) and, with `watch`, watches
// each site folder (a file added) and the road of each listed or mapped path.
PthFault PthFilesProblem(const std::vector<std::string>& siteFolders, std::vector<plat::PathStamp>& checked,
                         plat::FolderWatch* watch = nullptr);
