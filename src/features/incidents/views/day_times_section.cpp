/*
 * Builds a table of the current day's crew times, one row per crew and run, and keeps it in step
 * with the store. The constructor lays out title, headings, scrolling list and an empty-day label,
 * connects to the store's change signal and calls refresh() once. Each refresh collects the day's
 * incidents and their participation events, has the report rules turn them into times, and
 * rebuilds the rows only if their texts differ from shown_. Headings and rows come from the same
 * cell builder, which keeps their columns aligned.
 */
#include "features/incidents/views/day_times_section.h"

#include "ui/widgets/widgets.h"

#include <gtkmm/listboxrow.h>

namespace feldora {

namespace {

// The columns: their headings and widths in characters.
struct Column {
    const char* heading;
    int chars;
};
// The order here must match the cell list built in refresh(), since cells are paired with columns
// by position alone.
constexpr Column kColumns[] = {{"Einsatz", 16},     {"Funkrufname", 22},  {"Alarmiert", 10},
                               {"Ausrückzeit", 12}, {"Anfahrtszeit", 12}, {"Vor Ort", 10},
                               {"Gesamt", 10}};

// Lays cells out with the column widths, dropping any cell beyond the last column. The box is
// managed, so the caller has to add it to a container, which then owns it.
Gtk::Box* rowOfCells(const std::vector<std::string>& cells, std::initializer_list<const char*> classes) {
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
    for (size_t c = 0; c < cells.size() && c < std::size(kColumns); ++c) {
        Gtk::Label* cell = makeLabel(cells[c], classes);
        // Equal minimum and maximum widths keep the columns of separate boxes in line; longer text
        // is cut with an ellipsis.
        cell->set_width_chars(kColumns[c].chars);
        cell->set_max_width_chars(kColumns[c].chars);
        cell->set_ellipsize(Pango::ELLIPSIZE_END);
        cell->set_xalign(0);
        row->pack_start(*cell, Gtk::PACK_SHRINK);
    }
    return row;
}

// Adds the run's number only when the incident has several: run 2 of 3 for "2026-001" gives
// "2026-001 (2.)", a single run just "2026-001".
std::string runLabel(const report::DayCrewTimes& part) {
    std::string text = part.incidentNumber;
    if (part.runs > 1) {
        text += " (" + std::to_string(part.run) + ".)";
    }
    return text;
}

} // namespace

// Serves as the row's accessible name and also as the key by which refresh() detects a change, so
// a value shown in the row must appear here too or its change would not be redrawn.
std::string DayTimesSection::rowText(const report::DayCrewTimes& part) {
    const report::CrewTimes& t = part.times;
    return runLabel(part) + " " + t.callsign + ": Alarmiert " + report::clockTime(t.alarmed) +
           ", Ausrückzeit " + report::minutesSeconds(t.turnout()) + ", Anfahrtszeit " +
           report::minutesSeconds(t.approach()) + ", Vor Ort " + report::minutesSeconds(t.onScene()) +
           ", Gesamt " + report::minutesSeconds(t.whole()) + (part.running ? ", läuft" : "");
}

DayTimesSection::DayTimesSection(ScreenContext context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4), context_(context) {
    set_name("day-times");
    set_margin_start(12);
    set_margin_end(12);
    set_margin_top(8);
    set_margin_bottom(8);
    title_.set_markup("<b>Zeiten des Tages</b>");
    title_.set_xalign(0);
    pack_start(title_, Gtk::PACK_SHRINK);

    std::vector<std::string> headings;
    for (const Column& c : kColumns) {
        headings.emplace_back(c.heading);
    }
    Gtk::Box* headingRow = rowOfCells(headings, {"muted"});
    headingRow->set_margin_start(8); // over the cells of the rows, inside their padding
    header_.pack_start(*headingRow, Gtk::PACK_SHRINK);
    pack_start(header_, Gtk::PACK_SHRINK);

    list_.set_selection_mode(Gtk::SELECTION_NONE);
    setAccessibleName(list_, "Zeiten des Tages");
    scroller_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    // The list grows with its rows up to 180 pixels and scrolls beyond that.
    scroller_.set_propagate_natural_height(true);
    scroller_.set_max_content_height(180);
    scroller_.add(list_);
    pack_start(scroller_, Gtk::PACK_SHRINK);

    empty_.set_text("Heute noch keine Zeiten aufgezeichnet.");
    empty_.get_style_context()->add_class("muted");
    empty_.set_xalign(0);
    empty_.set_name("day-times-empty");
    pack_start(empty_, Gtk::PACK_SHRINK);

    storeConnection_ = context_.store().signalChanged().connect([this] { refresh(); });
    // Must run before the no-show-all flags are set: show_all() skips flagged widgets, so the
    // labels inside the header would otherwise stay hidden.
    show_all();
    // Shown or hidden by what the day holds, not by the page showing all.
    for (Gtk::Widget* w : {static_cast<Gtk::Widget*>(&header_), static_cast<Gtk::Widget*>(&scroller_),
                           static_cast<Gtk::Widget*>(&empty_)}) {
        w->set_no_show_all(true);
    }
    refresh();
}

DayTimesSection::~DayTimesSection() {
    // The connected lambda holds a bare this, so it must not outlive the section.
    storeConnection_.disconnect();
}

void DayTimesSection::refresh() {
    IncidentProvider& store = context_.store();
    // Taken afresh on each call, so a store change after midnight already works with the new day.
    const std::string day = report::dayOf(DateTime::now());
    // Only the participation of the incidents the day looks at: a few rows, read by their index.
    const std::vector<Incident> ofDay = report::incidentsWithRunsOn(store.incidents(), day);
    std::vector<ParticipationEvent> history;
    for (const Incident& incident : ofDay) {
        std::vector<ParticipationEvent> events = store.participation(incident.id());
        std::move(events.begin(), events.end(), std::back_inserter(history));
    }
    const std::vector<report::DayCrewTimes> parts = report::crewTimesOfDay(ofDay, history, day);
    std::vector<std::string> texts;
    texts.reserve(parts.size());
    for (const report::DayCrewTimes& part : parts) {
        texts.push_back(rowText(part));
    }
    // An empty day passes through even when unchanged, because the first refresh compares empty
    // with empty and still has to hide the headings and show the empty label.
    if (texts == shown_ && !shown_.empty()) {
        return; // nothing changed: the rows stay as they are
    }
    shown_ = std::move(texts);
    deleteAllChildren(list_);
    // shown_ was filled from parts in the same order, so index i names the same row in both.
    for (size_t i = 0; i < parts.size(); ++i) {
        const report::DayCrewTimes& part = parts[i];
        const report::CrewTimes& t = part.times;
        auto* row = Gtk::manage(new Gtk::ListBoxRow());
        row->set_name("day-times-row");
        row->set_activatable(false);
        setAccessibleName(*row, shown_[i]);
        row->add(*rowOfCells({runLabel(part) + (part.running ? " läuft" : ""), t.callsign,
                              report::clockTime(t.alarmed), report::minutesSeconds(t.turnout()),
                              report::minutesSeconds(t.approach()), report::minutesSeconds(t.onScene()),
                              report::minutesSeconds(t.whole())},
                             {}));
        row->set_margin_start(6);
        list_.append(*row);
    }
    // New rows start hidden, and a show_all() from the page stops at the flagged scroller, so they
    // are shown here.
    list_.show_all();
    header_.set_visible(!shown_.empty());
    scroller_.set_visible(!shown_.empty());
    empty_.set_visible(shown_.empty());
}

} // namespace feldora
