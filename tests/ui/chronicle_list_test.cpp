// The chronicle column shared by the workspace, the tactical monitor and the master card.
#include "core/records/text_limits.h"
#include "fixtures.h"
#include "gui_support.h"
#include "ui/widgets/chronicle_list.h"

#include <gtkmm/label.h>

using namespace feldora;
using namespace feldora::test;

namespace {

// Gives a copy of the incident whose timeline holds the lines in order. Ids and times depend only
// on the position, so two calls with the same leading lines give equal leading entries. The tests
// rely on this: a longer list looks like growth, a changed middle line like a replacement.
Incident withChronicle(const Incident& incident, const std::vector<std::string>& lines) {
    Incident::Fields f = incident.fields();
    std::vector<TimelineEntry> entries;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string id = "t";
        id += std::to_string(i);
        // Entries stand one minute (60,000,000 µs) apart from 10:00, so index 2 gets 10:02. Adding
        // microseconds instead of passing the minute to fromParts lets long chronicles run over
        // into later hours and days.
        const DateTime at = DateTime::fromMicros(DateTime::fromParts(2026, 6, 13, 10, 0, 0).micros() +
                                                 std::int64_t(i) * 60'000'000);
        entries.emplace_back(id, f.id, at, lines[i]);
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
        // With the time above, the time is the entry's first label and the message its second;
        // otherwise the message comes first. at() throws if an entry has fewer labels than
        // expected, so a changed layout fails instead of reading out of bounds.
        out.push_back(labels.at(timeAbove ? 1 : 0)->get_text());
    }
    return out;
}

} // namespace

// Widget identity tells an update from a rebuild: entries on screen must survive an appended line
// as the same objects, in both orders and both label layouts. A changed middle line must replace
// the old text without leaving the stale entry behind.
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
        // Kept to compare addresses after the next show(). The pointers are not dereferenced
        // later, so the comparison holds even if the list had destroyed the widgets.
        std::vector<Gtk::Widget*> before = findAllNamed<Gtk::Widget>(list, "chronicle-entry");
        ASSERT_EQ(before.size(), 2u);

        // The first two lines are unchanged, so only "Lage" at 10:02 is new. It belongs at the
        // bottom in the first case and at the top in the second.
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
        // Three entries, not four or more: the new version must not be added beside the old one.
        EXPECT_EQ(changed.size(), 3u);
    }
}

TEST(ChronicleListWidget, EmptyChronicleSaysSoUntilTheFirstEntry) {
    ChronicleList list({.emptyMarkup = "<i>Keine Logeinträge vorhanden.</i>"});
    const Incident base = makeIncident("i1", "2026-001");
    list.show(withChronicle(base, {}));
    auto* none = find<Gtk::Label>(list, "no-entries");
    ASSERT_NE(none, nullptr);
    // get_text() gives the text without its tags, so the comparison also shows that the italics
    // were parsed as markup.
    EXPECT_EQ(none->get_text(), "Keine Logeinträge vorhanden.");
    list.show(withChronicle(base, {"Alarm"}));
    // The hint must be gone from the widget tree once an entry exists, or it would stand beside
    // the first message.
    EXPECT_EQ(find<Gtk::Label>(list, "no-entries"), nullptr);
    EXPECT_EQ(shownMessages(list, false), std::vector<std::string>{"Alarm"});
}

