// The update program downloaded during a run is opened at shut-down only when
// the member agrees: a replaced server table or a compromised download host
// must not get its file opened silently.
#pragma once

#include <string>

// Asks the member, naming the file, whether to open the update program at
// `path`; on Yes hands it to the shell (RunShellFile). True when it was
// handed over, so the caller keeps the file's folder for the opener.
bool OfferUpdateFile(const std::string& path);
