#pragma once
// The ad-mediation SDK as the game calls it: rewarded videos and interstitials behind one app key, and
// the events it raises about them. Events reach their handlers on the engine's main thread.
#include <string>
#include <vector>

#include "services/ads/ad_event.hpp"

namespace rv::ads {

struct AdPlacement {
    std::string name;
    std::string reward_name;
    int reward_amount = 0;
};

struct AdError {
    int code = 0;
    std::string description;
};

// The SDK's events, in the order the game subscribes to them.
struct MediationEvents {
    AdEvent<> rewarded_video_opened;
    AdEvent<> rewarded_video_closed;
    AdEvent<bool> rewarded_video_availability_changed;
    AdEvent<> rewarded_video_started;
    AdEvent<> rewarded_video_ended;
    AdEvent<const AdPlacement&> rewarded_video_rewarded;
    AdEvent<const AdError&> rewarded_video_show_failed;
    AdEvent<> interstitial_ready;
    AdEvent<const AdError&> interstitial_load_failed;
    AdEvent<> interstitial_show_succeeded;
    AdEvent<const AdError&> interstitial_show_failed;
    AdEvent<> interstitial_clicked;
    AdEvent<> interstitial_opened;
    AdEvent<> interstitial_closed;

    void clear_all();
    size_t total_registrations() const;
};

class MediationSdk {
  public:
    virtual ~MediationSdk() = default;
    virtual void init(const std::string& app_key, const std::vector<std::string>& ad_units) = 0;
    virtual void set_network_tracking(bool on) = 0;
    virtual void validate_integration() = 0;
    virtual void set_user_gender(const std::string& gender) = 0;
    virtual void set_user_age(int age) = 0;
    virtual void load_interstitial() = 0;
    virtual bool is_interstitial_ready() = 0;
    virtual void show_interstitial(const std::string& placement) = 0;
    virtual void show_rewarded_video(const std::string& placement) = 0;
    virtual void on_application_pause(bool paused) = 0;

    MediationEvents& events() { return events_; }

  private:
    MediationEvents events_;
};

}  // namespace rv::ads
