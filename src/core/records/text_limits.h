// How long an incident's free texts may be. The forms accept at most these many characters (a
// real keyword, address or report is far shorter); a longer text that is already in a file
// (older files, other writers) is kept whole there and shown cut.
//
// Every screen that lays out a stored text cuts it with `shownText` first: the layout of a text
// costs time and memory by its length, and a widget as wide as its text would outgrow the screen.
#pragma once

#include <cstddef>
#include <string>

namespace feldora {

inline constexpr size_t kMaxKeywordChars = 200;
inline constexpr size_t kMaxAddressChars = 300;
inline constexpr size_t kMaxReporterChars = 200;
inline constexpr size_t kMaxRemarksChars = 4000;
// A situation report, and so any chronicle line.
inline constexpr size_t kMaxReportChars = 4000;

// The hint under a field: "höchstens 200 Zeichen".
std::string lengthHint(size_t maxChars);

// Characters (code points) of UTF-8 text.
size_t charCount(const std::string& text);

// The text itself when it has at most `maxChars` characters, else its first `maxChars - 1` and
// "…" (so `maxChars` characters in all). Never cuts inside a character.
std::string shownText(const std::string& text, size_t maxChars);

// What a form saves for a field that was filled with `shownText(stored, maxChars)` and now holds
// `typed`: the stored text while the field still shows its cut, so that saving an untouched field
// never shortens what is in the file; else what was typed.
std::string savedText(const std::string& stored, const std::string& typed, size_t maxChars);

} // namespace feldora
