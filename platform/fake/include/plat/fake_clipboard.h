// Test controls of the in-memory clipboard (library plat_fake).
//
// The fake clipboard holds nothing, a text, or content without text (what
// another program leaves when it copies a picture only). SetClipboardText
// stores the text exactly as it is handed over, so tests see what a caller
// put on the clipboard; GetClipboardText answers the stored text. Tests play
// the other programs through the functions below.
#pragma once

#include <string>

namespace plat::fake {

enum class ClipboardContent { Empty, Text, ImageOnly };

// What the clipboard holds now, and its text (empty unless it holds text).
ClipboardContent ClipboardHolds();
const std::string& ClipboardText();

// Another program takes the clipboard: with a text, with a picture only, or
// empties it.
void SetForeignClipboardText(const std::string& utf8);
void SetForeignClipboardImage();
void EmptyClipboard();

// While set, every clipboard call fails (the clipboard cannot be taken, or its
// owner never answers) and leaves the content as it is.
void SetClipboardFailure(bool fail);

// How many times the program read or set the clipboard since the last reset.
int ClipboardReads();
int ClipboardWrites();

// Empties the clipboard and clears the failure switch and the counts; Reset()
// of plat/fake.h does this too.
void ResetClipboard();

}  // namespace plat::fake
