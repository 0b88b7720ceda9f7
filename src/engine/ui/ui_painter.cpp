/*
 * Paints the UI into one full-window Dear ImGui draw list and reports what the mouse did to each
 * control. create sets up the fonts, the context and, if asked, OpenGL; each frame then runs
 * begin_frame, the drawing calls, end_frame and render, in that order. Drawing calls turn their
 * rects into window pixels through the current space, anchor and group offset, and controls also
 * record a hit rect. A control's id is its position in that hit list, and begin_frame looks up the
 * mouse in the list of the frame before, so controls need to be registered in a steady order from
 * frame to frame.
 */
#include "engine/ui/ui_painter.hpp"

// Must come before the GL header, which otherwise declares only pointer types and not the
// functions called below.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <future>
#include <mutex>
#include <optional>

#include "engine/atomic_file.hpp"
#include "engine/log.hpp"

namespace rv {

namespace {

// Baked pixel sizes at scale 1; requested sizes draw from the next larger one, scaled down.
constexpr std::array<float, 5> kRegularSizes = {14, 18, 24, 32, 48};
// Both size lists must stay ascending and non-empty: pick takes the first size that is large
// enough and falls back to the last.
constexpr std::array<float, 5> kBoldSizes = {18, 24, 32, 48, 64};

// Latin-1 plus the punctuation and arrows game texts tend to use.
const ImWchar kGlyphRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0x2190, 0x2193, 0x20AC, 0x20AC, 0};

ImU32 col(Color c) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a));
}
ImVec4 vec(Color c) {
    return {c.r, c.g, c.b, c.a};
}

// Named keys the text field understands, in ImGui's legacy key map order.
struct KeyBinding {
    const char* name;
    ImGuiKey key;
};
// A row's position plus one becomes the key's slot in KeysDown (tab is 1, left is 2), so rows may
// be added or moved without touching other code, as long as names stay unique.
constexpr KeyBinding kKeys[] = {
    {"tab", ImGuiKey_Tab},
    {"left", ImGuiKey_LeftArrow},
    {"right", ImGuiKey_RightArrow},
    {"up", ImGuiKey_UpArrow},
    {"down", ImGuiKey_DownArrow},
    {"pageup", ImGuiKey_PageUp},
    {"pagedown", ImGuiKey_PageDown},
    {"home", ImGuiKey_Home},
    {"end", ImGuiKey_End},
    {"insert", ImGuiKey_Insert},
    {"delete", ImGuiKey_Delete},
    {"backspace", ImGuiKey_Backspace},
    {"space", ImGuiKey_Space},
    {"return", ImGuiKey_Enter},
    {"escape", ImGuiKey_Escape},
    {"keypad_enter", ImGuiKey_KeyPadEnter},
    {"a", ImGuiKey_A},
    {"c", ImGuiKey_C},
    {"v", ImGuiKey_V},
    {"x", ImGuiKey_X},
    {"y", ImGuiKey_Y},
    {"z", ImGuiKey_Z},
};

