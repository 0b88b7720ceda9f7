/*
 * Empties or counts the handler lists of the mediation events as one group; both functions name
 * the fourteen events by hand, so one added to MediationEvents has to be added to both, or it
 * would keep its handlers over a reset and be missing from the count.
 */
#include "services/ads/mediation_sdk.hpp"

namespace rv::ads {

// A raise works on a copy of its registrations, so clearing from inside a handler does not stop
// the rest of that delivery.
void MediationEvents::clear_all() {
    rewarded_video_opened.clear();
    rewarded_video_closed.clear();
    rewarded_video_availability_changed.clear();
    rewarded_video_started.clear();
    rewarded_video_ended.clear();
    rewarded_video_rewarded.clear();
    rewarded_video_show_failed.clear();
    interstitial_ready.clear();
    interstitial_load_failed.clear();
    interstitial_show_succeeded.clear();
    interstitial_show_failed.clear();
    interstitial_clicked.clear();
    interstitial_opened.clear();
    interstitial_closed.clear();
}

// Counts registrations, not distinct handlers: one key subscribed twice to an event adds 2.
size_t MediationEvents::total_registrations() const {
    return rewarded_video_opened.registrations() + rewarded_video_closed.registrations() +
           rewarded_video_availability_changed.registrations() + rewarded_video_started.registrations() +
           rewarded_video_ended.registrations() + rewarded_video_rewarded.registrations() +
           rewarded_video_show_failed.registrations() + interstitial_ready.registrations() +
           interstitial_load_failed.registrations() + interstitial_show_succeeded.registrations() +
           interstitial_show_failed.registrations() + interstitial_clicked.registrations() +
           interstitial_opened.registrations() + interstitial_closed.registrations();
}

}  // namespace rv::ads
