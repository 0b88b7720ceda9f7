// The look's light: the standing city's baked sun map and occlusion (on the CPU), its cache file, and
// frames drawn on a real GL context where the shadows must land on the picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/atomic_file.hpp"
#include "engine/log.hpp"
#include "engine/mesh_library.hpp"
#include "engine/render/city_light.hpp"
#include "engine/render/image.hpp"
#include "engine/render/mesh_data.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/window.hpp"

namespace rv {
namespace {

const Vec3 kSun = Environment{}.sun_direction;

std::shared_ptr<const GeneratedMesh> generated(const MeshData& m) {
    auto g = std::make_shared<GeneratedMesh>();
    g->positions = m.positions;
    g->normals = m.normals;
    g->colors = m.colors;
    g->indices = m.indices;
    return g;
}

Mat4 at(Vec3 p) {
    return glm::translate(Mat4(1.0f), p);
}

// A square of ground with a 30 m tower in the middle and a low bridge deck on piers to one side.
struct Town {
    MeshData ground = make_plane({200, 200}, 20, 20, {0.5f, 0.5f, 0.5f, 1});
    MeshData tower, bridge;
    std::vector<LitMesh> meshes;
    Town() {
        tower.append(make_box({10, 30, 10}, {0.7f, 0.7f, 0.7f, 1}), at({0, 15, 0}));
        bridge.append(make_box({12, 1, 6}, {0.6f, 0.6f, 0.6f, 1}), at({40, 5, 40}));
        meshes = {{"t:ground", generated(ground)}, {"t:tower", generated(tower)}, {"t:bridge", generated(bridge)}};
    }
    // A ground point `d` metres from the tower's middle down-sun (behind it from the sun) or up-sun.
    static Vec3 along_sun(float d) {
        const Vec2 a = glm::normalize(Vec2(kSun.x, kSun.z)) * d;
        return {a.x, 0, a.y};
    }
};

CityLightSettings small_map() {
    CityLightSettings s;
    s.size = 512;
    return s;
}

TEST(CityLight, GroundBehindATowerFromTheSunIsShadedAndTheRestIsLit) {
    const Town town;
    const CityLight light = bake_city_light(town.meshes, kSun, small_map());
    struct Case {
        Vec3 point;
        bool lit;
    };
    const Case cases[] = {
        {Town::along_sun(14), false},  // in the tower's shadow
        {Town::along_sun(-14), true},  // on its sunny side
        {Town::along_sun(40), true},   // beyond the end of the shadow (30 m tall: about 21 m long)
        {{0, 30.01f, 0}, true},        // the roof
        {{-30, 0, -60}, true},         // open ground
    };
    for (const Case& c : cases)
        EXPECT_EQ(light.sunlit(c.point, 0.2f), c.lit) << c.point.x << ", " << c.point.y << ", " << c.point.z;
}

TEST(CityLight, WallFeetAndUndersidesSeeLessSkyThanTopsAndOpenGround) {
    const Town town;
    const CityLight light = bake_city_light(town.meshes, kSun, small_map());
    auto occlusion_at = [&](const char* name, const MeshData& m, auto pick) {
        float best = -1;
        for (std::size_t i = 0; i < m.positions.size(); ++i)
            if (pick(m.positions[i], m.normals[i])) best = std::max(best, float(light.occlusion.at(name)[i]));
        return best;
    };
    const MeshData& tower = town.tower;
    const float foot = occlusion_at("t:tower", tower, [](Vec3 p, Vec3 n) { return p.y < 0.1f && n.y == 0; });
    const float top = occlusion_at("t:tower", tower, [](Vec3 p, Vec3 n) { return p.y > 29.9f && n.y == 0; });
    const float roof = occlusion_at("t:tower", tower, [](Vec3, Vec3 n) { return n.y > 0.9f; });
    EXPECT_LT(foot, top);
    EXPECT_GE(roof, 250);
    const float under = occlusion_at("t:bridge", town.bridge, [](Vec3, Vec3 n) { return n.y < -0.9f; });
    const float deck = occlusion_at("t:bridge", town.bridge, [](Vec3, Vec3 n) { return n.y > 0.9f; });
    EXPECT_LT(under, deck);
}

TEST(CityLight, CacheFileReadsBackAndRefusesWhatDoesNotMatch) {
    const Town town;
    const auto dir = std::filesystem::path(::testing::TempDir()) / "city_light_cache";
    std::filesystem::remove_all(dir);
    CityLightInfo cold, warm;
    auto baked = load_or_bake_city_light("town", town.meshes, kSun, dir, small_map(), &cold);
    auto loaded = load_or_bake_city_light("town", town.meshes, kSun, dir, small_map(), &warm);
    EXPECT_FALSE(cold.from_cache);
    EXPECT_TRUE(warm.from_cache);
    EXPECT_EQ(baked->depth, loaded->depth);
    EXPECT_EQ(baked->occlusion, loaded->occlusion);
    EXPECT_EQ(baked->space.matrix(), loaded->space.matrix());

    CityLight out;
    // Another city's meshes (a vertex count that differs) do not take this light.
    std::vector<LitMesh> changed = town.meshes;
    changed[1].mesh = generated(make_plane({5, 5}, 3, 3));
    EXPECT_NE(load_city_light(warm.file, changed, &out), "");
    // A torn or changed file is refused, and the bake starts again rather than drawing garbage.
    auto bytes = *read_file(warm.file, nullptr, std::size_t(64) << 20);
    bytes[bytes.size() / 2] ^= 0x5a;
    ASSERT_EQ(write_file_atomic(warm.file, bytes), "");
    EXPECT_NE(load_city_light(warm.file, town.meshes, &out).find("checksum"), std::string::npos);
    ASSERT_EQ(write_file_atomic(warm.file, bytes.substr(0, 100)), "");
    EXPECT_NE(load_city_light(warm.file, town.meshes, &out), "");
    CityLightInfo again;
    load_or_bake_city_light("town", town.meshes, kSun, dir, small_map(), &again);
    EXPECT_FALSE(again.from_cache);
}

// Frames of the town seen from straight above, lit by the renderer as the presets light it.
class LightFrames : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        std::string why;
        WindowOptions wo;
        wo.hidden = true;
        window_ = Window::open(wo, &why).release();
        if (!window_) return;
        renderer_ = Renderer::create({}, &why).release();
    }
    static void TearDownTestSuite() {
        delete renderer_;
        delete window_;
        renderer_ = nullptr;
        window_ = nullptr;
    }
    void SetUp() override {
        if (!renderer_) GTEST_SKIP() << "no GL context";
        Renderer& r = *renderer_;
        ground_ = r.upload_mesh(town_.ground);
        tower_ = r.upload_mesh(town_.tower);
        truck_ = r.upload_mesh(make_box({2.5f, 3, 8}, {0.9f, 0.9f, 0.9f, 1}));
        material_ = r.create_material({});
        light_ = std::make_shared<CityLight>(bake_city_light(town_.meshes, kSun, small_map()));
    }
    void TearDown() override {
        if (!renderer_) return;
        renderer_->set_city_light(nullptr);
        renderer_->set_look({});
        for (MeshId m : {ground_, tower_, truck_}) renderer_->release_mesh(m);
    }

