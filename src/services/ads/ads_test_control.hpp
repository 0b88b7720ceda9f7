#pragma once
#include <string>

namespace rv {

// What the automation harness may tell the simulated ad networks ("ads ..." commands). Null until an
// ad service is installed: the harness then reports those commands as not available in this build.
class AdsTestControl {
public:
    virtual ~AdsTestControl() = default;
    virtual void mediation_video_available(bool available) = 0;
    virtual void mediation_interstitial_ready(bool ready) = 0;
    // Raises an event by its handler name ("InterstitialAdClosedEvent"); false for an unknown name.
    virtual bool mediation_raise(const std::string& handler_name) = 0;
    // Calls back on ad object #n (0: the newest): loaded, failed (with text), impression, clicked,
    // closed, destroyed. Returns an empty string or why it cannot.
    virtual std::string direct_callback(const std::string& callback, int n, const std::string& text) = 0;
};

}  // namespace rv
