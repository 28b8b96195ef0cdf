#pragma once
#include <string>
namespace feldora {
// A random UUID of version 4 in its 36-character text form.
std::string newUuidV4();
} // namespace feldora
