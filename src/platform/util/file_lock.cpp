#include "platform/util/file_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace feldora {

ExclusiveFileLock::~ExclusiveFileLock() {
    release();
}

ExclusiveFileLock::Result ExclusiveFileLock::acquire(const std::string& path) {
    release();
    // Readable and writable for the group and others (as the umask allows), so that another
    // account sharing the folder can open it to test the lock; reading is enough for that.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        error_ = std::strerror(errno);
        return Result::failed;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        const int reason = errno;
        ::close(fd);
        if (reason == EWOULDBLOCK) {
            return Result::heldElsewhere;
        }
        error_ = std::strerror(reason);
        return Result::failed;
    }
    fd_ = fd;
    return Result::acquired;
}

bool ExclusiveFileLock::writeNote(const std::string& note) {
    if (fd_ < 0 || ::ftruncate(fd_, 0) != 0) {
        return false;
    }
    size_t written = 0;
    while (written < note.size()) {
        const ssize_t n = ::pwrite(fd_, note.data() + written, note.size() - written, off_t(written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += size_t(n);
    }
    return true;
}

std::string ExclusiveFileLock::readNote(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return {};
    }
    char buf[4096];
    ssize_t n = 0;
    do {
        n = ::pread(fd, buf, sizeof buf, 0);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

void ExclusiveFileLock::release() {
    if (fd_ >= 0) {
        ::close(fd_); // closing the only descriptor of the lock releases it
        fd_ = -1;
    }
}

} // namespace feldora
