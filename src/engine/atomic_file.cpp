#include "engine/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <signal.h>

namespace rv {

std::string write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    fs::create_directories(dir, ec);
    fs::path tmp = path;
    tmp += ".tmp." + std::to_string(::getpid());
    // The temporary name must be a new file of our own: O_EXCL never follows a link planted under it
    // (the write would land wherever the link points) and never truncates a file someone else made.
    // Whatever holds the name is ours to remove (unlink drops a link, not what it points to).
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(tmp.c_str(), kFlags, 0644);
    if (fd < 0 && errno == EEXIST && ::unlink(tmp.c_str()) == 0) fd = ::open(tmp.c_str(), kFlags, 0644);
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
        p += n;
        left -= size_t(n);
    }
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

std::filesystem::path set_file_aside(const std::filesystem::path& file, std::string* error) {
    for (int n = 1; n <= kMaxAsideFiles; ++n) {
        std::filesystem::path target(file.string() + ".bad" + (n == 1 ? std::string() : "." + std::to_string(n)));
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno == EEXIST) continue;
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system that cannot refuse to replace: a hard link fails on an existing name instead.
            if (::link(file.c_str(), target.c_str()) == 0) {
                ::unlink(file.c_str());
                return target;
            }
            if (errno == EEXIST) continue;
        }
        if (error) *error = std::strerror(errno);
        return {};
    }
    if (error) *error = "every name up to " + file.filename().string() + ".bad." + std::to_string(kMaxAsideFiles) +
                        " already holds a set-aside file";
    return {};
}

namespace {

bool stray_temp_of_dead_writer(const std::string& name) {
    const size_t at = name.rfind(".tmp.");
    if (at == std::string::npos || at == 0) return false;
    const std::string digits = name.substr(at + 5);
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const pid_t pid = pid_t(std::stol(digits));
    // Our own: writes are synchronous, so no write of ours is under way. Another live process may be
    // writing it right now and is left alone.
    if (pid == ::getpid()) return true;
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

void remove_stray_temp_files(const std::filesystem::path& dir, int depth) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status st = it->symlink_status(ec);
        if (ec) break;
        if (fs::is_directory(st)) {
            if (depth > 0) remove_stray_temp_files(it->path(), depth - 1);
            continue;
        }
        if (stray_temp_of_dead_writer(it->path().filename().string())) {
            std::error_code rm;
            fs::remove(it->path(), rm);
        }
    }
}

}  // namespace rv
