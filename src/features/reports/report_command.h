// The program's one command-line option: a report written as a PDF file without opening a window
// and without a display.
//
//   feldora --report-day 2026-05-16 --output bericht.pdf
//   feldora --report-incident 2026-001 --output einsatz.pdf
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace feldora {

// Whether the arguments (without the program's name) ask for a report.
bool isReportCommand(const std::vector<std::string>& arguments);

// Writes the report the arguments ask for from the database in `documentsDir` (the user's
// documents folder when none). Returns the exit code: 0, or 1 after a German message on standard
// error.
int runReportCommand(const std::vector<std::string>& arguments,
                     std::optional<std::string> documentsDir = std::nullopt);

} // namespace feldora
