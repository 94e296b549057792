// The run-time context's start screens: the program-wide message box (hidden,
// without a parent screen) and the main frame, shown.
#pragma once

class RTContext;

// Makes both in the context's root manager; a layout that cannot be read
// leaves that screen out.
void CreateStartScreens(RTContext& context);
// Installs CreateStartScreens as the context's start-screen hook.
void InstallStartScreens();