    CameraView camera() const { return CameraView::looking_at({0, 90, -1}, {0, 0, 0}, 60); }

    ImageRgba frame(Vec3 truck_at) {
        Renderer& r = *renderer_;
        r.begin_frame(kW, kH, 0);
        r.set_camera(camera());
        r.set_moving_shadow_focus(truck_at);
        r.draw({ground_, material_, Mat4(1.0f)});
        r.draw({tower_, material_, Mat4(1.0f)});
        DrawItem truck{truck_, material_, at(truck_at + Vec3(0, 1.5f, 0))};
        truck.casts_moving_shadow = true;
        r.draw(truck);
        r.render_scene();
        r.end_frame();
        return r.read_frame();
    }

    // The brightness of the picture where a ground point is seen (a 3 x 3 average).
    float brightness(const ImageRgba& img, Vec3 world) const {
        const Vec4 clip = camera().projection(float(kW) / kH) * camera().view() * Vec4(world, 1);
        const int x = int((clip.x / clip.w * 0.5f + 0.5f) * kW);
        const int y = int((0.5f - clip.y / clip.w * 0.5f) * kH);
        float sum = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const std::uint8_t* p = img.at(std::clamp(x + dx, 0, kW - 1), std::clamp(y + dy, 0, kH - 1));
                sum += 0.30f * p[0] + 0.59f * p[1] + 0.11f * p[2];
            }
        return sum / 9;
    }

    // Where the truck's shadow falls on the ground: down the sun ray from just inside its top edge
    // on the side the light leaves from, clear of its own roof as seen from above.
    static Vec3 truck_shadow(Vec3 truck_at) {
        SunSpace s;
        s.sun_direction = glm::normalize(kSun);
        const Vec3 edge = truck_at + Vec3(kSun.x > 0 ? 0.9f : -0.9f, 2.6f, 0);
        const Vec2 g = s.ground_point(edge);
        return {g.x, 0, g.y};
    }

    static constexpr int kW = 640, kH = 480;
    static Window* window_;
    static Renderer* renderer_;
    Town town_;
    MeshId ground_ = 0, tower_ = 0, truck_ = 0;
    MaterialId material_ = 0;
    std::shared_ptr<const CityLight> light_;
};
Window* LightFrames::window_ = nullptr;
Renderer* LightFrames::renderer_ = nullptr;

TEST_F(LightFrames, RoadBehindATallBuildingIsDarkerThanInTheSunAndTheTrucksShadowMovesWithIt) {
    renderer_->set_city_light(light_);
    renderer_->set_look(look_for(GraphicsPreset::High));
    const Vec3 first{25, 0, -10}, second{25, 0, 2};
    const ImageRgba a = frame(first);
    const ImageRgba b = frame(second);
    ASSERT_EQ(write_png(std::filesystem::path(::testing::TempDir()) / "light_high.png", a), "");

    const float shaded = brightness(a, Town::along_sun(14)), sunny = brightness(a, Town::along_sun(-14));
    EXPECT_LT(shaded, sunny * 0.75f) << "shade " << shaded << ", sun " << sunny;

    // The truck's shadow is where the truck is, and leaves the ground it has driven off.
    const Vec3 s1 = truck_shadow(first), s2 = truck_shadow(second);
    EXPECT_LT(brightness(a, s1), sunny * 0.75f);
    EXPECT_GT(brightness(b, s1), sunny * 0.95f);
    EXPECT_LT(brightness(b, s2), sunny * 0.75f);
    EXPECT_GT(brightness(a, s2), sunny * 0.95f);
}

