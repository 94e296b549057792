# Peers of the HTML benchmark (Debian libgumbo-dev and libxml2-dev), linked to
# this benchmark program only.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HTML_PEERS REQUIRED IMPORTED_TARGET gumbo libxml-2.0)
target_link_libraries(${name} PRIVATE PkgConfig::HTML_PEERS)
