# The strategy list benchmark: GTK itself for the direct peer, and the
# program's resources for the main window.
target_link_libraries(desktop_bench PRIVATE PkgConfig::GTK3)
target_compile_definitions(desktop_bench PRIVATE TARNWICK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