// A chronicle of 100,000 lines (ten years of one incident): the newest page is laid out at once,
// the newest line where the screen shows it first; older pages come one press at a time, in
// order, and a line added later joins the page on screen.
TEST(ChronicleListWidget, AHundredThousandLinesShowTheNewestPageAndOlderOnesOnRequest) {
    constexpr size_t kLines = 100'000;
    constexpr size_t kPage = ChronicleList::kPage;
    std::vector<std::string> lines;
    // One place more than kLines, for the line appended below.
    lines.reserve(kLines + 1);
    for (size_t i = 0; i < kLines; ++i) {
        lines.push_back("Zeile " + std::to_string(i));
    }
    const Incident base = makeIncident("i1", "2026-001");
    // Both incidents are built once and shared by the two orders. withChronicle copies the texts
    // into entries, so appending "Nachtrag" to lines afterwards leaves this one at 100,000.
    const Incident long100k = withChronicle(base, lines);
    lines.push_back("Nachtrag");
    const Incident grown = withChronicle(base, lines);
    auto line = [](size_t i) {
        return "Zeile " + std::to_string(i);
    };
    for (bool newestFirst : {false, true}) {
        SCOPED_TRACE(newestFirst ? "newest first" : "oldest first");
        ChronicleList list({.timeFormat = "HH:mm", .newestFirst = newestFirst});
        list.show(long100k);
        std::vector<std::string> shown = shownMessages(list, false);
        ASSERT_EQ(shown.size(), kPage);
        EXPECT_EQ(newestFirst ? shown.front() : shown.back(), line(kLines - 1));
        EXPECT_EQ(newestFirst ? shown.back() : shown.front(), line(kLines - kPage));
        auto* older = find<Gtk::Button>(list, "chronicle-older");
        ASSERT_NE(older, nullptr);
        EXPECT_TRUE(older->get_visible());
        EXPECT_EQ(older->get_label(), "Ältere Einträge anzeigen (" + std::to_string(kLines - kPage) + ")");
        // The button stands at the old end of the list.
        std::vector<Gtk::Widget*> children = list.get_children();
        // Older entries are added at the end where the button stands: below the list when the
        // newest is on top, above it otherwise.
        EXPECT_EQ(newestFirst ? children.back() : children.front(), older);

        older->clicked();
        shown = shownMessages(list, false);
        ASSERT_EQ(shown.size(), 2 * kPage);
        for (size_t k = 0; k < shown.size(); ++k) {
            // Maps a row to its line. With a page of 100, newest first runs from 99,999 down to
            // 99,800, and oldest first from 99,800 up to 99,999. A page inserted at the wrong end
            // or in reverse order fails at its first wrong row.
            const size_t index = newestFirst ? kLines - 1 - k : kLines - 2 * kPage + k;
            // ASSERT stops at the first mismatch, since one shift would otherwise report every
            // row.
            ASSERT_EQ(shown[k], line(index)) << "at " << k;
        }
        EXPECT_EQ(list.olderCount(), kLines - 2 * kPage);

        // A new line: added beside the pages on screen, nothing rebuilt.
        list.show(grown);
        shown = shownMessages(list, false);
        // The added line does not push the oldest shown one out, so the list holds two pages and
        // one entry, and the count of older entries stays as it was.
        EXPECT_EQ(shown.size(), 2 * kPage + 1);
        EXPECT_EQ(newestFirst ? shown.front() : shown.back(), "Nachtrag");
        EXPECT_EQ(list.olderCount(), kLines - 2 * kPage);
    }
}

// The button exists here but is hidden, so the test asks for its visibility and not for a null
// result.
TEST(ChronicleListWidget, AShortChronicleHasNoButtonForOlderEntries) {
    ChronicleList list({});
    list.show(withChronicle(makeIncident("i1", "2026-001"), {"Alarm", "Status 3"}));
    EXPECT_FALSE(find<Gtk::Button>(list, "chronicle-older")->get_visible());
    EXPECT_EQ(list.olderCount(), 0u);
}

// A line longer than any report (from another writer) is laid out cut, never in full.
TEST(ChronicleListWidget, AnOverlongLineIsShownCut) {
    ChronicleList list({});
    const std::string huge(1'000'000, 'x');
    list.show(withChronicle(makeIncident("i1", "2026-001"), {huge}));
    const std::vector<std::string> shown = shownMessages(list, false);
    ASSERT_EQ(shown.size(), 1u);
    // The expected text comes from the same cutting function and limit as the records use, so the
    // test follows a change of kMaxReportChars without an edit.
    EXPECT_EQ(shown[0], shownText(huge, kMaxReportChars));
}
