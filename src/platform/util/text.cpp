#include "platform/util/text.h"

#include <cctype>

namespace feldora {

std::string trimmed(const std::string& text) {
    const char* ws = " \t\n\r\f\v";
    size_t b = text.find_first_not_of(ws);
    if (b == std::string::npos) {
        return {};
    }
    size_t e = text.find_last_not_of(ws);
    return text.substr(b, e - b + 1);
}

namespace {

// Latin-1 letters stand in UTF-8 as 0xC3 followed by 0x80…0x9E (upper) or 0xA0…0xBE (lower);
// 0x97 and 0xB7 are the multiplication and division signs.
template <bool Upper> std::string mapCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0xC3 && i + 1 < text.size()) {
            unsigned char d = static_cast<unsigned char>(text[i + 1]);
            if (Upper && d == 0x9F) { // ß has no capital of its own in German writing: SS
                out += "SS";
                ++i;
                continue;
            }
            if (Upper && d >= 0xA0 && d <= 0xBE && d != 0xB7) {
                d = static_cast<unsigned char>(d - 0x20);
            } else if (!Upper && d >= 0x80 && d <= 0x9E && d != 0x97) {
                d = static_cast<unsigned char>(d + 0x20);
            }
            out += char(c);
            out += char(d);
            ++i;
            continue;
        }
        if (c < 0x80) {
            c = static_cast<unsigned char>(Upper ? std::toupper(c) : std::tolower(c));
        }
        out += char(c);
    }
    return out;
}

} // namespace

std::string lowerCase(const std::string& text) {
    return mapCase<false>(text);
}

std::string upperCase(const std::string& text) {
    return mapCase<true>(text);
}

} // namespace feldora
