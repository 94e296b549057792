// The tarnwick executable: the desktop program's entry.
#include "app/WinMain.h"

int main() { return WinMain(nullptr, nullptr, "", 0); }
