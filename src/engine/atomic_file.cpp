#include "engine/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace rv {

std::string write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    fs::create_directories(dir, ec);
    fs::path tmp = path;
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

std::optional<std::string> read_file(const std::filesystem::path& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = std::string("cannot open ") + path.string();
        return std::nullopt;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) {
        if (error) *error = std::string("cannot read ") + path.string();
        return std::nullopt;
    }
    return ss.str();
}

std::filesystem::path free_aside_name(const std::filesystem::path& file) {
    std::error_code ec;
    auto candidate = std::filesystem::path(file.string() + ".bad");
    for (int n = 2; std::filesystem::exists(candidate, ec) && n < 1000; ++n)
        candidate = std::filesystem::path(file.string() + ".bad." + std::to_string(n));
    return candidate;
}

}  // namespace rv
