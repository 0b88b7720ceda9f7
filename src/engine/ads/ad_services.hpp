#pragma once
// Where the game finds the two ad SDKs. By default both are the desktop simulation (simulated_ads.hpp);
// tests may put doubles in their place.
#include "engine/ads/direct_ads.hpp"
#include "engine/ads/mediation_sdk.hpp"

namespace rv::ads {

MediationSdk& mediation_sdk();
DirectAdNetwork& direct_ad_network();
// Replaces the SDKs the game sees; nullptr puts the simulation back.
void set_ad_sdks(MediationSdk* mediation, DirectAdNetwork* direct);

}  // namespace rv::ads
