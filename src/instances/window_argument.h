// Which start argument makes an instance a sub-window.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace feldora {

// The first start argument that, trimmed, begins with "{" and ends with "}" — trimmed; nullopt
// when there is none.
std::optional<std::string> pickWindowArgument(const std::vector<std::string>& startArguments);

} // namespace feldora
