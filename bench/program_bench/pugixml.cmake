# The settings-file benchmark's peer parses and writes the file with pugixml
# (Debian package) and copies the program's exit-block files from win32/res.
find_package(pugixml REQUIRED)
target_link_libraries(${name} PRIVATE pugixml::pugixml)
target_compile_definitions(${name} PRIVATE TARNWICK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