// Rects that don't overlap give a size of zero, never a negative one: spans 0..10 and 20..30 start
// at 20 with width max(0, 10 - 20) = 0.
Rect intersect(const Rect& a, const Rect& b) {
    const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// The fonts at one scale: the TTF bytes (the atlas points into them) and the baked atlas. Baking
// needs neither an ImGui context nor GL, so it may run on a worker thread.
struct BakedFonts {
    std::string regular_ttf, bold_ttf;
    std::vector<std::string> problems;  // unreadable font files, logged by whoever takes the result
    // Held by pointer so that its address survives a move of this struct; the ImGui context keeps
    // that address, and the font pointers below point into the atlas.
    std::unique_ptr<ImFontAtlas> atlas = std::make_unique<ImFontAtlas>();
    std::vector<ImFont*> regular, bold;
    // The scale of the last bake, which begin_frame compares with the layout's to decide on a new
    // one.
    float scale = 0;

    // Replaces the atlas contents at a new scale. Clear frees the old fonts, so both pointer lists
    // are emptied with it. At scale 1.5 the regular sizes 14, 18, 24, 32 and 48 become 21, 27, 36,
    // 48 and 72 pixels, and only the first two are oversampled.
    void bake(float at_scale) {
        atlas->Clear();
        regular.clear();
        bold.clear();
        auto add = [&](std::string& ttf, const auto& sizes, std::vector<ImFont*>& out) {
            for (float s : sizes) {
                ImFontConfig cfg;
                cfg.FontDataOwnedByAtlas = false;  // the TTF bytes live here and outlast rebuilds
                // A window a few pixels high scales the smallest size below half a pixel; a font of
                // size 0 is one the atlas refuses outright.
                const float px = std::max(1.0f, std::round(s * at_scale));
                // Sideways oversampling keeps small text crisp at fractional positions; large glyphs
                // do not need it, and it would double the atlas (start-up time and memory).
                cfg.OversampleH = px < 30 ? 2 : 1;
                cfg.OversampleV = 1;
                // Without TTF bytes ImGui's built-in font takes the slot at the same pixel size,
                // so both lists keep one entry per size and pick needs no special case.
                ImFont* f = ttf.empty()
                                ? nullptr
                                : atlas->AddFontFromMemoryTTF(ttf.data(), static_cast<int>(ttf.size()), px,
                                                              &cfg, kGlyphRanges);
                if (!f) {
                    ImFontConfig def;
                    def.SizePixels = px;
                    f = atlas->AddFontDefault(&def);
                }
                out.push_back(f);
            }
        };
        add(regular_ttf, kRegularSizes, regular);
        add(bold_ttf, kBoldSizes, bold);
        atlas->Build();
        scale = at_scale;
    }
};

// Reads both font files and bakes them. A file that can't be read leaves its bytes empty and adds
// a line to problems instead of failing, so the result is usable either way.
BakedFonts read_and_bake(const UiPainterOptions& options) {
    BakedFonts f;
    for (auto [path, out] :
         {std::pair{&options.regular_font, &f.regular_ttf}, {&options.bold_font, &f.bold_ttf}}) {
        std::string error;
        if (auto bytes = read_file(*path, &error))
            *out = std::move(*bytes);
        else
            f.problems.push_back(
                fmt::format("ui: font {} cannot be read ({}); using the built-in font", *path, error));
    }
    // The window size isn't known yet; begin_frame bakes again if the real scale differs.
    f.bake(1.0f);
    return f;
}

// Fonts being baked ahead of create() (prepare_fonts), for those font files.
struct FontPreparation {
    std::string regular_font, bold_font;
    std::future<BakedFonts> result;
};
// Guards g_preparation. create holds it while waiting for the worker, which works because
// read_and_bake never takes it.
std::mutex g_preparation_mutex;
// Holds at most one preparation, from prepare_fonts until a create with the same two paths takes
// it.
std::optional<FontPreparation> g_preparation;

}  // namespace

// State kept out of the header so that ImGui and GL types stay in this source file.
struct UiPainter::Impl {
    UiPainterOptions options;
    ImGuiContext* context = nullptr;
    BakedFonts fonts;
    // Set only once the backend has started; without it no GL call is made, while layout, input
    // and draw lists still work.
    bool gl_ready = false;
    // Turns a texture number into a GL texture name; a result of 0 makes image draw a plain
    // rectangle.
    TextureResolver resolve;
    // Non-null only between begin_frame and end_frame; the shape and text calls do nothing outside
    // that span.
    ImDrawList* draw = nullptr;
    GLuint font_texture = 0;

    // The atlas object stays the same and only its contents change, so the context's pointer to it
    // holds. Call it outside an ImGui frame, because ImGui locks the atlas between NewFrame and
    // the frame's end.
    void build_fonts(float scale) {
        fonts.bake(scale);
        if (gl_ready) upload_fonts();
    }

    // The atlas goes up as one channel that the sampler reads as white with coverage in alpha: a
    // quarter of the memory of the backend's RGBA copy. The CPU pixels are dropped once uploaded.
    void upload_fonts() {
        ImGuiIO& io = ImGui::GetIO();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
        if (font_texture) glDeleteTextures(1, &font_texture);
        // The texture bound by the caller is remembered here and bound again after the upload, so
        // other GL code sees no change.
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGenTextures(1, &font_texture);
        glBindTexture(GL_TEXTURE_2D, font_texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        // Rows are one byte per pixel and tightly packed. With GL's default alignment of 4, a
        // width that is not a multiple of four would be read skewed.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
        // Text draw commands carry this id, so it must be renewed after every upload, as the old
        // texture is gone by then.
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(font_texture)));
        // The pixels pointer belongs to the atlas and dangles from here on, so this has to follow
        // glTexImage2D.
        io.Fonts->ClearTexData();
    }

    // Returns the first baked size of at least 95% of the wanted one, which avoids jumping a size
    // for a tiny enlargement. At scale 1, 22 px needs 20.9 and gets 24, 25 px needs 23.75 and
    // still gets 24, and 60 px regular falls back to 48.
    ImFont* pick(float screen_px, bool want_bold) const {
        const auto& list = want_bold ? fonts.bold : fonts.regular;
        for (ImFont* f : list)
            if (f->FontSize >= screen_px * 0.95f) return f;
        return list.back();
    }
};

UiPainter::UiPainter() : impl_(std::make_unique<Impl>()) {}

