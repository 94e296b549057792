// The program's own title and version, the machine's identifier and the
// operating system's version, as the management service reports them.
#pragma once

#include <string>
#include <string_view>

// Reads ProductName and ProductVersion from the program's version block into
// ProgramTitle and ProgramVersion. True only when both were read; without a
// block both keep their values, without a version only the title changes.
bool GetProductVersionInfo();

// The machine's identifier (GUID form, lower case). Always true: when the
// identifier cannot be read, `guid` keeps what it held.
bool GetMachineGuid(std::string& guid);

// The operating system's version as "major.minor".
std::string GetOsVersionText();

// True when the dotted version text is greater than ProgramVersion. Each
// version counts as the sum of part x 100^(places to its right), over as many
// places as the longer of the two has, in wrapping 32-bit arithmetic; so a
// part of 100 or more carries into the place on its left.
bool IsNewerVersion(std::string_view version);