// A window lets the sun map's texels go once uploaded; a renderer that needs them again reads them
// back from the light's file and draws the same shadows.
TEST_F(LightFrames, ALightWithoutItsTexelsDrawsTheSameShadowsFromItsFile) {
    const auto file = std::filesystem::path(::testing::TempDir()) / "light_without_texels.bin";
    ASSERT_EQ(save_city_light(file, *light_), "");
    auto full = std::make_shared<CityLight>(*light_);
    full->file = file;
    const auto slim = without_sun_map(*full);
    ASSERT_NE(slim, nullptr);
    EXPECT_TRUE(slim->depth.empty());
    EXPECT_TRUE(same_light(*slim, *full));
    EXPECT_EQ(without_sun_map(*light_), nullptr) << "a light with no file keeps its texels";

    renderer_->set_look(look_for(GraphicsPreset::High));
    renderer_->set_city_light(full);
    const ImageRgba a = frame({25, 0, -10});
    renderer_->set_city_light(light_);  // another light: the uploaded map goes
    renderer_->set_city_light(slim);    // read back from the file
    EXPECT_TRUE(renderer_->has_city_light());
    EXPECT_EQ(frame({25, 0, -10}).pixels, a.pixels);

    std::string why;
    CityLight lost = *slim;
    lost.file.clear();
    EXPECT_TRUE(sun_map_texels(lost, &why).empty());
    EXPECT_NE(why, "");
    std::filesystem::remove(file);
}

TEST_F(LightFrames, TheLowPresetDrawsNoShadowsEvenWithTheCitysLightAtHand) {
    renderer_->set_city_light(light_);
    renderer_->set_look(look_for(GraphicsPreset::Low));
    const Vec3 truck{25, 0, -10};
    const ImageRgba a = frame(truck);
    const float sunny = brightness(a, Town::along_sun(-14));
    EXPECT_NEAR(brightness(a, Town::along_sun(14)), sunny, 2.0f);
    EXPECT_NEAR(brightness(a, truck_shadow(truck)), sunny, 2.0f);
}

TEST_F(LightFrames, WithoutTheCitysLightOnlyWhatMovesCastsAShadow) {
    renderer_->set_look(look_for(GraphicsPreset::Medium));
    const Vec3 truck{25, 0, -10};
    const ImageRgba a = frame(truck);
    const float sunny = brightness(a, Town::along_sun(-14));
    EXPECT_NEAR(brightness(a, Town::along_sun(14)), sunny, 2.0f);
    EXPECT_LT(brightness(a, truck_shadow(truck)), sunny * 0.75f);
}

// Every lit look (plain, two-sided, textured, layered, merged with its light in its colours) draws
// under the shadowed presets: a variant that failed to build would leave its draws out of the picture.
TEST_F(LightFrames, EveryLitLookBuildsItsShadowedVariants) {
    Renderer& r = *renderer_;
    std::vector<std::string> errors;
    set_log_sink([&](LogLevel level, std::string_view m) {
        if (level == LogLevel::Error) errors.emplace_back(m);
    });
    const std::uint8_t white[4 * 4] = {255, 255, 255, 255, 255, 255, 255, 255,
                                       255, 255, 255, 255, 255, 255, 255, 255};
    const TextureId flat = r.upload_texture(2, 2, white);
    const TextureId layers = r.upload_texture_layers(1, 4, white);
    std::vector<MaterialId> looks;
    for (int k = 0; k < 4; ++k) {
        Material m;
        m.double_sided = k == 1;
        m.texture = k == 2 ? flat : k == 3 ? layers : 0;
        looks.push_back(r.create_material(m));
        m.prelit = true;
        m.double_sided = false;
        looks.push_back(r.create_material(m));
    }
    r.set_city_light(light_);
    for (GraphicsPreset p : kGraphicsPresets) {
        r.set_look(look_for(p));
        r.begin_frame(kW, kH, 0);
        r.set_camera(camera());
        r.set_moving_shadow_focus({0, 0, 0});
        for (std::size_t i = 0; i < looks.size(); ++i) {
            DrawItem d{truck_, looks[i], at({float(i) * 3.0f - 12, 1.5f, 20})};
            d.casts_moving_shadow = true;
            r.draw(d);
        }
        r.render_scene();
        r.end_frame();
        EXPECT_EQ(r.stats().drawn, int(looks.size())) << graphics_preset_name(p);
    }
    set_log_sink(nullptr);
    r.release_texture(flat);
    r.release_texture(layers);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
}  // namespace rv
