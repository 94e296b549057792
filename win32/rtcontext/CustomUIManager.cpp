#include "rtcontext/CustomUIManager.h"

// The base destructor closes every screen and frees the desktop.
CustomUIManager::~CustomUIManager() = default;
