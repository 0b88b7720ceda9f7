/*
 * Carries out the game's requests to open links, copy text and show short notes. A link is traced
 * first, then checked, and only then given to a separate process. Clipboard text and notes are
 * kept in members, so they can be read back even when the system is not involved.
 */
#include "engine/platform/desktop_platform.hpp"

#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

#include "engine/log.hpp"
#include "engine/time.hpp"

extern char** environ;

namespace rv {

std::string check_openable_url(const std::string& url) {
    constexpr std::string_view scheme = "https://";
    if (url.compare(0, scheme.size(), scheme) != 0) return "only https:// links are opened";
    // The loop variable is unsigned because bytes from 0x80 up could be negative as plain char and
    // would then count as blanks.
    for (unsigned char ch : url)
        if (ch <= 0x20 || ch == 0x7f) return "the link holds a blank or a control character";
    size_t host_end = url.find_first_of("/?#", scheme.size());
    if (host_end == scheme.size() || url.size() == scheme.size()) return "the link has no host";
    return {};
}

void DesktopPlatform::open_url(const std::string& url) {
    trace("url.open {}", url);
    if (std::string why = check_openable_url(url); !why.empty()) {
        log_warning("url opener: \"{}\" refused: {}", url, why);
        return;
    }
    if (!options_.start_processes) return;
    // An argument vector, not a command line: nothing in the link is ever read by a shell.
    std::string prog = "xdg-open";
    std::string arg = url;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
    if (rc != 0) {
        log_warning("url opener: xdg-open could not be started: {}", std::strerror(rc));
        return;
    }
    ++processes_started_;
    // Reap the opener when it ends so it leaves no zombie; the game never waits for it.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
}

void DesktopPlatform::set_clipboard(const std::string& text) {
    clipboard_ = text;
    // SDL's clipboard needs the video subsystem, so before it is up the text is kept only in
    // clipboard_.
    if (options_.start_processes && SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        if (SDL_SetClipboardText(text.c_str()) != 0)
            log_warning("clipboard: the text could not be copied: {}", SDL_GetError());
    }
}

void DesktopPlatform::show_toast(const std::string& text) {
    toast_text_ = text;
    toast_until_ = game_time().realtime + options_.toast_seconds;
    log_info("{}", text);
}

std::optional<std::string> DesktopPlatform::toast() const {
    // The negative start value means no note was shown yet; a later note replaces the earlier one
    // and restarts the time.
    if (toast_until_ < 0 || game_time().realtime >= toast_until_) return std::nullopt;
    return toast_text_;
}

}  // namespace rv
