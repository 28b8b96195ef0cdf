// The addresses this computer has on its networks, for others to reach it by.
#pragma once

#include <string>
#include <vector>

namespace feldora {

// The addresses of the interfaces that are up, without the loopback and IPv6 link-local ones:
// IPv4 first, then IPv6, each in the order the system lists them.
std::vector<std::string> localAddresses();

// This computer's host name.
std::string localHostName();

} // namespace feldora
