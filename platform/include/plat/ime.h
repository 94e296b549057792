// The input method of a window (Win32's IMM32 in this layer's vocabulary):
// where the composition window sits, the font it uses, and closing it.
//
// The GTK backend gives each window that receives keys an input-method
// context of its own (GtkIMMulticontext): key events pass through it first,
// committed text arrives as WM_CHAR messages of UTF-16 units (a character
// outside the BMP as a surrogate pair), and a composition that starts or
// changes sends WM_IME_STARTCOMPOSITION and WM_IME_COMPOSITION. A key the
// input method takes while composing arrives as WM_KEYDOWN VK_PROCESSKEY.
// The fake backend records the calls (plat/fake_ime.h).
#pragma once

#include <cstdint>
#include <string>

#include "plat/window.h"

namespace plat {

constexpr std::uint32_t WM_IME_STARTCOMPOSITION = 0x010D;
constexpr std::uint32_t WM_IME_ENDCOMPOSITION = 0x010E;
constexpr std::uint32_t WM_IME_COMPOSITION = 0x010F;
constexpr std::uint32_t VK_PROCESSKEY = 0xE5;

// The composition font (LOGFONTW's fields the program sets).
struct ImeFont {
    std::string face;
    int height = 0;  // negative: character height in pixels
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
};

// Whether the window has an input context (ImmGetContext answering one).
bool ImeHasContext(WindowId window);
void ImeSetCompositionFont(WindowId window, const ImeFont& font);
// The composition window's place, in the window's client coordinates
// (CFS_FORCE_POSITION).
void ImeSetCompositionWindow(WindowId window, Point client);
// Opening or closing the input method; closing drops a composition under way.
void ImeSetOpenStatus(WindowId window, bool open);

}  // namespace plat
