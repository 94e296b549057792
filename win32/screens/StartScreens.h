// The run-time context's start screens: the program-wide message box (hidden,
// without a parent screen) and the main frame, shown.
#pragma once

class RTContext;
class UI;

// Makes both in the context's root manager; a layout that cannot be read
// leaves that screen out.
void CreateStartScreens(RTContext& context);
// Fits the building-block screen to the main frame again after a resize.
void LayoutMainFrameScreens(RTContext& context, UI* mainFrame);
// Installs CreateStartScreens as the context's start-screen hook and
// LayoutMainFrameScreens as its after-resize hook; the program does this once
// at start, before the view exists.
void InstallStartScreens();
