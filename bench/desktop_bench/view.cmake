# The view frame benchmark: the toolkit's clipboard service comes from the
# GTK backend, so the backend follows the toolkit on the link line.
target_link_libraries(desktop_bench PRIVATE lumo plat_gtk)
