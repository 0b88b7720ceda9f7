/*
 * Draws the simulated networks' full-screen ad and passes the player's ad setting on to them. The
 * state lives in SimulatedAds, which is looked up through the engine on each call, so the layer
 * itself holds nothing. draw only reports that a close button was pressed; the ad is closed
 * through close_covering.
 */
#include "services/house_ad_layer.hpp"

#include "engine/ui/ui_painter.hpp"
#include "services/ads/simulated_ads.hpp"
#include "services/game_service_set.hpp"
#include "services/options_store.hpp"

namespace rv {

const char* house_ad_name(Engine& engine) {
    const ads::SimulatedAds* sim = game_services(engine).ads_simulation;
    if (!sim) return "";
    switch (sim->house_ad().kind) {
        case ads::HouseAdKind::None:
            return "";
        case ads::HouseAdKind::MediationInterstitial:
            return "interstitial";
        case ads::HouseAdKind::MediationVideo:
            return "video";
        case ads::HouseAdKind::Direct:
            return "direct";
    }
    // Reached only for a kind outside the cases above; with no default in the switch, the compiler
    // can still warn about a newly added kind.
    return "";
}

bool HouseAdLayer::draw(UiPainter& p, Engine& e, const WindowLayerInput&) {
    const ads::SimulatedAds* sim = game_services(e).ads_simulation;
    if (!sim || !sim->house_ad().showing()) return false;
    bool close_ad = false;
    p.set_space(UiSpace::Reference);
    p.set_anchor(UiAnchor::Center);
    const ads::HouseAd& ad = sim->house_ad();
    p.overlay(0, {0.02f, 0.03f, 0.05f, 0.92f});
    // The rectangle runs from -100000 to 100000 on both axes, far past the card, so input outside
    // it is blocked too.
    p.block_input({-1e5f, -1e5f, 2e5f, 2e5f});
    const Rect card{290, 110, 700, 500};
    p.fill_rect(card, {0.98f, 0.72f, 0.15f, 1}, 24);
    // Insetting by 14 on each side gives a 672 by 472 panel at (304, 124), and the fill beneath
    // shows as a border 14 wide.
    p.fill_rect({card.x + 14, card.y + 14, card.width - 28, card.height - 28}, {0.10f, 0.12f, 0.16f, 1}, 18);
    const bool video = ad.kind == ads::HouseAdKind::MediationVideo;
    p.text({card.x, card.y + 60, card.width, 60}, "ROADVANE",
           {56, {0.98f, 0.72f, 0.15f, 1}, HAlign::Center, VAlign::Top, false, true});
    p.text({card.x + 60, card.y + 150, card.width - 120, 120},
           video ? "Thanks for watching! Your reward is on its way."
                 : "New trucks, new routes. Keep on delivering across the city!",
           {28, {1, 1, 1, 1}, HAlign::Center, VAlign::Top, true});
    p.text({card.x, card.y + 300, card.width, 30},
           video ? "Rewarded video (simulated)" : "Advertisement (simulated)",
           {18, {0.65f, 0.70f, 0.78f, 1}, HAlign::Center, VAlign::Top});
    ButtonStyle close;
    close.normal = {0.16f, 0.62f, 0.30f, 1};
    // The left edge is 290 + 350 - 110 = 530, which centres the 220 wide button on the card's
    // middle at 640.
    if (p.button({card.x + card.width * 0.5f - 110, card.y + 380, 220, 64}, "Close", close).pressed)
        close_ad = true;
    ButtonStyle x = close;
    x.normal = {0.25f, 0.27f, 0.32f, 1};
    // Half of the button's 44 units, which makes the square a circle.
    x.corner_radius = 22;
    if (p.button({card.x + card.width - 62, card.y + 18, 44, 44}, "\xC3\x97", x).pressed)
        close_ad = true;  // ×
    return close_ad;
}

void HouseAdLayer::options_changed(Engine& e) {
    ads::SimulatedAds* sim = game_services(e).ads_simulation;
    // Without an options store the networks keep their present serving state.
    if (sim && game_services(e).options) sim->set_serving(game_services(e).options->options().ads);
}

void HouseAdLayer::close_covering(Engine& e) {
    if (ads::SimulatedAds* sim = game_services(e).ads_simulation) sim->close_house_ad();
}

}  // namespace rv
