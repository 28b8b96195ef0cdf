// The day report of a training day (60 incidents, 1,500 chronicle lines): laid out, and written
// as a PDF. Goal: the layout within 1 s. Needs no display. With the crews (five units an incident,
// each alarmed and through status 3, 4 and 2: 1,200 participation rows): the report with their
// times, and the dashboard's day times as each change of its store computes them.
#include "core/rules/crew_times.h"
#include "core/rules/report_rules.h"
#include "features/reports/report_document.h"

#include <benchmark/benchmark.h>
#include <cairomm/surface.h>
#include <pangomm/init.h>

#include <glib.h>
#include <glib/gstdio.h>

using namespace feldora;

namespace {

// Builds the common input of these benchmarks: 60 incidents of 25 lines give the 1,500 chronicle
// lines. The content is fixed, so runs can be compared.
std::vector<Incident> trainingDay() {
    std::vector<Incident> incidents;
    for (int i = 0; i < 60; ++i) {
        Incident::Fields f;
        f.id = "i" + std::to_string(i);
        f.incidentNumber = "2026-" + std::to_string(100 + i);
        f.keyword = "B3 Wohnungsbrand mit Menschenleben in Gefahr";
        f.address = "Hauptstraße " + std::to_string(i + 1) + ", 06484 Quedlinburg";
        f.reporter = "Anrufer";
        f.remarks = "";
        f.priority = IncidentPriority::high;
        f.status = IncidentStatus::closed;
        auto lines = std::make_shared<std::vector<TimelineEntry>>();
        for (int l = 0; l < 25; ++l) {
            lines->emplace_back(
                f.id + "-" + std::to_string(l), f.id,
                DateTime::fromParts(2026, 5, 16, 8 + i / 6, (i % 6) * 10 + l / 5, (l % 5) * 10),
                "Lagemeldung " + std::to_string(l) +
                    ": Florian Harz 1/46-1 meldet Brandbekämpfung im Erdgeschoss, zwei Trupps "
                    "unter Atemschutz im Einsatz");
        }
        f.timeline = lines;
        incidents.emplace_back(std::move(f));
    }
    return incidents;
}

// Each incident's take-over and closing around its lines, and five units through their statuses.
struct CrewedDay {
    std::vector<Incident> incidents;
    // One flat list for the whole day; its rows point to their incident by id. 60 incidents × 5
    // units × 4 rows make 1,200.
    std::vector<ParticipationEvent> history;
};
CrewedDay crewedDay() {
    CrewedDay day;
    for (const Incident& plain : trainingDay()) {
        Incident::Fields f = plain.fields();
        // Works on a copy of the chronicle, since two lines are added below.
        auto lines = std::make_shared<std::vector<TimelineEntry>>(plain.timeline());
        const DateTime start = lines->front().timestamp();
        // Must be read before the lines below are appended, while back() is still the newest line.
        // The first incident runs from 08:00:00 to 08:04:40, so its closing falls on 08:05:40.
        const DateTime end = DateTime::fromMicros(lines->back().timestamp().micros() + 60'000'000);
        // Appended behind the 25 lines although its time equals the first one's, so the finished
        // chronicle is not in time order.
        lines->emplace_back(f.id + "-start", f.id, start, kActivationLine);
        lines->emplace_back(f.id + "-end", f.id, end, kClosingLine);
        f.timeline = lines;
        // The same five unit ids serve each incident. With starts ten minutes apart and about 40
        // minutes until status 2, a unit's runs overlap.
        for (int u = 0; u < 5; ++u) {
            const std::string unit = "u" + std::to_string(u);
            const std::string callsign = "Florian Harz " + std::to_string(u + 1) + "/46-1";
            // The LL factor makes the product 64 bits wide: the largest offset, 2,452 s, is
            // 2,452,000,000 µs and would overflow a 32-bit int.
            auto at = [&](int seconds) {
                return DateTime::fromMicros(start.micros() + seconds * 1'000'000LL);
            };
            day.history.emplace_back(f.id, ParticipationEvent::Kind::unit, unit, callsign, "HLF 20", start);
            day.history.emplace_back(f.id, ParticipationEvent::Kind::status, unit, callsign,
                                     "status3Assigned", at(60 + u * 7));
            day.history.emplace_back(f.id, ParticipationEvent::Kind::status, unit, callsign, "status4OnScene",
                                     at(420 + u * 11));
            // Unit 4 gets here 2400 + 52 = 2,452 s after the start. For the last incident, begun
            // at 17:50:00, that is 18:30:52, still the same day.
            day.history.emplace_back(f.id, ParticipationEvent::Kind::status, unit, callsign,
                                     "status2ReadyStation", at(2400 + u * 13));
        }
        day.incidents.emplace_back(std::move(f));
    }
    return day;
}

void BM_DayReportLayout_TrainingDayWithCrews(benchmark::State& state) {
    // Registers pangomm's wrapper types, which a program without gtkmm's own start-up has to do
    // before it uses them.
    Pango::init();
    const CrewedDay day = crewedDay();
    const std::vector<Incident> incidents = report::incidentsOfDay(day.incidents, "2026-05-16");
    // A single pixel is enough: the surface only supplies the Cairo context that layout() needs
    // for measuring text.
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 1, 1);
    auto cr = Cairo::Context::create(surface);
    int pages = 0;
    for (auto _ : state) {
        // The document is built anew in each round, so the measured time covers gathering the
        // report's content as well as laying it out.
        ReportDocument doc =
            dayReport("2026-05-16", incidents, {}, {}, day.history, "Markt 1, Quedlinburg", DateTime::now());
        doc.layout(cr);
        pages = doc.pageCount();
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_DayReportLayout_TrainingDayWithCrews)->Unit(benchmark::kMillisecond);

void BM_CrewTimesOfDay_TrainingDay(benchmark::State& state) {
    const CrewedDay day = crewedDay();
    size_t rows = 0;
    for (auto _ : state) {
        // Stays inside the loop because picking the day's incidents is part of what each store
        // change costs.
        const std::vector<Incident> ofDay = report::incidentsWithRunsOn(day.incidents, "2026-05-16");
        rows = report::crewTimesOfDay(ofDay, day.history, "2026-05-16").size();
        // Keeps the compiler from dropping the computation, whose rows are otherwise only counted.
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_CrewTimesOfDay_TrainingDay)->Unit(benchmark::kMillisecond);

// Same steps as the layout with crews, but with an empty history and no take-over or closing
// lines; the gap between the two results is what the crews add.
void BM_DayReportLayout_TrainingDay(benchmark::State& state) {
    Pango::init();
    const std::vector<Incident> incidents = report::incidentsOfDay(trainingDay(), "2026-05-16");
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 1, 1);
    auto cr = Cairo::Context::create(surface);
    int pages = 0;
    for (auto _ : state) {
        ReportDocument doc =
            dayReport("2026-05-16", incidents, {}, {}, {}, "Markt 1, Quedlinburg", DateTime::now());
        doc.layout(cr);
        pages = doc.pageCount();
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_DayReportLayout_TrainingDay)->Unit(benchmark::kMillisecond);

void BM_DayReportPdf_TrainingDay(benchmark::State& state) {
    Pango::init();
    // The incidents are picked once, before the loop, so neither making nor filtering them is
    // timed.
    const std::vector<Incident> incidents = report::incidentsOfDay(trainingDay(), "2026-05-16");
    const std::string path = std::string(g_get_tmp_dir()) + "/feldora-bench-report.pdf";
    for (auto _ : state) {
        // Each round writes to the same path, so one file is left at the end however many rounds
        // the library chooses. File output is part of the time.
        dayReport("2026-05-16", incidents, {}, {}, {}, "Markt 1, Quedlinburg", DateTime::now())
            .writePdf(path);
    }
    // FELDORA_REPORT_SAMPLE=<file> keeps one report to look at.
    if (const char* sample = g_getenv("FELDORA_REPORT_SAMPLE")) {
        // Has to come before the remove below, which would otherwise delete the report to be kept.
        // A rename works within one file system, so the sample path must be on that of the
        // temporary folder.
        g_rename(path.c_str(), sample);
    }
    g_remove(path.c_str());
}
BENCHMARK(BM_DayReportPdf_TrainingDay)->Unit(benchmark::kMillisecond);

} // namespace

// Defines main(), hence its place outside the unnamed namespace; the BENCHMARK lines above have
// registered their functions by the time it runs.
BENCHMARK_MAIN();