// Tears down in reverse: first the backend and the font texture, then the context they were used
// with. The GL context must still be current when gl_ready is set. The atlas is not the context's
// to free; it goes with Impl afterwards.
UiPainter::~UiPainter() {
    if (!impl_->context) return;
    ImGui::SetCurrentContext(impl_->context);
    if (impl_->gl_ready) {
        ImGui_ImplOpenGL3_Shutdown();
        if (impl_->font_texture) glDeleteTextures(1, &impl_->font_texture);
    }
    ImGui::DestroyContext(impl_->context);
}

// Builds a painter, or returns null with a reason if the GL backend doesn't start. With
// options.gpu set, a GL context must be current.
std::unique_ptr<UiPainter> UiPainter::create(const UiPainterOptions& options, std::string* reason) {
    std::unique_ptr<UiPainter> p(new UiPainter());
    Impl& im = *p->impl_;
    im.options = options;
    {
        std::lock_guard lock(g_preparation_mutex);
        if (g_preparation && g_preparation->regular_font == options.regular_font &&
            g_preparation->bold_font == options.bold_font) {
            // Waits for the worker if it is still baking. get empties the future, so the
            // preparation is dropped right after.
            im.fonts = g_preparation->result.get();
            g_preparation.reset();
        }
    }
    // Reached with an unbuilt atlas when nothing was prepared or the prepared fonts were for other
    // files; the work is then done here.
    if (!im.fonts.atlas->IsBuilt()) im.fonts = read_and_bake(options);
    for (const std::string& line : im.fonts.problems) log_warning("{}", line);
    // The context borrows our atlas rather than creating one, so the fonts have to be in their
    // final place before this line.
    im.context = ImGui::CreateContext(im.fonts.atlas.get());
    ImGui::SetCurrentContext(im.context);
    ImGuiIO& io = ImGui::GetIO();
    // Null names keep ImGui from writing its settings and log files.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigInputTextCursorBlink = true;
    for (const KeyBinding& k : kKeys) io.KeyMap[k.key] = static_cast<int>(&k - kKeys) + 1;
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowPadding = ImVec2(0, 0);
    style.WindowBorderSize = 0;
    style.FrameBorderSize = 1;
    style.PopupRounding = 6;
    style.PopupBorderSize = 1;
    style.ItemSpacing = ImVec2(0, 0);
    if (options.gpu) {
        if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
            if (reason) *reason = "the UI cannot start its OpenGL renderer";
            // Dropping p runs the destructor, which destroys the context but skips the GL part
            // because gl_ready is still false.
            return nullptr;
        }
        // The backend's own objects now, over a throwaway atlas with only the small default font: it
        // would otherwise build them on the first frame and upload our atlas a second time, in RGBA.
        ImFontAtlas throwaway;
        io.Fonts = &throwaway;
        ImGui_ImplOpenGL3_CreateDeviceObjects();
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        // Our atlas must be back before upload_fonts, which reaches it through io, and before
        // throwaway is destroyed at the end of this block.
        io.Fonts = im.fonts.atlas.get();
        im.gl_ready = true;
        im.upload_fonts();
    }
    return p;
}

// Starts baking on another thread and returns at once. While a preparation is waiting to be taken,
// further calls are ignored, even for other fonts. std::async copies the options, so the caller's
// need not outlive the call.
void UiPainter::prepare_fonts(const UiPainterOptions& options) {
    std::lock_guard lock(g_preparation_mutex);
    if (g_preparation) return;
    g_preparation = FontPreparation{options.regular_font, options.bold_font,
                                    std::async(std::launch::async, read_and_bake, options)};
}

void UiPainter::set_texture_resolver(TextureResolver resolver) {
    impl_->resolve = std::move(resolver);
}

