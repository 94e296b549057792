// The base folder's checks, the backtest interpreter's trees and command
// line, and the base folder's "save" and "temp" folders. The temp folder is
// emptied at every start, so it must be ours: the folder we make carries a
// marker file, and only a real folder (not a link) with that marker is ever
// emptied. Any other "temp" (a user's own folder, a link to one) is left
// alone and the run gets a fresh private folder instead.
#pragma once

#include <string>
#include <vector>

#include "plat/folders.h"

// The interpreter the code editor runs, below the base folder.
inline constexpr const char* kInterpreterPath = "python/bin/python3";

// The folders outside the interpreter's own that it loads code from, found
// the way it finds them when it starts: the standard library of its base
// install (the `home` of a venv's pyvenv.cfg, else the folder of the real
// interpreter, and the first folder above that holds lib/pythonX.Y/os.py),
// its lib-dynload, the folder of the libpython it is linked against, and,
// where the venv takes the base install's packages (or there is no venv),
// the base install's site folders. Only folders that exist.
std::vector<std::string> InterpreterTrees(const std::string& interpreter);

// The site folders whose .pth files the interpreter's `site` reads as it
// starts, spelled as it spells them: a venv's own (from the interpreter's
// path as given, links and all), and the base install's where the venv takes
// its packages (or there is no venv); upstream's site-packages and Debian's
// dist-packages, lib and lib64 alike, whether they exist or not. No user
// site folder: the backtest starts the interpreter isolated (-I).
std::vector<std::string> SiteFolders(const std::string& interpreter);

// Why the interpreter at `interpreter` must not run a backtest, as a line for
// the member ("" when it may, or when there is no interpreter there): the
// interpreter where it really lives and each of its trees (links followed,
// a cycle of them ends) must be the running user's or root's and writable
// by nobody else, as the base folder's "python" is.
// A libpython the interpreter needs that the loader's lookup cannot place is
// a problem too: its folder would go unchecked. So is every path a line of a
// .pth file of its site folders puts on its search path, and every place an
// editable install's finder that such a file imports maps modules to, judged
// as the trees are, and a missing one that another user could make
// (PthFilesProblem).
std::string InterpreterProblem(const std::string& interpreter);
// The same, adding the stamp of everything it looked at (the interpreter, the
// folders above its real path, the venv configuration, the loader's cache,
// every folder of the trees, the site folders and their .pth files) to
// `checked`, and watching (when given) every folder of the trees, the site
// folders and the road of every path a .pth file lists.
std::string InterpreterProblem(const std::string& interpreter, std::vector<plat::PathStamp>& checked,
                               plat::FolderWatch* watch = nullptr);

// What BaseFolderProblem and each backtest check: `base` (links followed) and
// the folders above it, every entry below its "python" and "KestoLocal" (those
// present), then InterpreterProblem on `interpreter`; the first fault, with
// the stamps and the watch (when given) of all it looked at.
std::string CodeFoldersProblem(const std::string& base, const std::string& interpreter,
                               std::vector<plat::PathStamp>& checked, plat::FolderWatch* watch = nullptr);

// The command line of a backtest: the interpreter isolated (-I: no PYTHON*
// variables, no user site folder, no script folder on the path; the script
// puts the SDK's folder on the path itself), unbuffered output, the script.
std::vector<std::string> InterpreterCommand(const std::string& interpreter, const std::string& script);

// Why the program must not start with `base` as its base folder, as a line
// for the member ("" when it may). The program runs the interpreter in
// `base`/python and loads its SDK, layouts and settings from `base`, so the
// base folder, every file and folder below its "python" and its "KestoLocal"
// (those two when present; links are followed), and the interpreter where it
// really lives must belong to the running user (or to root) and be writable
// by no other user (no group or other write permission); so must each folder
// above the base folder, the two trees and the interpreter, but for a sticky
// one (/tmp); and so must the interpreter's trees (InterpreterProblem, whose
// verdict InterpreterCheck::Program() keeps for the backtests).
std::string BaseFolderProblem(const std::string& base);

// The name of the marker file inside a temp folder the program made.
inline constexpr const char* kTempFolderMarker = ".tarnwick-temp";

// Makes `base`/save (mode 0700) when missing and closes a save folder of
// this user that others could enter; false when it cannot be made.
bool PrepareSaveFolder(const std::string& base, std::string& saveFolder);

// The run's temp folder: `base`/temp, emptied (entries removed, links
// themselves never followed) when it is a real folder of this user carrying
// our marker (then closed to others, mode 0700), or newly made with it; otherwise a fresh 0700 folder in the system's temporary folder, and
// `isPrivate` is set (the caller removes that one at the end of the run).
// "" when no folder could be had.
std::string PrepareTempFolder(const std::string& base, bool& isPrivate);

// Removes a private temp folder PrepareTempFolder made.
void RemovePrivateTempFolder(const std::string& folder);
