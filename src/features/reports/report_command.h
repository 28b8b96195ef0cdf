// The program's command-line options, none of which opens a window or needs a display: a report
// written as a PDF file, the usage and the version.
//
//   feldora --report-day 2026-05-16 --output bericht.pdf
//   feldora --report-incident 2026-001 --output einsatz.pdf
//   feldora --crew-sheet [--host 192.168.1.20] --output fahrzeuge.pdf
//   feldora --help
//   feldora --version
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace feldora {

// "--help" (or "-h") prints the usage, "--version" the version, on standard output; returns 0 then,
// and -1 when the arguments ask for neither.
int runInfoCommand(const std::vector<std::string>& arguments);

// Whether the arguments (without the program's name) ask for a report or the crews' sheet.
bool isReportCommand(const std::vector<std::string>& arguments);

// Writes the report the arguments ask for from the database in `documentsDir` (the user's
// documents folder when none). Returns the exit code: 0, or 1 after a German message on standard
// error.
int runReportCommand(const std::vector<std::string>& arguments,
                     std::optional<std::string> documentsDir = std::nullopt);

} // namespace feldora
