# Peers of the JSON and XML benchmarks (Debian packages), linked to this
# benchmark program only.
find_package(nlohmann_json REQUIRED)
find_package(RapidJSON REQUIRED)  # header-only, in the default include path
find_package(tinyxml2 REQUIRED)
find_package(pugixml REQUIRED)
target_link_libraries(${name} PRIVATE nlohmann_json::nlohmann_json tinyxml2::tinyxml2 pugixml::pugixml)