void UiPainter::begin_frame(int w, int h, const UiInput& input, float dt) {
    Impl& im = *impl_;
    ImGui::SetCurrentContext(im.context);
    // A minimised window may report 0; at least one pixel keeps the layout's sizes positive.
    screen_w_ = std::max(w, 1);
    screen_h_ = std::max(h, 1);
    // Comes before the font check, which needs the new scale, and before NewFrame, which locks the
    // atlas. From fonts baked at scale 1, a height of 727 (scale 1.0097) keeps them and 728
    // (1.0111) bakes anew, given a wide enough window.
    layout_ = UiLayout(static_cast<float>(screen_w_), static_cast<float>(screen_h_));
    // Fonts are baked at the on-screen size so text stays crisp at any window height.
    if (std::abs(layout_.scale() - im.fonts.scale) > 0.01f) im.build_fonts(layout_.scale());

    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(screen_w_), static_cast<float>(screen_h_));
    // ImGui demands a positive time step, so a zero or negative one counts as a sixtieth of a
    // second.
    io.DeltaTime = dt > 0 ? dt : 1.0f / 60.0f;
    io.MousePos = ImVec2(input.mouse.x, input.mouse.y);
    for (int i = 0; i < 3; ++i) io.MouseDown[i] = input.mouse_down[i];
    io.MouseWheel = input.wheel;
    io.KeyCtrl = input.ctrl;
    io.KeyShift = input.shift;
    // All slots are cleared first, so a key missing from this frame's list counts as released.
    std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
    for (const std::string& name : input.keys_down)
        for (const KeyBinding& k : kKeys)
            if (name == k.name) io.KeysDown[io.KeyMap[k.key]] = true;
    if (!input.text.empty()) io.AddInputCharactersUTF8(input.text.c_str());

    mouse_ = input.mouse;
    // Has to be copied before down_ is overwritten; the pair shows the press and release edges,
    // each for a single frame.
    was_down_ = down_;
    down_ = input.mouse_down[0];
    released_ = was_down_ && !down_;
    // The topmost element under the mouse is the last one drawn last frame that contains it.
    hot_index_ = -1;
    // hits_ still holds last frame's rects here. Searching from the back finds the one drawn on
    // top, and -1 remains if the mouse is over none.
    for (int i = static_cast<int>(hits_.size()) - 1; i >= 0; --i)
        if (hits_[static_cast<std::size_t>(i)].contains(mouse_)) {
            hot_index_ = i;
            break;
        }
    // Remembers where a press began, until end_frame clears it after the release. A press on empty
    // space stores -1, which matches no control.
    if (down_ && !was_down_) press_index_ = hot_index_;
    last_hits_.swap(hits_);
    hits_.clear();
    clips_.clear();
    group_offsets_.clear();
    // Space and anchor return to their defaults, so a setting from the last frame can't carry
    // over.
    space_ = UiSpace::Reference;
    anchor_ = UiAnchor::Center;

    if (im.gl_ready) ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    // One undecorated window covers the whole screen. Its draw list takes all the painting, and
    // text fields and dropdowns are placed in it as ImGui items.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##ui", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoNav);
    im.draw = ImGui::GetWindowDrawList();
}

// Closes whatever groups and clips were left open, groups first since each takes its own clip
// along, and then finishes the ImGui frame. This has to happen while the draw list is still valid.
void UiPainter::end_frame() {
    Impl& im = *impl_;
    while (!group_offsets_.empty()) end_group();
    while (!clips_.empty()) pop_clip();
    // An open list covers the buttons drawn after its field, so it goes on top of the hit list: a
    // click on one of its entries picks the entry and presses nothing underneath.
    hits_.insert(hits_.end(), open_lists_.begin(), open_lists_.end());
    open_lists_.clear();
    ImGui::End();
    ImGui::Render();
    im.draw = nullptr;
    // Cleared only now, because button compares it with its id during the release frame to report
    // a click.
    if (released_) press_index_ = -1;
}

