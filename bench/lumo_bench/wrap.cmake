# The word-wrap benchmark compares with Pango's line breaking on FreeType
# (Debian libpango1.0-dev), linked to this benchmark program only.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PANGOFT2 REQUIRED IMPORTED_TARGET pangoft2)
target_link_libraries(${name} PRIVATE PkgConfig::PANGOFT2)
