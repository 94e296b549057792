# The render benchmarks draw on a surfaceless EGL context.
target_link_libraries(${name} PRIVATE PkgConfig::EGL)
