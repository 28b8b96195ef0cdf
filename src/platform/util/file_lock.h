// An exclusive lock on a file that goes with the process holding it: released when the holder
// drops it, ends or crashes (the kernel's flock). It marks who owns a resource beside it, here the
// program that is master of a database; other accounts on the same folder see it too.
#pragma once

#include <string>

namespace feldora {

class ExclusiveFileLock {
public:
    enum class Result { acquired, heldElsewhere, failed };

    ExclusiveFileLock() = default;
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    // Creates the file when missing and takes the lock without waiting. `failed` leaves the
    // reason in error().
    Result acquire(const std::string& path);
    void release();
    bool held() const { return fd_ >= 0; }
    // While held: replaces the file's text with `note` (where the holder can be reached); false
    // when the file cannot be written (opened for reading only).
    bool writeNote(const std::string& note);
    // The holder's note in the file at `path` (at most 4 KB), empty when there is none.
    static std::string readNote(const std::string& path);
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    std::string error_;
};

} // namespace feldora
