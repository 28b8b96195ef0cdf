/*
 * Picks the first start argument that, once trimmed, begins with an opening brace and ends with a
 * closing one; what lies between is not checked, and a lone brace does not pass.
 */
#include "app/window_argument.h"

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

std::optional<std::string> pickWindowArgument(const std::vector<std::string>& startArguments) {
    for (const std::string& arg : startArguments) {
        std::string t = trimmed(arg);
        if (!t.empty() && t.front() == '{' && t.back() == '}') {
            return t;
        }
    }
    return std::nullopt;
}

} // namespace feldora
