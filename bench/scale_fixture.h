// Database files at the two scales the program must handle: a training day and a ten-year archive.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace feldora {
class HeadlessWindowBackend;
class ApplicationInstance;
} // namespace feldora

namespace feldora::bench {

struct Scale {
    const char* name;
    int units;
    int incidents;
    int timelineEntries;
    int alarmLoops;
    int radioChannels;
};

inline constexpr Scale kTrainingDay{"training_day", 40, 60, 1500, 10, 10};
inline constexpr Scale kArchive{"archive", 200, 5000, 100000, 10, 10};

// Fills <documentsDir>/Feldora/feldora.db (created beforehand by DatabaseHelper) with rows of the
// given scale; the last incident is running with a few units bound.
void fillDatabase(const std::string& documentsDir, const Scale& scale);

// A fresh temporary folder for one benchmark run.
std::string makeTempDir();
void removeDir(const std::string& dir);

// Iterates the main loop until `done` holds.
void runUntil(const std::function<bool()>& done);
// Iterates the main loop until nothing is ready any more.
void drainLoop();

// Asks the master for one window per type (seeded with its full state, as the launcher does) and
// waits until all of them run; gives their ids in that order.
std::vector<int> openSubWindows(HeadlessWindowBackend& backend, ApplicationInstance& master,
                                const std::vector<std::string>& types);

} // namespace feldora::bench
