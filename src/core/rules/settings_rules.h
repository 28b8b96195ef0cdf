// The settings screen's rules, apart from its widgets.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace feldora {

// The cards, in their default order.
inline const std::vector<std::string> kSettingsCards = {"about", "location", "master_data", "radio",
                                                        "loops", "alarm",    "screens"};

// The stored order ("settings_card_order", a JSON array of card ids): known ids in their stored
// order, then every missing card in the default order. Anything unreadable gives the default.
std::vector<std::string> _loadCardOrder(const std::optional<std::string>& stored);
// The order as a compact JSON array.
std::string cardOrderText(const std::vector<std::string>& order);
// `order` with the card `id` moved to position `to` (counted in the order without it).
std::vector<std::string> movedCard(std::vector<std::string> order, const std::string& id, size_t to);

// "v<version> (Build <n>)", or "Version unbekannt" without a version.
std::string versionText(const std::string& version, const std::string& build);

} // namespace feldora
