#include "wickcenter/WickCenter.h"

WickCenter* GlobalWickCenter = nullptr;

WickCenter::WickCenter(HTTPConnectionImp* connection) : serviceConnection(connection) { GlobalWickCenter = this; }

// The members then go in the reverse of their declaration order: patchFilePath,
// settingsPath, lastServiceMessage, member, bearerToken, the stock lists,
// backtestCode, the three reply holders, the strategy lists, password and
// account last. Each GCArray releases its records under its own lock.
WickCenter::~WickCenter() {
    if (GlobalWickCenter == this) GlobalWickCenter = nullptr;
}
