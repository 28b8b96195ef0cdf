// Database files at the two scales the program must handle: a training day and a ten-year archive.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace feldora {
class HeadlessWindowBackend;
class ApplicationInstance;
struct InstanceServices;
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
// Lets the loop settle, then closes every window opened since `openBefore` (the ids then): the
// workspace window a launch asks for.
void closeWindowsOpenedSince(HeadlessWindowBackend& backend, const std::vector<int>& openBefore);

// Asks the master for one window per type (seeded with its full state, as the launcher does) and
// waits until all of them run; gives their ids in that order.
std::vector<int> openSubWindows(HeadlessWindowBackend& backend, ApplicationInstance& master,
                                const std::vector<std::string>& types);

// A temporary folder with a database of the given scale; at its end the loop is drained and the
// folder removed.
class ScaledFolder {
public:
    explicit ScaledFolder(const Scale& scale);
    ~ScaledFolder();
    ScaledFolder(const ScaledFolder&) = delete;
    ScaledFolder& operator=(const ScaledFolder&) = delete;
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

// The master instance started (without a display) on a database of the given scale. `prepare`
// may add services; their documents folder is already the scaled one.
class ScaledMaster {
public:
    explicit ScaledMaster(const Scale& scale, const std::function<void(InstanceServices&)>& prepare = {});
    ~ScaledMaster();
    const std::string& dir() const { return folder_.dir(); }
    HeadlessWindowBackend& backend() { return *backend_; }
    ApplicationInstance& master() { return *master_; }

private:
    ScaledFolder folder_;
    std::unique_ptr<HeadlessWindowBackend> backend_;
    ApplicationInstance* master_ = nullptr;
};

} // namespace feldora::bench
