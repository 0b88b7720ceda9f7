#pragma once
// The second ad network as the game calls it: one interstitial ad object per request. Ad objects are
// shared handles: the network keeps one for every object whose callbacks may still arrive, so dropping
// the game's handle neither disposes the object nor cancels its callbacks. Dispose is a request; the
// handle stays valid afterwards and later calls on it still reach the network.
#include <functional>
#include <memory>
#include <string>

namespace rv {
class SceneObject;
}

namespace rv::ads {

// The six callbacks of an ad object; each runs on the engine's main thread. Unset ones are skipped.
struct DirectAdCallbacks {
    std::function<void()> did_load;
    std::function<void(const std::string& error)> did_fail;
    std::function<void()> will_log_impression;
    std::function<void()> did_click;
    std::function<void()> did_close;
    std::function<void()> activity_destroyed;
};

class DirectInterstitialAd {
  public:
    virtual ~DirectInterstitialAd() = default;
    // Numbered from 1 in order of creation since the process started.
    virtual int number() const = 0;
    virtual const std::string& placement() const = 0;
    // Ties the ad to the engine object that receives its callbacks.
    virtual void register_with(const SceneObject& receiver) = 0;
    virtual void set_callbacks(DirectAdCallbacks callbacks) = 0;
    virtual void load() = 0;
    // True when an ad went on screen.
    virtual bool show() = 0;
    virtual void dispose() = 0;
};

using DirectAdHandle = std::shared_ptr<DirectInterstitialAd>;

class DirectAdNetwork {
  public:
    virtual ~DirectAdNetwork() = default;
    virtual DirectAdHandle create_interstitial(const std::string& placement_id) = 0;
};

}  // namespace rv::ads
