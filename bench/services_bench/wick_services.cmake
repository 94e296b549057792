# The service-client cases: the AI request posts its reply to a window of the
# in-memory backend; its peer parses the same reply with nlohmann-json.
find_package(nlohmann_json REQUIRED)
target_link_libraries(${name} PRIVATE plat_fake nlohmann_json::nlohmann_json)