// Sends the draw data built by end_frame to GL, so it belongs after that call; a painter without
// GL does nothing here.
void UiPainter::render() {
    if (!impl_->gl_ready) return;
    ImGui::SetCurrentContext(impl_->context);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

// Adds the group offset in the caller's units, then maps to pixels if the space is Reference. In a
// 1920x1080 window, a 20x20 rect at (10, 10) in a group at (100, 50) is first moved to (110, 60),
// then scaled by 1.5 to 30x30 at (165, 90).
Rect UiPainter::to_screen(const Rect& r) const {
    Rect g = r;
    if (!group_offsets_.empty()) {
        g.x += group_offsets_.back().x;
        g.y += group_offsets_.back().y;
    }
    return space_ == UiSpace::Reference ? layout_.to_screen(g, anchor_) : g;
}

void UiPainter::begin_group(const Rect& r) {
    // Clipping comes first because r is given in the outer group's coordinates; after the new
    // offset is pushed, r's position would be counted twice.
    push_clip(r);
    const Vec2 base = group_offsets_.empty() ? Vec2(0, 0) : group_offsets_.back();
    // Offsets are stored as running sums, so to_screen reads only the last: (10, 20) inside (100,
    // 50) is stored as (110, 70).
    group_offsets_.push_back(base + Vec2(r.x, r.y));
}

// Also pops the clip that begin_group pushed, so clips pushed inside the group must be popped
// before this call.
void UiPainter::end_group() {
    if (group_offsets_.empty()) return;
    group_offsets_.pop_back();
    pop_clip();
}

Vec2 UiPainter::mouse() const {
    return space_ == UiSpace::Reference ? layout_.to_reference(mouse_, anchor_) : mouse_;
}

// Scales lengths such as font sizes, radii and line widths. It uses the uniform scale even for a
// stretched rect, so corners stay round.
float UiPainter::screen_size(float size) const {
    return space_ == UiSpace::Reference ? size * layout_.scale() : size;
}

// Records a control's area and returns its id for this frame. The area is cut to the innermost
// clip, so parts hidden by a clip don't take the mouse.
int UiPainter::register_hit(const Rect& screen_rect) {
    const Rect clipped = clips_.empty() ? screen_rect : intersect(screen_rect, clips_.back());
    hits_.push_back(clipped);
    return static_cast<int>(hits_.size()) - 1;
}

void UiPainter::push_clip(const Rect& r) {
    Rect s = to_screen(r);
    // The stored clip is already the overlap of all the outer ones. register_hit therefore needs
    // only the last entry, and ImGui is told not to intersect again.
    if (!clips_.empty()) s = intersect(s, clips_.back());
    clips_.push_back(s);
    if (impl_->draw)
        impl_->draw->PushClipRect(ImVec2(s.x, s.y), ImVec2(s.x + s.width, s.y + s.height), false);
}

void UiPainter::pop_clip() {
    // A surplus pop is ignored, which keeps ImGui's own clip stack from being popped below the
    // window's clip.
    if (clips_.empty()) return;
    clips_.pop_back();
    if (impl_->draw) impl_->draw->PopClipRect();
}

void UiPainter::fill_rect(const Rect& r, Color color, float corner_radius) {
    if (!impl_->draw) return;
    const Rect s = to_screen(r);
    impl_->draw->AddRectFilled(ImVec2(s.x, s.y), ImVec2(s.x + s.width, s.y + s.height), col(color),
                               screen_size(corner_radius));
}

// The outline is at least one pixel wide: a thickness of 1.5 at scale 0.5 would be 0.75 and is
// drawn as 1.
void UiPainter::frame_rect(const Rect& r, Color color, float thickness, float corner_radius) {
    if (!impl_->draw) return;
    const Rect s = to_screen(r);
    impl_->draw->AddRect(ImVec2(s.x, s.y), ImVec2(s.x + s.width, s.y + s.height), col(color),
                         screen_size(corner_radius), 0, std::max(1.0f, screen_size(thickness)));
}

namespace {
std::vector<ImVec2> screen_points(const UiPainter& p, const std::vector<Vec2>& points) {
    std::vector<ImVec2> out;
    out.reserve(points.size());
    for (Vec2 v : points) {
        // Points go through to_screen as rects of no size, so group offset, space and anchor apply
        // to them as to everything else.
        const Rect s = p.to_screen({v.x, v.y, 0, 0});
        out.emplace_back(s.x, s.y);
    }
    return out;
}
}  // namespace

// The points must form a convex outline, since ImGui's fill doesn't handle concave ones. Fewer
// than three enclose no area and draw nothing.
void UiPainter::fill_convex(const std::vector<Vec2>& points, Color color) {
    if (!impl_->draw || points.size() < 3) return;
    const auto pts = screen_points(*this, points);
    impl_->draw->AddConvexPolyFilled(pts.data(), int(pts.size()), col(color));
}

void UiPainter::polyline(const std::vector<Vec2>& points, Color color, float thickness) {
    if (!impl_->draw || points.size() < 2) return;
    const auto pts = screen_points(*this, points);
    // The zero flag leaves the line open: the last point isn't joined to the first.
    impl_->draw->AddPolyline(pts.data(), int(pts.size()), col(color), 0,
                             std::max(1.0f, screen_size(thickness)));
}

void UiPainter::fill_circle(Vec2 centre, float radius, Color color) {
    if (!impl_->draw) return;
    const Rect s = to_screen({centre.x, centre.y, 0, 0});
    impl_->draw->AddCircleFilled(ImVec2(s.x, s.y), screen_size(radius), col(color));
}

// Draws the left fill_amount of a picture. Both the rect and the texture range are cut, so the
// picture is uncovered rather than squeezed: at 0.25, a rect 200 pixels wide shows the texture's
// first quarter in 50. A fill that isn't finite counts as 0 and draws nothing.
void UiPainter::image(const Rect& r, std::uint32_t texture, Color tint, float fill_amount,
                      float corner_radius) {
    if (!impl_->draw) return;
    const float fill = std::clamp(std::isfinite(fill_amount) ? fill_amount : 0.0f, 0.0f, 1.0f);
    if (fill <= 0) return;
    const Rect s = to_screen(r);
    const ImVec2 a(s.x, s.y), b(s.x + s.width * fill, s.y + s.height);
    // Texture 0, a missing resolver or a resolver result of 0 all lead to a plain rectangle in the
    // tint colour.
    const std::uintptr_t gl = texture && impl_->resolve ? impl_->resolve(texture) : 0;
    if (gl) {
        impl_->draw->AddImageRounded(reinterpret_cast<ImTextureID>(gl), a, b, ImVec2(0, 0), ImVec2(fill, 1),
                                     col(tint), screen_size(corner_radius));
    } else {
        impl_->draw->AddRectFilled(a, b, col(tint), screen_size(corner_radius));
    }
}

namespace {

// One laid-out line. The pointers refer to the caller's text, which must outlive it; the width is
// in pixels and leaves out trailing spaces.
struct Line {
    const char* begin;
    const char* end;
    float width;
};

// Splits text into lines (hard breaks, and soft ones when wrap_width > 0) at a given pixel size.
std::vector<Line> lay_out(ImFont* font, float px, std::string_view text, float wrap_width) {
    std::vector<Line> lines;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    const float scale = px / font->FontSize;
    // The test includes end so that a final line break yields an empty last line: "a\n" gives two
    // lines, and an empty text gives one.
    while (p <= end) {
        const char* nl = std::find(p, end, '\n');
        const char* s = p;
        do {
            const char* brk = nl;
            if (wrap_width > 0 && s < nl) {
                brk = font->CalcWordWrapPositionA(scale, s, nl, wrap_width);
                if (brk == s) brk = s + 1;  // a single glyph wider than the box still moves on
                brk = std::min(brk, nl);
            }
            const char* e = brk;
            while (e > s && e[-1] == ' ') --e;
            // Measured after trailing spaces are cut, so centred and right-aligned lines sit by
            // their visible glyphs.
            const float w = font->CalcTextSizeA(px, FLT_MAX, 0, s, e).x;
            lines.push_back({s, e, w});
            // The spaces at a break belong to neither line: "hello world" broken after the first
            // word gives "hello" and "world".
            s = brk;
            while (s < nl && *s == ' ') ++s;
        } while (s < nl);
        if (nl == end) break;
        p = nl + 1;
    }
    return lines;
}

}  // namespace

// Lays the text out at its real pixel size, with the font that text would pick, and converts the
// result back to the caller's units. At scale 1.5, two lines of size 20 take 2 x 30 = 60 pixels
// and are reported as 40 high.
Vec2 UiPainter::measure_text(std::string_view text, const TextStyle& style, float wrap_width) const {
    const float px = screen_size(style.size);
    ImFont* font = impl_->pick(px, style.bold);
    const auto lines = lay_out(font, px, text, style.wrap ? screen_size(wrap_width) : 0);
    float w = 0;
    for (const Line& l : lines) w = std::max(w, l.width);
    const float unit = space_ == UiSpace::Reference ? layout_.scale() : 1.0f;
    return Vec2(w, px * static_cast<float>(lines.size())) / unit;
}

void UiPainter::text(const Rect& r, std::string_view text, const TextStyle& style) {
    if (!impl_->draw || text.empty()) return;
    const Rect s = to_screen(r);
    const float px = screen_size(style.size);
    ImFont* font = impl_->pick(px, style.bold);
    const auto lines = lay_out(font, px, text, style.wrap ? s.width : 0);
    // The lines are aligned vertically as one block: two 20-pixel lines in a rect 100 high start
    // 30 below its top for Middle. A block taller than the rect spills evenly above and below, as
    // this method does no clipping.
    const float total = px * static_cast<float>(lines.size());
    float y = s.y;
    if (style.v_align == VAlign::Middle) y = s.y + (s.height - total) * 0.5f;
    if (style.v_align == VAlign::Bottom) y = s.y + s.height - total;
    // The shadow's offset grows with the text but is at least one pixel: 1.54 at 22 px, 1 at 10
    // px.
    const float shadow = std::max(1.0f, px * 0.07f);
    for (const Line& l : lines) {
        float x = s.x;
        if (style.h_align == HAlign::Center) x = s.x + (s.width - l.width) * 0.5f;
        if (style.h_align == HAlign::Right) x = s.x + s.width - l.width;
        // Whole pixels keep glyphs from smearing across two columns.
        const ImVec2 at(std::round(x), std::round(y));
        // Drawn before the glyphs so that it lies under them; its alpha follows the text's, so
        // both fade together.
        if (style.shadow)
            impl_->draw->AddText(font, px, ImVec2(at.x + shadow, at.y + shadow),
                                 col({0, 0, 0, 0.55f * style.color.a}), l.begin, l.end);
        impl_->draw->AddText(font, px, at, col(style.color), l.begin, l.end);
        y += px;
    }
}

ButtonState UiPainter::button(const Rect& r, std::string_view caption, const ButtonStyle& style,
                              bool enabled) {
    const Rect s = to_screen(r);
    // Disabled buttons register too: they still cover what lies beneath, and the ids of later
    // controls don't shift when one is switched off.
    const int id = register_hit(s);
    ButtonState st;
    if (enabled) {
        st.hovered = id == hot_index_;
        // Sliding off the button while holding ends held, and sliding back restores it, because
        // press_index_ keeps the original target.
        st.held = st.hovered && down_ && press_index_ == id;
        // A click needs both the press and the release on this button, so moving away before
        // letting go cancels it.
        st.pressed = st.hovered && released_ && press_index_ == id;
    }
    const Color face = !enabled     ? style.disabled
                       : st.held    ? style.pressed
                       : st.hovered ? style.hovered
                                    : style.normal;
    fill_rect(r, face, style.corner_radius);
    if (style.border.a > 0) frame_rect(r, style.border, 1.5f, style.corner_radius);
    if (!caption.empty()) text(r, caption, style.text);
    return st;
}

// Draws a bar and returns its value, changed only while the player drags it. A value out of range
// is drawn at the nearer end but returned as it is; one that isn't finite becomes min.
float UiPainter::slider(const Rect& r, float value, float min, float max, const BarStyle& style,
                        bool interactive) {
    const float span = max - min;
    float v = std::isfinite(value) ? value : min;
    if (interactive) {
        const int id = register_hit(to_screen(r));
        // Checks where the press began, not what is under the mouse now, so a drag goes on outside
        // the bar. With min equal to max there is nothing to choose and the value stays.
        if (down_ && press_index_ == id && span != 0) {
            // With r.x 100, width 220 and padding 10, a mouse at 160 gives (160 - 100 - 10) / 200
            // = 0.25, which is 20 in a range of 0 to 80. The divisor is at least 1, so a bar
            // narrower than its padding doesn't divide by zero.
            const float t = std::clamp(
                (mouse().x - r.x - style.padding) / std::max(r.width - 2 * style.padding, 1.0f), 0.0f, 1.0f);
            v = min + t * span;
        }
    }
    const float t = span != 0 ? std::clamp((v - min) / span, 0.0f, 1.0f) : 0.0f;
    fill_rect(r, style.background, style.corner_radius);
    const Rect inner{r.x + style.padding, r.y + style.padding, r.width - 2 * style.padding,
                     r.height - 2 * style.padding};
    if (t > 0) {
        const float inner_radius = std::max(0.0f, style.corner_radius - style.padding);
        fill_rect({inner.x, inner.y, inner.width * t, inner.height}, style.fill, inner_radius);
    }
    if (interactive) {
        // The handle is centred on the end of the fill and stands 2 units out above and below: a
        // bar 20 high gets one 12 wide and 24 high.
        const float hx = inner.x + inner.width * t;
        const float hr = r.height * 0.5f + 2;
        fill_rect({hx - hr * 0.5f, r.y - 2, hr, r.height + 4}, style.handle, hr * 0.25f);
    }
    return v;
}

namespace {

// Opens a field control (text input, dropdown) at the screen rectangle `s`: its id, font, padding,
// rounding, the colours both kinds share and the cursor. close_field pops them with the kind's own.
void open_field(std::string_view id, ImFont* font, float px, const Rect& s, float rounding,
                const FieldStyle& style) {
    // The controls inside use fixed labels, so this id alone tells fields apart. It must be unique
    // and the same each frame, or ImGui loses track of focus and editing.
    ImGui::PushID(static_cast<int>(std::hash<std::string_view>{}(id)));
    ImGui::PushFont(font);
    ImGui::SetWindowFontScale(px / font->FontSize);
    // The vertical padding makes ImGui's frame as high as the rect: 40 pixels with 20-pixel text
    // gives 10 above and below.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(px * 0.4f, std::max(0.0f, (s.height - px) * 0.5f)));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, rounding);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, vec(style.background));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, vec(style.background));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, vec(style.background));
    ImGui::PushStyleColor(ImGuiCol_Border, vec(style.border));
    ImGui::PushStyleColor(ImGuiCol_Text, vec(style.text));
    ImGui::SetCursorScreenPos(ImVec2(s.x, s.y));
    ImGui::SetNextItemWidth(s.width);
}

// The 5 colours and 2 style variables are those pushed by open_field; a push added there must be
// counted here, and a kind's own pushes are passed in by the caller.
void close_field(int own_colors, int own_vars) {
    ImGui::PopStyleColor(5 + own_colors);
    ImGui::PopStyleVar(2 + own_vars);
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
    ImGui::PopID();
}

}  // namespace

TextEditResult UiPainter::text_input(std::string_view id, const Rect& r, std::string& value,
                                     const FieldStyle& style, std::string_view placeholder) {
    TextEditResult res;
    const Rect s = to_screen(r);
    // The id isn't needed, as ImGui handles the clicks; the entry keeps controls beneath from
    // reacting and holds this field's place in the order.
    register_hit(s);
    const float px = screen_size(style.text_size);
    open_field(id, impl_->pick(px, false), px, s, screen_size(style.corner_radius), style);
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg,
                          vec({style.accent.r, style.accent.g, style.accent.b, 0.35f}));
    // ImGui needs a terminated string, which a string_view doesn't promise.
    const std::string hint(placeholder);
    res.changed = ImGui::InputTextWithHint("##field", hint.c_str(), &value);
    // True for one frame, when the field loses focus after its text was edited; leaving it
    // unedited reports nothing.
    res.finished = ImGui::IsItemDeactivatedAfterEdit();
    res.active = ImGui::IsItemActive();
    // Drawn after the field and one pixel outside it, so the accent outline stays visible around
    // the frame.
    if (res.active && impl_->draw)
        impl_->draw->AddRect(ImVec2(s.x - 1, s.y - 1), ImVec2(s.x + s.width + 1, s.y + s.height + 1),
                             col(style.accent), screen_size(style.corner_radius), 0, 2.0f);
    close_field(1, 0);
    return res;
}

