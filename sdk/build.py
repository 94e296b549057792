"""Builds the SDK as users get it, into build/KestoLocal.

Every deliverable module is compiled by Cython 3 into an extension module with
its full dotted name; every other file of the packages is copied as it is.
Both steps only redo what changed since the last run.

    .venv/bin/python sdk/build.py [--force] [--jobs N] [--cmake-build DIR]
"""
import argparse
import compileall
import glob
import os
import py_compile
import shutil
import sys
import sysconfig

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "build", "KestoLocal")
WORK = os.path.join(ROOT, "build", "cython")

# Package trees shipped in build/KestoLocal: (source folder, folder name in the build).
PACKAGES = [
    ("sdk/tvkmaxpy", "tvkmaxpy"),
]

# Modules shipped compiled: (full dotted module name, source file).
DELIVERABLES = [
    ("tvkmaxpy._datafiles", "sdk/tvkmaxpy/_datafiles.py"),
    ("tvkmaxpy.kvtb.download", "sdk/tvkmaxpy/kvtb/download.py"),
    ("tvkmaxpy.uskvtb.Strandor", "sdk/tvkmaxpy/uskvtb/Strandor.py"),
    ("tvkmaxpy.uskvtb.Mervale", "sdk/tvkmaxpy/uskvtb/Mervale.py"),
    ("tvkmaxpy._stores", "sdk/tvkmaxpy/_stores.py"),
    ("pyBrisko._brkGateway", "pyBrisko/_brkGateway.py"),
    ("pyBrisko._standin", "pyBrisko/_standin.py"),
    ("pyBrisko.brkOrderAPI", "pyBrisko/brkOrderAPI.py"),
    ("pyBrisko.brkQuoteAPI", "pyBrisko/brkQuoteAPI.py"),
    ("tvkmaxpy._tablecache", "sdk/tvkmaxpy/_tablecache.py"),
    ("tvkmaxpy.kvtb.Haskin", "sdk/tvkmaxpy/kvtb/Haskin.py"),
    # Data-service REST access.
    ("tvkmaxpy._rest", "sdk/tvkmaxpy/_rest.py"),
    ("tvkmaxpy.Pellith", "sdk/tvkmaxpy/Pellith.py"),
    ("tvkmaxpy.Wendrel", "sdk/tvkmaxpy/Wendrel.py"),
    ("tvkmaxpy.Ossmere", "sdk/tvkmaxpy/Ossmere.py"),
    # Vendor quote feed (the vendor client package beside it stays plain Python).
    ("tvkmaxpy.vendorfeed.Corvath", "sdk/tvkmaxpy/vendorfeed/Corvath.py"),
    # The Taiwan data store.
    ("tvkmaxpy.kvtb.data", "sdk/tvkmaxpy/kvtb/data.py"),
    # Live quotes.
    ("tvkmaxpy.quote", "sdk/tvkmaxpy/quote.py"),
    # The session.
    ("tvkmaxpy._config", "sdk/tvkmaxpy/_config.py"),
    ("tvkmaxpy.url", "sdk/tvkmaxpy/url.py"),
    # The backtest and its report object.
    ("tvkmaxpy.backtest", "sdk/tvkmaxpy/backtest.py"),
]

# Single files shipped as they are: (source, path in the build).
SHIPPED_FILES = [
    ("pyBrisko/__init__.py", "pyBrisko/__init__.py"),
]

# The gateway library, built by CMake (pyBrisko/native) into the build tree's
# pyBrisko folder; shipped beside the wrappers, which load it from there.
GATEWAY_LIBRARY = "pyBrisko/pyBriskoAPI_64.so"

COMPILER_DIRECTIVES = {
    "language_level": 3,
    # Annotations document the interface; argument checks are the code's own.
    "annotation_typing": False,
    "binding": True,
}

# Files and folders never copied: caches, and data the SDK downloads at run time.
SKIPPED_NAMES = {"__pycache__", "_data", "_us_cache"}
SKIPPED_SUFFIXES = (".pyc", ".so", ".c", ".pyd")


def _compiled_sources():
    return {os.path.normpath(os.path.join(ROOT, source)) for _, source in DELIVERABLES}


def _copy_if_changed(source, target):
    if os.path.exists(target):
        same_size = os.path.getsize(target) == os.path.getsize(source)
        if same_size and os.path.getmtime(target) >= os.path.getmtime(source):
            return
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copy2(source, target)


