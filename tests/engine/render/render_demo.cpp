// render_demo [OUT.png] [WIDTH HEIGHT]: renders the demo street scene off-screen and writes a PNG
// (default /tmp/render_demo.png at 1280x720) so the look can be checked by eye.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "demo_scene.hpp"
#include "engine/render/window.hpp"

int main(int argc, char** argv) {
    const std::string out = argc > 1 ? argv[1] : "/tmp/render_demo.png";
    const int width = argc > 3 ? std::atoi(argv[2]) : 1280;
    const int height = argc > 3 ? std::atoi(argv[3]) : 720;
    std::string why;
    rv::WindowOptions wo;
    wo.offscreen = true;
    wo.hidden = true;
    wo.width = width;
    wo.height = height;
    auto window = rv::Window::open(wo, &why);
    if (!window) {
        std::fprintf(stderr, "render_demo: %s\n", why.c_str());
        return 2;
    }
    // Multisampled as on a player's GPU, even when this machine rasterises in software.
    auto renderer = rv::Renderer::create({.msaa_samples = 4}, &why);
    auto ui = renderer ? rv::UiPainter::create({}, &why) : nullptr;
    if (!renderer || !ui) {
        std::fprintf(stderr, "render_demo: %s\n", why.c_str());
        return 2;
    }
    ui->set_texture_resolver([&](std::uint32_t t) { return renderer->native_texture(t); });
    const rv::demo::Scene scene = rv::demo::build_scene(*renderer);
    rv::demo::render_frame(*renderer, *ui, scene, width, height, 0.3f);
    if (std::string err = renderer->screenshot(out); !err.empty()) {
        std::fprintf(stderr, "render_demo: %s\n", err.c_str());
        return 1;
    }
    const auto& st = renderer->stats();
    std::printf("%s: %dx%d on %s; %d of %d items drawn, %lld triangles, %d draw calls\n", out.c_str(), width,
                height, renderer->gpu_name().c_str(), st.drawn, st.submitted,
                static_cast<long long>(st.triangles), st.draw_calls);
    return 0;
}