// Returns the index the player picked this frame, otherwise selected unchanged. An index outside
// the options shows an empty field and is also returned as it came.
int UiPainter::dropdown(std::string_view id, const Rect& r, const std::vector<std::string>& options,
                        int selected, const FieldStyle& style) {
    const Rect s = to_screen(r);
    register_hit(s);
    const float px = screen_size(style.text_size);
    const bool valid = selected >= 0 && selected < static_cast<int>(options.size());
    int result = selected;
    open_field(id, impl_->pick(px, false), px, s, screen_size(style.corner_radius), style);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, px * 0.2f));
    // The list takes its top and bottom margin from the window padding, which the painter keeps at
    // zero for its own panels: without one the list's rounded border runs through its last entry.
    const float list_margin = std::max(screen_size(style.corner_radius), px * 0.25f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, list_margin));
    const Color hover{style.accent.r, style.accent.g, style.accent.b, 0.30f};
    ImGui::PushStyleColor(ImGuiCol_Button, vec(style.accent));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, vec(style.accent));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, vec(style.background));
    ImGui::PushStyleColor(ImGuiCol_Header, vec({style.accent.r, style.accent.g, style.accent.b, 0.45f}));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, vec(hover));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, vec(hover));
    ImFont* font = impl_->pick(px, false);
    if (ImGui::BeginCombo("##options", valid ? options[static_cast<std::size_t>(selected)].c_str() : "",
                          ImGuiComboFlags_HeightLargest)) {
        // The list is a window of its own: without the field's text scale its entries come out at the
        // baked font's size, taller than the list was made for, and the last one is cut off.
        ImGui::SetWindowFontScale(px / font->FontSize);
        for (std::size_t i = 0; i < options.size(); ++i) {
            const bool is_sel = static_cast<int>(i) == selected;
            // Ids come from the index, so two options with the same text remain separate entries.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(options[i].c_str(), is_sel)) result = static_cast<int>(i);
            if (is_sel) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        // Inside the combo these calls describe the list's own window, so they have to come before
        // EndCombo. The rect is already in window pixels.
        const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        open_lists_.push_back({at.x, at.y, size.x, size.y});
        ImGui::EndCombo();
    }
    // Matches the six colours and two style variables pushed above.
    close_field(6, 2);
    return result;
}