def copy_packages():
    """Mirrors the non-compiled files; a compiled module's source never lands in the build."""
    compiled = _compiled_sources()
    for source_dir, name in PACKAGES:
        source_root = os.path.join(ROOT, source_dir)
        for folder, dirs, files in os.walk(source_root):
            dirs[:] = [d for d in dirs if d not in SKIPPED_NAMES]
            relative = os.path.relpath(folder, source_root)
            for file_name in files:
                if file_name.endswith(SKIPPED_SUFFIXES):
                    continue
                source = os.path.normpath(os.path.join(folder, file_name))
                target = os.path.normpath(os.path.join(OUT, name, relative, file_name))
                if source in compiled:
                    if os.path.exists(target):
                        os.remove(target)
                    continue
                _copy_if_changed(source, target)
    for source, target in SHIPPED_FILES:
        _copy_if_changed(os.path.join(ROOT, source), os.path.join(OUT, target))


def compile_bytecode():
    """Ships the bytecode of the plain modules, checked against their sources at import. A script
    run from the build then never makes a `__pycache__` folder of its own in the package: made
    under a desktop's umask 002 it would be group-writable, and the desktop program refuses to
    start from a folder with such a folder in it."""
    before = os.umask(0o022)
    try:
        if not compileall.compile_dir(OUT, quiet=1, workers=1,
                                      invalidation_mode=py_compile.PycInvalidationMode.CHECKED_HASH):
            sys.exit("build: a module of " + OUT + " does not compile")
    finally:
        os.umask(before)


def gateway_library(cmake_build):
    """The gateway library of the given CMake build tree, or of the newest one under build/."""
    if cmake_build:
        library = os.path.join(os.path.abspath(cmake_build), GATEWAY_LIBRARY)
        if not os.path.exists(library):
            sys.exit("build: " + library + " is missing (build that C++ tree first: it makes the gateway library)")
        return library
    found = [path for path in glob.glob(os.path.join(ROOT, "build", "*", GATEWAY_LIBRARY))
             if not path.startswith(OUT + os.sep)]
    if not found:
        sys.exit("build: no C++ build under build/ has made " + GATEWAY_LIBRARY + " (build the C++ tree first)")
    return max(found, key=os.path.getmtime)


def ship_gateway_library(library):
    """Copies the library beside the wrappers, renamed into place: a process
    that has the old copy mapped keeps a whole file."""
    target = os.path.join(OUT, GATEWAY_LIBRARY)
    if os.path.exists(target) and os.path.getsize(target) == os.path.getsize(library) \
            and os.path.getmtime(target) == os.path.getmtime(library):
        return
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copy2(library, target + ".tmp")
    os.replace(target + ".tmp", target)


def compile_deliverables(force, jobs):
    from Cython.Build import cythonize
    from setuptools import Distribution, Extension

    extensions = [Extension(name, [os.path.join(ROOT, source)], extra_compile_args=["-g0"])
                  for name, source in DELIVERABLES]
    extensions = cythonize(extensions, build_dir=WORK, force=force, quiet=True, nthreads=jobs,
                           compiler_directives=COMPILER_DIRECTIVES)
    distribution = Distribution({"ext_modules": extensions, "script_name": "build.py"})
    distribution.verbose = 0
    command = distribution.get_command_obj("build_ext")
    command.build_lib = OUT
    command.build_temp = os.path.join(WORK, "temp")
    command.force = force
    command.parallel = jobs
    distribution.run_command("build_ext")


def main(argv=None):
    parser = argparse.ArgumentParser(description="Compile the SDK into build/KestoLocal.")
    parser.add_argument("--force", action="store_true", help="rebuild every module")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--cmake-build", metavar="DIR",
                        help="the C++ build tree whose gateway library is shipped (default: the newest under build/)")
    args = parser.parse_args(argv)
    include = sysconfig.get_paths()["include"]
    if not os.path.exists(os.path.join(include, "Python.h")):
        sys.exit("build: Python.h not found in " + include + " (install the Python headers)")
    os.chdir(ROOT)
    copy_packages()
    ship_gateway_library(gateway_library(args.cmake_build))
    compile_deliverables(args.force, max(1, args.jobs))
    compile_bytecode()
    print("build: %d compiled modules in %s" % (len(DELIVERABLES), os.path.relpath(OUT, ROOT)))


if __name__ == "__main__":
    main()
