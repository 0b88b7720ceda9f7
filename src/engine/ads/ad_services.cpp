/*
 * Chooses the ad SDKs on each call: a pointer set here wins, null falls back to the simulation.
 * The pointers are not owned, so a replacement must outlive its use.
 */
#include "engine/ads/ad_services.hpp"

#include "engine/ads/simulated_ads.hpp"

namespace rv::ads {
namespace {
MediationSdk* g_mediation = nullptr;
DirectAdNetwork* g_direct = nullptr;
}  // namespace

MediationSdk& mediation_sdk() {
    return g_mediation ? *g_mediation : simulated_ads().mediation();
}
DirectAdNetwork& direct_ad_network() {
    return g_direct ? *g_direct : simulated_ads().direct();
}

void set_ad_sdks(MediationSdk* mediation, DirectAdNetwork* direct) {
    g_mediation = mediation;
    g_direct = direct;
}

}  // namespace rv::ads
