/*
 * Counts and cuts UTF-8 text by code points, taking each character at its first byte and skipping
 * the bytes that follow it.
 */
#include "core/records/text_limits.h"

namespace feldora {

namespace {

// Continuation bytes have the bit form 10xxxxxx: in "ö" (C3 B6) that is B6 alone.
bool continues(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

} // namespace

std::string lengthHint(size_t maxChars) {
    const std::string digits = std::to_string(maxChars);
    // German groups thousands with a full stop: "4.000".
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A dot goes where a multiple of three digits remains; i > 0 keeps "200" from becoming
        // ".200".
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped += '.';
        }
        grouped += digits[i];
    }
    return "höchstens " + grouped + " Zeichen";
}

size_t charCount(const std::string& text) {
    size_t count = 0;
    for (unsigned char c : text) {
        count += continues(c) ? 0 : 1;
    }
    return count;
}

std::string shownText(const std::string& text, size_t maxChars) {
    // Bytes are at least characters: a text this short in bytes needs no counting.
    if (text.size() <= maxChars) {
        return text;
    }
    size_t chars = 0;
    size_t cut = text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        if (continues(static_cast<unsigned char>(text[i]))) {
            continue;
        }
        // With maxChars 3, "abcd" gets cut = 2 at "c", but only "d" proves the text too long and
        // gives "ab…"; "abc" comes back whole.
        if (chars == maxChars - 1 && cut == text.size()) {
            cut = i;
        }
        if (++chars > maxChars) {
            return maxChars == 0 ? std::string() : text.substr(0, cut) + "…";
        }
    }
    return text;
}

std::string savedText(const std::string& stored, const std::string& typed, size_t maxChars) {
    return typed == shownText(stored, maxChars) ? stored : typed;
}

} // namespace feldora
