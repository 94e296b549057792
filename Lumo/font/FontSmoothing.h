// The process's font-smoothing switch: with it on glyphs are rendered with
// grey-level (anti-aliased) coverage, with it off as one-bit masks. On by
// default; the render device switches it on while it has its fonts set up
// and puts the earlier value back when it releases them.
#pragma once

bool GetFontSmoothing();
void SetFontSmoothing(bool on);
