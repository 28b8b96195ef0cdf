// The chronicle column shared by the workspace, the tactical monitor and the master card.
#include "fixtures.h"
#include "gui_support.h"
#include "ui/widgets/chronicle_list.h"

#include <gtkmm/label.h>

using namespace feldora;
using namespace feldora::test;

namespace {

Incident withChronicle(const Incident& incident, const std::vector<std::string>& lines) {
    Incident::Fields f = incident.fields();
    std::vector<TimelineEntry> entries;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string id = "t";
        id += std::to_string(i);
        entries.emplace_back(id, f.id, DateTime::fromParts(2026, 6, 13, 10, int(i), 0), lines[i]);
    }
    f.timeline = std::make_shared<const std::vector<TimelineEntry>>(std::move(entries));
    return Incident(std::move(f));
}

// The entries' first and second label texts, top to bottom.
std::vector<std::string> shownMessages(ChronicleList& list, bool timeAbove) {
    std::vector<std::string> out;
    for (Gtk::Widget* entry : findAllNamed<Gtk::Widget>(list, "chronicle-entry")) {
        std::vector<Gtk::Label*> labels;
        for (Gtk::Widget* w : allWidgets(*entry)) {
            if (auto* label = dynamic_cast<Gtk::Label*>(w)) {
                labels.push_back(label);
            }
        }
        out.push_back(labels.at(timeAbove ? 1 : 0)->get_text());
    }
    return out;
}

} // namespace

TEST(ChronicleListWidget, GrowingChronicleKeepsItsEntriesAndAReplacedOneIsRebuilt) {
    struct Case {
        bool newestFirst;
        bool timeAbove;
        std::vector<std::string> afterGrowth;
    };
    for (const Case& c : {Case{false, false, {"Alarm", "Status 3", "Lage"}},
                          Case{true, true, {"Lage", "Status 3", "Alarm"}}}) {
        ChronicleList list({.timeFormat = "HH:mm", .newestFirst = c.newestFirst, .timeAbove = c.timeAbove});
        const Incident base = makeIncident("i1", "2026-001");
        list.show(withChronicle(base, {"Alarm", "Status 3"}));
        std::vector<Gtk::Widget*> before = findAllNamed<Gtk::Widget>(list, "chronicle-entry");
        ASSERT_EQ(before.size(), 2u);

        list.show(withChronicle(base, {"Alarm", "Status 3", "Lage"}));
        EXPECT_EQ(shownMessages(list, c.timeAbove), c.afterGrowth);
        std::vector<Gtk::Widget*> after = findAllNamed<Gtk::Widget>(list, "chronicle-entry");
        for (Gtk::Widget* kept : before) {
            EXPECT_NE(std::find(after.begin(), after.end(), kept), after.end()) << "entry rebuilt";
        }

        // A chronicle that changed in its middle is shown anew.
        list.show(withChronicle(base, {"Alarm", "Status 4", "Lage"}));
        std::vector<std::string> changed = shownMessages(list, c.timeAbove);
        EXPECT_NE(std::find(changed.begin(), changed.end(), "Status 4"), changed.end());
        EXPECT_EQ(std::find(changed.begin(), changed.end(), "Status 3"), changed.end());
        EXPECT_EQ(changed.size(), 3u);
    }
}

TEST(ChronicleListWidget, EmptyChronicleSaysSoUntilTheFirstEntry) {
    ChronicleList list({.emptyMarkup = "<i>Keine Logeinträge vorhanden.</i>"});
    const Incident base = makeIncident("i1", "2026-001");
    list.show(withChronicle(base, {}));
    auto* none = find<Gtk::Label>(list, "no-entries");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->get_text(), "Keine Logeinträge vorhanden.");
    list.show(withChronicle(base, {"Alarm"}));
    EXPECT_EQ(find<Gtk::Label>(list, "no-entries"), nullptr);
    EXPECT_EQ(shownMessages(list, false), std::vector<std::string>{"Alarm"});
}
