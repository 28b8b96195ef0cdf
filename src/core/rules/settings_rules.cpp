/*
 * Restores, stores and changes the order of the settings cards, and formats the version text. The
 * order travels as a list of ids: _loadCardOrder reads the text that cardOrderText writes and
 * completes it, and movedCard rearranges the list in between.
 */
#include "core/rules/settings_rules.h"

#include "platform/util/value.h"

#include <algorithm>

namespace feldora {

std::vector<std::string> _loadCardOrder(const std::optional<std::string>& stored) {
    std::vector<std::string> order;
    try {
        if (stored) {
            const Value list = Value::parse(*stored);
            if (list.is_array()) {
                for (const Value& entry : list) {
                    const std::string id = entry.get<std::string>(); // throws for an entry that is no text
                    const bool known =
                        std::find(kSettingsCards.begin(), kSettingsCards.end(), id) != kSettingsCards.end();
                    if (known && std::find(order.begin(), order.end(), id) == order.end()) {
                        order.push_back(id);
                    }
                }
            }
        }
    } catch (const std::exception&) {
        // One unreadable entry discards the ids read before it too, leaving the default order.
        order.clear();
    }
    // Cards missing from the stored text go to the end. With cards A, B, C, a stored C, X, C
    // becomes C, A, B.
    for (const std::string& id : kSettingsCards) {
        if (std::find(order.begin(), order.end(), id) == order.end()) {
            order.push_back(id);
        }
    }
    return order;
}

std::string cardOrderText(const std::vector<std::string>& order) {
    return Value(order).dump();
}

std::vector<std::string> movedCard(std::vector<std::string> order, const std::string& id, size_t to) {
    auto it = std::find(order.begin(), order.end(), id);
    if (it == order.end()) {
        return order;
    }
    order.erase(it);
    // The position counts after removal: moving A to 2 in A, B, C gives B, C, A. Larger values
    // mean the end.
    order.insert(order.begin() + std::ptrdiff_t(std::min(to, order.size())), id);
    return order;
}

std::string versionText(const std::string& version, const std::string& build) {
    if (version.empty()) {
        return "Version unbekannt";
    }
    return "v" + version + " (Build " + build + ")";
}

} // namespace feldora