// Covers the window in Screen space, whatever anchor is set, and restores the space afterwards.
// Call it outside groups and clips, which would still shift or cut it. It registers no hit, so
// blocking clicks takes a block_input as well.
void UiPainter::overlay(std::uint32_t texture, Color tint) {
    const UiSpace saved = space_;
    space_ = UiSpace::Screen;
    const Rect all{0, 0, static_cast<float>(screen_w_), static_cast<float>(screen_h_)};
    image(all, texture, tint, 1);
    space_ = saved;
}

// Adds a hit rect that no control answers to, so controls drawn earlier under it stop reacting.
// Controls meant to stay usable on top must be drawn after this call.
void UiPainter::block_input(const Rect& r) {
    register_hit(to_screen(r));
}

void UiPainter::gui_box(const Rect& r, std::string_view text_value, const GuiSkin& skin) {
    fill_rect(r, skin.box_background, skin.box_corner_radius);
    if (skin.box_border.a > 0) frame_rect(r, skin.box_border, 1, skin.box_corner_radius);
    // The inner margin follows the font: size 20 leaves 6 units on each side.
    const float pad = skin.box_text.size * 0.3f;
    text({r.x + pad, r.y + pad, r.width - 2 * pad, r.height - 2 * pad}, text_value, skin.box_text);
}

void UiPainter::gui_label(const Rect& r, std::string_view text_value, const GuiSkin& skin) {
    text(r, text_value, skin.label_text);
}

ButtonState UiPainter::gui_button(const Rect& r, std::string_view caption, const GuiSkin& skin) {
    return button(r, caption, skin.button);
}

}  // namespace rv
