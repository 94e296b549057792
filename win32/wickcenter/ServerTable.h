// The endpoints and credentials of the program's services: two built-in
// tables of eight texts (a test installation and production) and the active
// table, which is production unless the file named by the environment
// variable TARNWICK_SERVER_TABLE replaces it (the local services write such a
// file for the program they serve).
//
// A table file is one JSON object with the eight keys of kServerTableKeys.
// The entries that name where code and the program's own requests go (the AI
// service, the management service, the update program and the block menu)
// must be https addresses; a file that breaks this, lacks a key or does not
// parse is refused and the active table stays as it was.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum ServerEntry : std::size_t {
    SERVER_AI_BASE_URL = 0,     // ".../tarnWickAiApi"; request paths are appended
    SERVER_APP_ID = 1,          // 13 decimal digits
    SERVER_APP_SECRET = 2,      // 31 lower-case letters and digits
    SERVER_MANAGEMENT_URL = 3,  // ".../NovenApi/dataTrans.do"
    SERVER_PRODUCT_ID = 4,      // 20 decimal digits
    SERVER_PATCH_URL = 5,       // ".../files/Tarnwick_Patch.exe"
    SERVER_WEB_PAGE_URL = 6,    // ".../Tarnwick/index"
    SERVER_MENU_URL = 7,        // ".../ST_Menu.json"
};

inline constexpr std::size_t kServerEntryCount = 8;

// The keys of a table file, by entry.
inline constexpr std::array<std::string_view, kServerEntryCount> kServerTableKeys = {
    "aiBaseUrl", "appId", "appSecret", "managementUrl", "productId", "patchUrl", "webPageUrl", "menuUrl"};

struct ServerTable {
    std::array<std::string, kServerEntryCount> entries;

    const std::string& operator[](ServerEntry entry) const { return entries[entry]; }
};

extern const ServerTable TestServerTable;
extern const ServerTable ProductionServerTable;

// A copy of the active table. On first use the table of TARNWICK_SERVER_TABLE
// is taken when the variable names an acceptable file.
ServerTable ActiveServerTable();
// Makes `table` the active table (start-up and tests).
void SetActiveServerTable(const ServerTable& table);

// Reads a table file into `table`. False, with `fault` saying why and `table`
// unchanged, when the file cannot be read or is refused.
bool ReadServerTableFile(const std::string& path, ServerTable& table, std::string& fault);
// True when `url` starts with "https://" and names a host.
bool IsHttpsUrl(std::string_view url);
// True for an https address, or a plain "http://" one whose host is a
// loopback address (127.0.0.0/8, [::1], localhost).
bool IsHttpsOrLoopbackUrl(std::string_view url);

// The origins the service page's view shows pages and frames of (as
// plat::WebOrigin gives them): the web page's own origin only (which a table
// file may put on loopback http); none when its address has no origin.
std::vector<std::string> ServiceWebOrigins(const ServerTable& table);

// When TARNWICK_SERVER_TABLE names a file, makes its table active. False (one
// line to the debugger output, active table unchanged) when the file is
// refused; true when it was taken or the variable is unset or empty.
bool ApplyServerTableSetting();
