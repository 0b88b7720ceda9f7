/*
 * Paints a stack of repeating texture layers in code, with nothing loaded but an optional cache
 * file. make_surface_textures visits each texel of each layer and asks texel_of for its colour,
 * which is built from hashed cells, tiling noise and distance-based lines and boxes, then byte
 * packs it to 8 bits. load_or_make_surface_textures wraps that with a file per version, size and
 * layer count, reading it back when its length fits and making it again otherwise. Patterns depend
 * on nothing but position, layer and texel size, so the same request repeats the same picture. The
 * shapes are drawn in 0..1 coordinates and get their proportions from the metres in
 * surface_layer_scale, so the two belong together.
 */
#include "engine/render/surface_textures.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "engine/atomic_file.hpp"
#include "engine/log.hpp"

namespace rv {

namespace {

constexpr float kTau = 6.2831853f;

// Integer scrambler on wrapping unsigned arithmetic. Each shift-xor and odd multiply can be
// undone, so different inputs never collide here, but 0 stays 0.
std::uint32_t mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Folds y and the seed through mix before x joins in, so x and y do not play interchangeable
// roles. Negative coordinates wrap to unsigned. The result runs from 0 to 1, and 1 itself can
// occur because the largest integers round up when they become floats.
float hash(int x, int y, int seed) {
    return float(mix(std::uint32_t(x) * 73856093U ^ mix(std::uint32_t(y) * 19349663U ^ std::uint32_t(seed)))) /
           4294967296.0f;
}

// The % operator keeps the sign of i, so a second pass is needed for negatives: wrap(-1, 8) gives
// -1, then 7, then 7. n must be positive.
int wrap(int i, int n) {
    return ((i % n) + n) % n;
}

// Value noise on a lattice of `period` cells per repeat, so it tiles: 0..1.
float noise(float u, float v, int period, int seed) {
    const float x = u * float(period), y = v * float(period);
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    float fx = x - float(x0), fy = y - float(y0);
    // Smoothstep flattens the slope to zero at lattice points, so the cell borders do not show as
    // creases.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    // Wrapping the corners is what makes the noise tile: with a period of 4, the corner at 4 reads
    // the value of corner 0.
    auto at = [&](int i, int j) { return hash(wrap(i, period), wrap(j, period), seed); };
    const float a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

// A few octaves from `period` up: -0.5..0.5 around zero.
float fbm(float u, float v, int period, int octaves, int seed) {
    float sum = 0, amp = 0.5f, total = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += (noise(u, v, period << o, seed + o * 101) - 0.5f) * amp;
        total += amp;
        amp *= 0.5f;
    }
    return sum / total;
}

float frac(float x) {
    return x - std::floor(x);
}

// 1 inside a joint line of half-width `w` around every multiple of 1/n, else 0, softened by a texel.
float joint(float t, int n, float w, float texel) {
    // Distance to the nearest multiple of 1/n, in the units of t. For n = 2 and t = 0.49,
    // frac(1.48) - 0.5 is -0.02, and halving its size gives 0.01, the gap to the line at 0.5.
    const float d = std::abs(frac(t * float(n) + 0.5f) - 0.5f) / float(n);
    return 1 - std::clamp((d - w) / texel, 0.0f, 1.0f);
}

// Coverage of a rectangle: 1 inside, 0 outside, 0.5 exactly on an edge, with a ramp one texel
// wide. The distance to the nearest edge goes negative outside, and the clamp turns that into 0.
float box(float u, float v, float u0, float u1, float v0, float v1, float texel) {
    const float du = std::min(u - u0, u1 - u), dv = std::min(v - v0, v1 - v);
    return std::clamp(std::min(du, dv) / texel + 0.5f, 0.0f, 1.0f);
}

struct Rgb {
    float r, g, b;
};

Rgb grey(float g) {
    return {g, g, g};
}

// t is not clamped, so callers pass a weight from 0 to 1.
Rgb lerp(Rgb a, Rgb b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Masonry: rows of `rows` courses, `cols` units per course, every other course shifted by half.
struct Course {
    float mortar;  // 0..1, 1 in a joint
    int id_x, id_y;
};
// rows must be even for the pattern to tile upwards, since an odd count would put two unshifted
// courses against each other at the repeat. joint_w is measured from the middle of a joint, so the
// full line is twice as wide.
Course masonry(float u, float v, int cols, int rows, float joint_w, float texel) {
    const float y = v * float(rows);
    const int row = int(std::floor(y));
    const float shift = (row & 1) ? 0.5f : 0.0f;
    const float x = u * float(cols) + shift;
    const float fx = frac(x), fy = frac(y);
    // Dividing by cols and rows turns distances within a unit back into layer coordinates, so the
    // joint width does not depend on how many units there are.
    const float dx = std::min(fx, 1 - fx) / float(cols), dy = std::min(fy, 1 - fy) / float(rows);
    const float d = std::min(dx, dy);
    // A unit cut by the right edge of a shifted course needs one id on both sides. With 2 columns
    // in row 1, u = 0.9 gives x = 2.3 and id 2, wrapped to 0, the same as u = 0.1 with x = 0.7.
    return {1 - std::clamp((d - joint_w) / texel, 0.0f, 1.0f), wrap(int(std::floor(x)), cols), wrap(row, rows)};
}

// Colour of one texel centre, with u and v inside 0..1 and px the width of a texel, used to soften
// edges. Every wave across a repeat must make a whole number of turns and every noise period must
// be whole, or a seam appears. The last argument of fbm and hash is a seed; keep it different
// between uses so that patterns do not echo each other.
Rgb texel_of(SurfaceLayer layer, float u, float v, float px) {
    switch (layer) {
        case SurfaceLayer::Asphalt: {
            float g = 0.5f + fbm(u, v, 96, 2, 11) * 0.09f + fbm(u, v, 3, 4, 12) * 0.12f;
            // Cells are 1/1024 of the repeat whatever the texture size, and about 6 in 100 turn
            // lighter. A stack of 512 samples every second cell rather than drawing larger stones.
            if (hash(int(u * 1024), int(v * 1024), 13) > 0.94f) g += 0.06f;  // stones in the mix
            // A patch of newer, darker surface with a worn edge, and a crack across the old.
            const float patch = box(u, v, 0.14f, 0.38f, 0.60f, 0.76f, px) * 0.7f;
            // patch peaks at 0.7, so 30 percent of the old surface still shows through the new
            // one.
            g = g * (1 - patch) + (0.45f + fbm(u, v, 96, 1, 14) * 0.04f) * patch;
            // Height of the crack for each u. Holding v at 0.3 in the noise makes it a wandering
            // line instead of a field.
            const float path = 0.30f + 0.06f * std::sin(u * kTau * 2) + fbm(u, 0.3f, 16, 2, 15) * 0.10f;
            const float crack = 1 - std::clamp((std::abs(v - path) - px * 0.3f) / px, 0.0f, 1.0f);
            g -= crack * 0.10f * (u > 0.55f && u < 0.85f ? 1.0f : 0.0f);
            return grey(g);
        }
        case SurfaceLayer::Pavement: {
            const Course c = masonry(u, v, 2, 2, 0.006f, px);
            const float slab = 0.5f + (hash(c.id_x, c.id_y, 21) - 0.5f) * 0.07f + fbm(u, v, 32, 2, 22) * 0.06f;
            return grey(slab * (1 - c.mortar) + 0.36f * c.mortar);
        }
        case SurfaceLayer::Kerb: {
            // With n = 1 the line lies on the repeat's own edge, half of it drawn at each end.
            const float j = joint(u, 1, 0.004f, px);
            const float g = 0.54f + fbm(u, v, 16, 3, 31) * 0.08f;
            return grey(g * (1 - j) + 0.38f * j);
        }
        case SurfaceLayer::Grass: {
            const float n = fbm(u, v, 8, 4, 41), fine = fbm(u, v, 64, 2, 42);
            const float g = 0.5f + n * 0.16f + fine * 0.10f;
            // The broad noise is added to red a second time, so light patches lean yellow and dark
            // ones lean green.
            return {g + n * 0.06f, g, g - 0.02f};
        }
        case SurfaceLayer::Field: {
            const float rows = 0.5f + 0.10f * std::sin(u * kTau * 10);
            const float n = fbm(u, v, 8, 3, 51) * 0.12f + fbm(u, v, 64, 1, 52) * 0.06f;
            return grey(rows + n);
        }
        case SurfaceLayer::Water: {
            const float w = fbm(u, v, 4, 4, 61);
            // The noise shifts the phase of six whole waves, which bends the ripples without
            // breaking the tiling.
            const float ripple = 0.5f + 0.5f * std::sin((v + w * 0.35f) * kTau * 6);
            // Cubing narrows the crests: a ripple of 0.5 adds 0.0175, a full one 0.14.
            const float g = 0.46f + ripple * ripple * ripple * 0.14f + w * 0.10f;
            return {g - 0.01f, g, g + 0.02f};
        }
        case SurfaceLayer::Marking:
            return grey(0.52f + fbm(u, v, 16, 3, 71) * 0.08f -
                        (hash(int(u * 128), int(v * 128), 72) > 0.9f ? 0.06f : 0.0f));
        case SurfaceLayer::Concrete: {
            const float j = std::max(joint(u, 2, 0.002f, px), joint(v, 2, 0.002f, px));
            const Course c = masonry(u, v, 2, 2, 0, px);
            const float g = 0.5f + (hash(c.id_x, c.id_y, 81) - 0.5f) * 0.05f + fbm(u, v, 8, 4, 82) * 0.10f;
            return grey(g * (1 - j) + 0.38f * j);
        }
        case SurfaceLayer::Gravel: {
            const float s = hash(int(u * 128), int(v * 128), 91);
            return grey(0.44f + s * 0.14f + fbm(u, v, 16, 2, 92) * 0.06f);
        }
        case SurfaceLayer::BrickHouse: {
            const Course c = masonry(u, v, 8, 16, 0.004f, px);
            const float b = 0.47f + (hash(c.id_x, c.id_y, 101) - 0.5f) * 0.10f + fbm(u, v, 64, 1, 102) * 0.05f;
            const Rgb brick{b + 0.02f, b - 0.01f, b - 0.02f};
            return lerp(brick, grey(0.60f), c.mortar);
        }
        case SurfaceLayer::Plaster: {
            const float line = joint(v, 4, 0.002f, px) * 0.08f;
            return grey(0.52f + fbm(u, v, 16, 4, 111) * 0.06f - line);
        }
        case SurfaceLayer::Panels: {
            const float j = std::max(joint(u, 2, 0.003f, px), joint(v, 1, 0.004f, px));
            const int id = int(std::floor(u * 2));
            // The weathering term darkens by 0.04 at v = 0 and has faded out by v = 0.2.
            const float g = 0.52f + (hash(id, 0, 121) - 0.5f) * 0.05f + fbm(u, v, 8, 3, 122) * 0.07f -
                            std::max(0.0f, 0.2f - v) * 0.2f;  // weathering below each sill
            return grey(g * (1 - j) + 0.36f * j);
        }
        case SurfaceLayer::Cladding: {
            const float rib = std::sin(u * kTau * 10);
            // The extra step above 0.92 puts a thin highlight on the crest of each rib.
            const float g = 0.5f + rib * 0.08f + (rib > 0.92f ? 0.05f : 0) + fbm(u, v, 8, 2, 131) * 0.05f;
            const float seam = joint(v, 1, 0.004f, px);
            return grey(g * (1 - seam) + 0.36f * seam);
        }
        case SurfaceLayer::Blockwork: {
            const Course c = masonry(u, v, 4, 8, 0.005f, px);
            const float b = 0.50f + (hash(c.id_x, c.id_y, 141) - 0.5f) * 0.06f + fbm(u, v, 32, 2, 142) * 0.05f;
            return grey(b * (1 - c.mortar) + 0.40f * c.mortar);
        }
        case SurfaceLayer::Planks: {
            const float gap = joint(u, 8, 0.003f, px);
            const int plank = int(std::floor(u * 8));
            // The plank number moves the sampling point, so neighbouring planks do not continue
            // each other's grain. v * 4 is whole at the repeat, so the ends meet; across u the
            // grain breaks, but those breaks fall under the gaps, including the one at u = 0.
            const float grain = fbm(u * 0.25f + float(plank) * 0.37f, v * 4, 16, 2, 151);
            const float g = 0.5f + (hash(plank, 0, 152) - 0.5f) * 0.08f + grain * 0.10f;
            return {g * (1 - gap) + 0.25f * gap, (g - 0.01f) * (1 - gap) + 0.25f * gap,
                    (g - 0.02f) * (1 - gap) + 0.25f * gap};
        }
        case SurfaceLayer::Windows: {
            // Storeys are 3.2 m; the glazed band runs from 2.35 m to 0.45 m above the next floor.
            const float y = frac(v + 0.266f);  // 0 at the band's foot, 0.406 at its head
            const float head = 0.406f;
            const float frame = std::max(joint(u, 2, 0.012f, px), joint(u, 4, 0.004f, px));
            const float rails = y < 0.025f || (y > head - 0.03f && y < head + 0.05f) ? 1.0f : 0.0f;
            const float sky = 0.50f + (y / head) * 0.16f + fbm(u, v, 4, 2, 161) * 0.08f;
            // A diagonal sheen of the sky across the panes, and a blind drawn in some of them.
            const float sheen = std::max(0.0f, 1 - std::abs(frac(u * 2 + y * 1.5f) - 0.5f) * 6) * 0.10f;
            // The draw is per pane column: v stays below 1, so the parts of a pane on either side
            // of the repeat's edge agree. A drawn blind covers the upper 45 percent of the glass.
            const bool blind = hash(int(std::floor(u * 4)), int(std::floor(v)), 162) > 0.7f && y > head * 0.55f;
            const Rgb pane = blind ? Rgb{0.72f, 0.68f, 0.60f} : Rgb{sky + sheen, sky + sheen, sky + sheen + 0.04f};
            // Between the bands (unseen on a storey's band, seen on tall glazing): spandrel panels.
            if (y > head + 0.05f) return grey(0.44f + fbm(u, v, 8, 2, 163) * 0.04f - rails * 0.1f);
            return lerp(pane, grey(0.28f), std::max(frame, rails));
        }
        case SurfaceLayer::RoofTiles: {
            const Course c = masonry(u, v, 6, 6, 0.004f, px);
            const float fy = frac(v * 6);
            // Each course lightens from its lower to its upper edge and then drops back, which
            // reads as overlapping rows.
            const float g = 0.42f + fy * 0.14f + (hash(c.id_x, c.id_y, 171) - 0.5f) * 0.08f;
            return {g * (1 - c.mortar) + 0.30f * c.mortar, (g - 0.01f) * (1 - c.mortar) + 0.30f * c.mortar,
                    (g - 0.02f) * (1 - c.mortar) + 0.30f * c.mortar};
        }
        case SurfaceLayer::RoofFlat: {
            const float seam = joint(u, 4, 0.002f, px) * 0.5f;
            return grey(0.50f + fbm(u, v, 16, 4, 181) * 0.10f - seam * 0.12f +
                        (hash(int(u * 256), int(v * 256), 182) - 0.5f) * 0.06f);
        }
        case SurfaceLayer::Shutter: {
            const float fy = frac(v * 10);
            return grey(0.46f + fy * 0.14f - (fy < 0.08f ? 0.08f : 0) + fbm(u, v, 8, 2, 191) * 0.04f);
        }
        case SurfaceLayer::HouseFront: {
            // An 8 m by 5 m front: a window and the door downstairs, two windows up, white frames,
            // a plinth.
            const Rgb wall = grey(0.52f + fbm(u, v, 16, 4, 201) * 0.06f);
            Rgb c = v < 0.07f ? grey(0.40f + fbm(u, v, 32, 1, 202) * 0.05f) : wall;
            // Paints over c, so calls and steps run back to front: the whole rectangle in frame
            // colour, then the glass within it. Where bar is set the glass weight drops to 0,
            // leaving the frame colour as a middle bar.
            auto window = [&](float u0, float v0) {
                const float outer = box(u, v, u0, u0 + 0.28f, v0, v0 + 0.26f, px);
                const float inner = box(u, v, u0 + 0.012f, u0 + 0.268f, v0 + 0.015f, v0 + 0.245f, px);
                const float bar = std::abs(u - (u0 + 0.14f)) < 0.004f ? inner : 0.0f;
                const float sky = 0.22f + (v - v0) * 0.6f;
                c = lerp(c, grey(0.66f), outer);
                c = lerp(c, Rgb{sky, sky + 0.03f, sky + 0.08f}, inner * (1 - bar));
            };
            window(0.10f, 0.16f);
            window(0.10f, 0.60f);
            window(0.60f, 0.60f);
            // The lower edge lies below v = 0 so that its soft ramp falls outside the picture and
            // the door meets the ground at full strength. The frame goes on before the door, which
            // covers all but its rim.
            const float frame = box(u, v, 0.64f, 0.84f, -0.1f, 0.44f, px);
            const float door = box(u, v, 0.655f, 0.825f, -0.1f, 0.43f, px);
            const float panel = std::abs(v - 0.22f) < 0.006f ? 1.0f : 0.0f;
            c = lerp(c, grey(0.66f), frame);
            c = lerp(c, Rgb{0.36f - panel * 0.06f, 0.26f - panel * 0.05f, 0.20f - panel * 0.04f}, door);
            return c;
        }
        case SurfaceLayer::Shopfront: {
            // A 4 m bay of the ground floor up to the first window band: a display window, a door.
            Rgb c = grey(0.50f + fbm(u, v, 16, 3, 211) * 0.05f);
            const float frame = box(u, v, 0.03f, 0.97f, 0.08f, 0.90f, px);
            c = lerp(c, grey(0.30f), frame);
            const float shop = box(u, v, 0.06f, 0.60f, 0.14f, 0.86f, px);
            const float door = box(u, v, 0.66f, 0.94f, 0.0f, 0.86f, px);
            const float sky = 0.30f + v * 0.35f + std::max(0.0f, 1 - std::abs(frac(u * 3 + v) - 0.5f) * 7) * 0.1f;
            // Goods on shelves behind the glass: warm blocks low down.
            const float goods = v < 0.45f && hash(int(u * 24), int(v * 10), 212) > 0.45f ? 1.0f : 0.0f;
            const Rgb glass{sky, sky + 0.03f, sky + 0.07f};
            c = lerp(c, lerp(glass, Rgb{0.62f, 0.46f, 0.30f}, goods * 0.6f), shop);
            c = lerp(c, lerp(glass, grey(0.30f), std::abs(u - 0.8f) < 0.006f ? 1.0f : 0.0f), door);
            return c;
        }
        // Count and the two placeholders also end up here, as flat mid-grey.
        case SurfaceLayer::Plain:
        default:
            return grey(0.5f);
    }
}

std::uint8_t byte(float v) {
    // Adding 0.5 rounds to nearest instead of down, so 0.5 becomes 128, the neutral value for the
    // shader. The clamp comes first because an out-of-range float has no defined conversion.
    return std::uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

}  // namespace

// These sizes fix the real proportions of what texel_of draws: 8 by 16 bricks on 2 m by 1.2 m come
// to 25 cm by 7.5 cm each. Changing a size here stretches the pattern, so adjust its counts too.
// Values without a case get 4 m.
Vec2 surface_layer_scale(SurfaceLayer layer) {
    switch (layer) {
        case SurfaceLayer::Asphalt: return {14, 14};
        case SurfaceLayer::Pavement: return {1.2f, 1.2f};
        case SurfaceLayer::Kerb: return {1, 1};
        case SurfaceLayer::Grass: return {4, 4};
        case SurfaceLayer::Field: return {4, 4};
        case SurfaceLayer::Water: return {10, 10};
        case SurfaceLayer::Marking: return {2, 2};
        case SurfaceLayer::Concrete: return {6, 6};
        case SurfaceLayer::Gravel: return {2, 2};
        case SurfaceLayer::BrickHouse: return {2, 1.2f};
        case SurfaceLayer::Plaster: return {3, 3.2f};
        case SurfaceLayer::Panels: return {3, 3.2f};
        case SurfaceLayer::Cladding: return {2, 3};
        case SurfaceLayer::Blockwork: return {1.6f, 1.6f};
        case SurfaceLayer::Planks: return {2, 2};
        case SurfaceLayer::Windows: return {2.5f, 3.2f};
        case SurfaceLayer::RoofTiles: return {1.5f, 1.5f};
        case SurfaceLayer::RoofFlat: return {6, 6};
        case SurfaceLayer::Shutter: return {2, 1};
        case SurfaceLayer::HouseFront: return {8, 5};
        case SurfaceLayer::Shopfront: return {4, 2.35f};
        default: return {4, 4};
    }
}

// Out-of-range sizes are clamped, not refused, so read the real size from the result. A size that
// is not a power of two is kept as it is.
SurfaceTextures make_surface_textures(int size) {
    size = std::clamp(size, 64, 1024);
    SurfaceTextures t;
    t.size = size;
    t.layers = kSurfaceLayerCount;
    // Starting the product with size_t keeps it out of int arithmetic. At 1024 each layer takes 4
    // MiB, 88 MiB for all 22.
    t.rgba.resize(std::size_t(size) * size * 4 * t.layers);
    const float px = 1.0f / float(size);
    std::uint8_t* out = t.rgba.data();
    // The nesting order is the memory layout that SurfaceTextures::texel indexes: layer, then row,
    // then column.
    for (int l = 0; l < t.layers; ++l)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                // The half-texel offset samples centres, so u and v never reach 0 or 1 and int(u *
                // n) stays below n.
                const Rgb c = texel_of(SurfaceLayer(l), (float(x) + 0.5f) * px, (float(y) + 0.5f) * px, px);
                *out++ = byte(c.r);
                *out++ = byte(c.g);
                *out++ = byte(c.b);
                *out++ = 255;
            }
    return t;
}

// size must already lie between 64 and 1024: the file name and the expected length use it as
// given, while make_surface_textures clamps it.
SurfaceTextures load_or_make_surface_textures(const std::filesystem::path& cache_dir, int size,
                                              bool* from_cache) {
    if (from_cache) *from_cache = false;
    if (cache_dir.empty()) return make_surface_textures(size);
    // A new version, size or layer count leads to a different file. Beyond the name only the
    // length is checked, so a changed pattern needs a version bump to be noticed.
    const std::filesystem::path file =
        cache_dir / fmt::format("surfaces-v{}-{}x{}.rgba", kSurfaceTexturesVersion, size, kSurfaceLayerCount);
    const std::size_t bytes = std::size_t(size) * size * 4 * kSurfaceLayerCount;
    // Read straight into the stack: a copy through a string would hold the texels twice.
    std::error_code ec;
    // A missing file sets ec, which skips both this branch and the warning below, so a first run
    // is silent.
    if (const auto found = std::filesystem::file_size(file, ec); !ec && found == bytes) {
        SurfaceTextures t;
        t.size = size;
        t.layers = kSurfaceLayerCount;
        t.rgba.resize(bytes);
        std::ifstream in(file, std::ios::binary);
        // Succeeds only if all the bytes arrive. A file that would not open fails here too and
        // falls through to making the stack.
        if (in.read(reinterpret_cast<char*>(t.rgba.data()), std::streamsize(bytes))) {
            if (from_cache) *from_cache = true;
            return t;
        }
        log_warning("{}: cannot be read; making the surface textures again", file.string());
    } else if (!ec) {
        log_warning("{}: {} bytes where {} were expected; making the surface textures again", file.string(),
                    found, bytes);
    }
    SurfaceTextures t = make_surface_textures(size);
    std::filesystem::create_directories(cache_dir, ec);
    const std::string data(reinterpret_cast<const char*>(t.rgba.data()), t.rgba.size());
    // Leaving here also skips the clean-up, so older stacks are deleted only once the new one is
    // written.
    if (std::string why = write_file_atomic(file, data); !why.empty()) {
        log_warning("surface textures not cached: {}", why);
        return t;
    }
    // The stacks of earlier versions and other sizes are never read again.
    for (const auto& e : std::filesystem::directory_iterator(cache_dir, ec)) {
        const std::string name = e.path().filename().string();
        // Prefix and extension together limit deletion to this cache's own files. Other sizes go
        // as well, so switching back to one means making it again.
        if (name.rfind("surfaces-v", 0) == 0 && e.path().extension() == ".rgba" && e.path() != file)
            std::filesystem::remove(e.path(), ec);
    }
    return t;
}

}  // namespace rv
