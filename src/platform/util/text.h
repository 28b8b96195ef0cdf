// Text helpers for the program's German UTF-8 texts.
#pragma once

#include <string>
#include <string_view>

namespace feldora {

// Without leading and trailing white space (space, tab, line breaks, form feed, vertical tab).
std::string trimmed(const std::string& text);

// Lower or upper case of ASCII letters and of the German umlauts (and other Latin-1 letters) of
// UTF-8 text; every other byte is kept as it is, so the result is valid wherever the input was.
std::string lowerCase(const std::string& text);
std::string upperCase(const std::string& text);

} // namespace feldora
