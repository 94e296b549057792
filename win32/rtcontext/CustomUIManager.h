// The program's root screen manager: the toolkit's UIManager, made and owned
// by the run-time context, so that every screen of the view joins it.
#pragma once

#include "ui/UIManager.h"

class CustomUIManager : public UIManager {
public:
    CustomUIManager() = default;
    ~CustomUIManager() override;
};
