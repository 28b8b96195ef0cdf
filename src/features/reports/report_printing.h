// Prints a report with GTK's print operation: the desktop's print dialog, real printers and
// "print to file" as PDF alike. The layout runs in steps while the window stays responsive.
#pragma once

#include "features/reports/report_document.h"

#include "platform/async/task.h"

#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace feldora {

// Opens the print dialog for `report` over `parent`; with `exportPath`, writes the PDF there
// without a dialog instead. The operation keeps itself alive until it is done; the task completes
// then, with true when the report was printed (false: cancelled or failed).
Task<bool> printReport(Gtk::Window& parent, std::shared_ptr<ReportDocument> report,
                       std::optional<std::string> exportPath = std::nullopt);

// Any printed pages: laid out in steps on the printer's context (true once the pages are known),
// then drawn page by page with the page's top-left corner at the origin.
struct PrintedPages {
    std::string title;
    std::function<bool(const Cairo::RefPtr<Cairo::Context>&)> layoutStep;
    std::function<int()> pageCount;
    std::function<void(const Cairo::RefPtr<Cairo::Context>&, int)> drawPage;
};
// As printReport, for any pages.
Task<bool> printPages(Gtk::Window& parent, PrintedPages pages,
                      std::optional<std::string> exportPath = std::nullopt);

// Asks for the day of a day report: today first, then the days with incidents (newest first).
// Completes with the chosen day ("yyyy-MM-dd"), or none when the user cancels.
Task<std::optional<std::string>>
chooseReportDay(Gtk::Window& parent, std::vector<std::string> daysWithIncidents, std::string today);

} // namespace feldora
