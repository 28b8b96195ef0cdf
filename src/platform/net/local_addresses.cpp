/*
 * Walks the system's interface list once, sorting usable addresses into an IPv4 and an IPv6 list
 * that are joined at the end, and reads the host name through GLib.
 */
#include "platform/net/local_addresses.h"

#include <glib.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

namespace feldora {

std::vector<std::string> localAddresses() {
    std::vector<std::string> v4;
    std::vector<std::string> v6;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) {
        return v4;
    }
    for (ifaddrs* a = all; a; a = a->ifa_next) {
        // An interface can be listed with no address at all, so the pointer is tested before its
        // family is read.
        if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP)) {
            continue;
        }
        char text[INET6_ADDRSTRLEN] = {};
        if (a->ifa_addr->sa_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
            v4.emplace_back(text);
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<sockaddr_in6*>(a->ifa_addr);
            if (IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr)) {
                continue;
            }
            inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
            v6.emplace_back(text);
        }
    }
    freeifaddrs(all);
    v4.insert(v4.end(), v6.begin(), v6.end());
    return v4;
}

std::string localHostName() {
    const char* name = g_get_host_name();
    // A null name cannot be made into a std::string, so it becomes an empty one.
    return name ? name : "";
}

} // namespace feldora
