// The finders a setuptools editable install leaves in a site folder
// (`__editable___<project>_<version>_finder.py`, put to work by an import line
// of its .pth file): their MAPPING sends a top-level module to a folder (or a
// module file without its suffix) of the project, their NAMESPACES a
// namespace package to folders; the interpreter then imports from those
// places, which lie outside every search path. They are read here from the
// file's text, never run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The finder modules an import line of a .pth file names, each once: every
// name in it that setuptools' form of a finder's name has
// ("__editable___" ... "_finder"), or another build tool's (hatchling's
// "_editable_impl_<project>", meson-python's "_<project>_editable_loader"),
// wherever it stands (import, __import__, from), so none is missed; the
// line's other code is not read.
std::vector<std::string> EditableFinderModules(std::string_view line);

// Whether the finder module is setuptools' (whose mapping EditableFinderPlaces
// reads); another build tool's maps modules in code and cannot be read.
bool IsSetuptoolsFinder(std::string_view module);

// The places the finder's text maps modules to: every value of its MAPPING
// and every folder its NAMESPACES lists, as bytes of the file system (a
// "\udcXX" escape is the byte 0xXX that Python could not decode). Nothing
// when either literal is missing or is not a plain dict of string literals
// (the form setuptools writes: {'pkg': '/src/pkg'} and {'ns': ['/src/ns']}),
// when code anywhere in the text does more than read either (a second
// assignment, "MAPPING.update(...)", an item set or deleted, an alias, the
// name handed to a call, globals(), setattr, exec and the like), or when a
// place is no absolute path (the finder would take it from the
// folder the interpreter runs in).
std::optional<std::vector<std::string>> EditableFinderPlaces(std::string_view text);

// The files and folders the finder may load a module mapped to `place` from:
// the place itself (a package folder, searched for its submodules too) and
// the place with a module suffix instead of its own (pathlib's with_suffix:
// "/src/mod" -> "/src/mod.py", "/src/mod.so"): ".py" always (a file not there
// yet), and every entry of the place's folder whose name is the place's stem
// and a dot and more.
std::vector<std::string> FinderCandidates(const std::string& place);
