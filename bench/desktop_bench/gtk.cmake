# The desktop benchmarks run the program's windows on the GTK backend (under
# xvfb-run) and compare with plain POSIX calls.
target_link_libraries(desktop_bench PRIVATE plat_gtk)
