/*
 * Reads a regular file whole into a string and turns each refusal into a status with a readable
 * reason. The path is examined before it is opened and the open descriptor once more afterwards,
 * because the path may lead to something else by then. The size limit is also applied twice, to
 * the reported size and to the bytes that arrive.
 */
#include "engine/core/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace skylatch {

namespace {
// The empty text for a regular file makes NonRegularKind answer the same for it as for a missing
// path.
const char* KindOf(mode_t mode) {
    if (S_ISREG(mode)) return "";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

FileRead Refused(FileRead::Status status, std::string problem) {
    FileRead r;
    r.status = status;
    r.problem = std::move(problem);
    return r;
}

std::string TooLarge(size_t maxBytes) { return "is larger than the limit of " + std::to_string(maxBytes) + " bytes"; }
}  // namespace

std::string NonRegularKind(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return KindOf(st.st_mode);
}

FileRead ReadRegularFile(const std::string& path, size_t maxBytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // ENOTDIR means a parent in the path is not a folder, so nothing can exist below it.
        if (errno == ENOENT || errno == ENOTDIR) return Refused(FileRead::Status::Missing, "does not exist");
        return Refused(FileRead::Status::Failed, std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) return Refused(FileRead::Status::NotRegular, std::string("is ") + KindOf(st.st_mode) + ", not a regular file");
    // A file of exactly `maxBytes` bytes passes.
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) return Refused(FileRead::Status::TooLarge, TooLarge(maxBytes));

    // Non-blocking, so that a FIFO put in the file's place since the check cannot stall the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Refused(FileRead::Status::Failed, std::strerror(errno));
    FileRead r;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Refused(FileRead::Status::NotRegular, std::string("is ") + KindOf(st.st_mode) + ", not a regular file");
    }
    r.bytes.reserve(static_cast<size_t>(st.st_size));
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before it delivered data; trying again loses nothing.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Copied before the close, which may overwrite errno.
            std::string why = std::strerror(errno);
            ::close(fd);
            return Refused(FileRead::Status::Failed, why);
        }
        if (n == 0) break;
        // Tested before appending, so the result never exceeds the limit: with a limit of 10 and 8
        // bytes held, a read of 3 is refused.
        if (r.bytes.size() + static_cast<size_t>(n) > maxBytes) {  // it grew since the check
            ::close(fd);
            return Refused(FileRead::Status::TooLarge, TooLarge(maxBytes));
        }
        r.bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    r.status = FileRead::Status::Ok;
    return r;
}

}  // namespace skylatch
