# The program benchmarks' peer for reading service replies: nlohmann-json
# (Debian package), linked to this benchmark program only.
find_package(nlohmann_json REQUIRED)
target_link_libraries(${name} PRIVATE nlohmann_json::nlohmann_json)
