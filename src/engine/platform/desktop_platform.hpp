#pragma once
// The desktop PlatformService: the URL opener, the clipboard and short on-screen notes. Every URL
// asked for is traced ("url.open URL"); only https:// links are opened, through xdg-open started
// with an argument vector (never a shell). With process starting switched off (headless and
// scripted runs) nothing leaves the game: the trace is all there is.
#include <optional>
#include <string>

#include "engine/services.hpp"

namespace rv {

struct DesktopPlatformOptions {
    bool start_processes = true;  // false: headless / scripted runs, no xdg-open, no system clipboard
    double toast_seconds = 3.0;   // how long a note stays on screen, real time
};

// Why `url` may not be opened, or the empty text when it may: an https:// link with a host and no
// blanks or control characters.
std::string check_openable_url(const std::string& url);

class DesktopPlatform : public PlatformService {
  public:
    explicit DesktopPlatform(DesktopPlatformOptions options = {}) : options_(options) {}
    void open_url(const std::string& url) override;
    void set_clipboard(const std::string& text) override;
    void show_toast(const std::string& text) override;

    const std::string& clipboard() const { return clipboard_; }
    // The note to draw now, if one is still due (the window draws it over everything).
    std::optional<std::string> toast() const;
    // How many xdg-open processes were started.
    int processes_started() const { return processes_started_; }

  private:
    DesktopPlatformOptions options_;
    std::string clipboard_;
    std::string toast_text_;
    double toast_until_ = -1;
    int processes_started_ = 0;
};

}  // namespace rv
