/*
 * Replaces whole files so that a reader finds either the old or the new contents, and reads whole
 * files under a size limit. Writing goes through a temporary file whose data is flushed before the
 * rename; each failure up to the rename removes that file and returns a reason. Reading checks the
 * opened descriptor before it takes any bytes.
 */
#include "engine/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rv {

std::string write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A bare name such as "save.json" has an empty parent, which could not be opened for the
    // directory flush below.
    fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    // The error is not examined here: if the folder is still missing, creating the temporary file
    // fails and reports it.
    fs::create_directories(dir, ec);
    fs::path tmp = path;
    // The process id keeps two processes from writing the same temporary file. It sits beside the
    // target because rename cannot cross file systems.
    tmp += ".tmp." + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::string("cannot create ") + tmp.string() + ": " + std::strerror(errno);
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string why = std::string("cannot write ") + tmp.string() + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return why;
        }
        // write() may take less than asked: if 4096 of 10000 bytes go out, the loop continues with
        // the remaining 5904.
        p += n;
        left -= size_t(n);
    }
    // The data must be on the device before the rename, or a crash could leave the new name
    // pointing at incomplete contents. The reason is built before close and unlink, which may
    // overwrite errno.
    if (::fsync(fd) != 0) {
        std::string why = std::string("cannot flush ") + tmp.string() + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(tmp.c_str());
        return why;
    }
    ::close(fd);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        std::string why = std::string("cannot replace ") + path.string() + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return why;
    }
    // The rename itself must reach the disk, or a power loss could bring back the old file.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failure here is not reported, since the new file is already in place.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

std::optional<std::string> read_file(const std::filesystem::path& path, std::string* error,
                                     std::size_t max_bytes) {
    auto fail = [&](std::string why) -> std::optional<std::string> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    // Without O_NONBLOCK, opening a FIFO would wait for a writer that may never come.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(std::string("cannot open ") + path.string());
    struct stat st {};
    // Examining the descriptor and not the path ensures that the file checked is the file read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(path.string() + " is not a regular file");
    }
    if (std::uintmax_t(st.st_size) > max_bytes) {
        ::close(fd);
        return fail(path.string() + " is too large (" + std::to_string(st.st_size) + " bytes, at most " +
                    std::to_string(max_bytes) + ")");
    }
    std::string bytes;
    bytes.reserve(size_t(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return fail(std::string("cannot read ") + path.string() + ": " + std::strerror(err));
        }
        if (n == 0) break;
        // The file may grow while it is read; never hold more than the limit.
        if (bytes.size() + size_t(n) > max_bytes) {
            ::close(fd);
            return fail(path.string() + " is too large (more than " + std::to_string(max_bytes) + " bytes)");
        }
        bytes.append(buf, size_t(n));
    }
    ::close(fd);
    return bytes;
}

std::filesystem::path free_aside_name(const std::filesystem::path& file) {
    std::error_code ec;
    auto candidate = std::filesystem::path(file.string() + ".bad");
    // With FILE.bad and FILE.bad.2 present the result is FILE.bad.3. The search ends at
    // FILE.bad.999.
    for (int n = 2; std::filesystem::exists(candidate, ec) && n < 1000; ++n)
        candidate = std::filesystem::path(file.string() + ".bad." + std::to_string(n));
    return candidate;
}

}  // namespace rv
