/*
 * Judges each start argument by its outer braces alone and never parses it, so ` {x} ` comes back
 * as `{x}`.
 */
#include "instances/window_argument.h"

#include "platform/util/text.h"

namespace feldora {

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
