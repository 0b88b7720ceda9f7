#pragma once
// Private to the render backend: GLSL sources. Written against the GLSL ES 3.0 subset (no features
// it lacks) so a phone port only changes the version line and adds precision qualifiers.

namespace rv::shaders {

// The shader text compares MODE with the bare numbers 0, 2, 3, 4 and 5, so a changed value here
// must be changed there too. Mode 1 has no test of its own and takes the last branch: plain colour
// with fog.
inline constexpr int kModeLit = 0;
inline constexpr int kModeUnlit = 1;
inline constexpr int kModeRibbon = 2;
inline constexpr int kModeBlob = 3;
inline constexpr int kModeBand = 4;
inline constexpr int kModeDisc = 5;

inline constexpr const char* kFrameBlock = R"(
layout(std140) uniform Frame {
    mat4 u_view_proj;
    mat4 u_inv_view_proj;
    vec4 u_camera_pos;      // w: time in seconds
    vec4 u_sun_dir;         // towards the ground
    vec4 u_sun_color;
    vec4 u_sky_ambient;
    vec4 u_ground_ambient;
    vec4 u_fog_color;       // w: unused
    vec4 u_fog_range;       // x start, y end, z 1 / (end - start), w -start / (end - start)
    vec4 u_sky_zenith;
    vec4 u_sky_horizon;
    vec4 u_sky_ground;
    mat4 u_sun_map;         // world -> sun map (u, v, height); see city_light.hpp
    vec4 u_moving_rect;     // sun map (u, v) -> moving map: xy scale, zw offset
    vec4 u_shadow_params;   // x: metres along the normal a lookup is moved off its surface; yzw unused
};
)";

// MODE (one of the kMode constants), TEXTURED, LAYERED, TWO_SIDED, PRELIT and SHADOWED are defined
// per variant. LAYERED (lit looks only) samples the surface-detail stack at the vertex's layer; its
// texels are centred on mid-grey, so the light is doubled once per vertex rather than the texel once
// per pixel. SHADOWED (lit looks only) is a mask: 1 the standing city's baked sun map, 2 the map of
// what moves. The lookup's coordinates are affine in the world position, so they are worked out per
// vertex and the pixel stage only samples. The lit
// look is worked out per vertex (every built-in shape is flat-shaded or nearly so): a software
// rasteriser pays per pixel and per interpolated value, so the pixel stage only adds texture and fog.
inline constexpr const char* kSurfaceVertex = R"(
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec4 a_color;
layout(location = 3) in vec2 a_uv;
layout(location = 4) in float a_layer;
uniform mat4 u_model;
uniform mat3 u_normal_matrix;
uniform vec4 u_base_color;
#if MODE == 0
out vec4 v_lit;        // albedo times the light on the front face; alpha: albedo's
#if TWO_SIDED
out vec3 v_lit_back;   // the same for the back face
#endif
#else
out vec4 v_color;
out vec2 v_uv;
#endif
#if MODE == 0 && (TEXTURED || LAYERED)
out vec2 v_uv;
#endif
#if MODE == 0 && SHADOWED
// xyz: where the point falls in the sun map; w: the share of its light that is not sunlight (what
// a shadow leaves).
out vec4 v_shadow;
#endif
#if LAYERED
flat out float v_layer;
#endif

vec3 light(vec3 n) {
    float sun = max(dot(n, -u_sun_dir.xyz), 0.0);
    vec3 ambient = mix(u_ground_ambient.rgb, u_sky_ambient.rgb, n.y * 0.5 + 0.5);
    return ambient + u_sun_color.rgb * sun;
}

void main() {
    vec4 world = u_model * vec4(a_position, 1.0);
#if MODE == 0
    vec4 albedo = u_base_color * a_color;
#if PRELIT
    v_lit = vec4(albedo.rgb * 2.0, albedo.a);
#else
    vec3 n = normalize(u_normal_matrix * a_normal);
    v_lit = vec4(albedo.rgb * light(n), albedo.a);
#endif
#if TWO_SIDED
    v_lit_back = albedo.rgb * light(-n);
#endif
#if TEXTURED
    v_uv = a_uv;
#endif
#if SHADOWED
    vec3 sn = normalize(u_normal_matrix * a_normal);
    const vec3 luma = vec3(0.30, 0.59, 0.11);
    float sky_part = dot(mix(u_ground_ambient.rgb, u_sky_ambient.rgb, sn.y * 0.5 + 0.5), luma);
    float sun_part = dot(u_sun_color.rgb, luma) * max(dot(sn, -u_sun_dir.xyz), 0.0);
    v_shadow.w = sky_part / max(sky_part + sun_part, 0.001);
    // Moved off the surface along its normal, so a face does not shade itself where the map's
    // texels are coarser than the face is steep.
    v_shadow.xyz = (u_sun_map * vec4(world.xyz + sn * u_shadow_params.x, 1.0)).xyz;
#endif
#if LAYERED
    v_uv = a_uv;
    // Water drifts; per vertex, so the pixels pay nothing for it.
    if (a_layer == WATER_LAYER) v_uv += u_camera_pos.w * vec2(0.012, 0.031);
    v_layer = a_layer;
    v_lit.rgb *= 2.0;
#if TWO_SIDED
    v_lit_back *= 2.0;
#endif
#endif
#else
    v_color = a_color;
    v_uv = a_uv;
#endif
    gl_Position = u_view_proj * world;
}
)";

inline constexpr const char* kSurfaceFragment = R"(
#if MODE == 0
in vec4 v_lit;
#if TWO_SIDED
in vec3 v_lit_back;
#endif
#if TEXTURED || LAYERED
in vec2 v_uv;
#endif
#if LAYERED
flat in float v_layer;
uniform sampler2DArray u_layers;
#endif
#else
in vec4 v_color;
in vec2 v_uv;
#endif
#if MODE == 0 && SHADOWED
in vec4 v_shadow;
uniform sampler2DShadow u_sun_map_texture;
uniform sampler2DShadow u_moving_map_texture;
#endif
uniform vec4 u_base_color;
uniform vec3 u_emissive;
uniform sampler2D u_texture;
out vec4 o_color;

// Fog by the pixel's depth in front of the camera (1 / w), not by an interpolated world position:
// every value interpolated per pixel, and every root or division, costs a software rasteriser.
vec3 fogged(vec3 c) {
    float f = clamp(u_fog_range.z / gl_FragCoord.w + u_fog_range.w, 0.0, 1.0);
    return mix(c, u_fog_color.rgb, f * f * (3.0 - 2.0 * f));
}

void main() {
#if MODE == 0
    vec4 lit = v_lit;
#if TWO_SIDED
    if (!gl_FrontFacing) lit.rgb = v_lit_back;
#endif
#if TEXTURED
    lit *= texture(u_texture, v_uv);
#endif
#if SHADOWED
    float sunlit = 1.0;
#if (SHADOWED & 1) != 0
    sunlit = texture(u_sun_map_texture, v_shadow.xyz);
#endif
#if (SHADOWED & 2) != 0
    sunlit = min(sunlit, texture(u_moving_map_texture,
                                 vec3(v_shadow.xy * u_moving_rect.xy + u_moving_rect.zw, v_shadow.z)));
#endif
    lit.rgb *= mix(v_shadow.w, 1.0, sunlit);
#endif
#if LAYERED
    lit.rgb *= texture(u_layers, vec3(v_uv, v_layer)).rgb;
#endif
    o_color = vec4(fogged(lit.rgb + u_emissive), lit.a);
#else
    vec4 albedo = u_base_color * v_color;
#if TEXTURED
    albedo *= texture(u_texture, v_uv);
#endif
#if MODE == 2
    // Route ribbon: chevrons pointing along the line, flowing forward, and a darker rim so the band
    // reads against light and dark roads alike. Fog is kept light: the route must stay visible.
    float across = abs(v_uv.x - 0.5) * 2.0;
    float p = v_uv.y * 0.45 + across * 0.35 - u_camera_pos.w * 0.9;
    float chevron = smoothstep(0.50, 0.56, fract(p)) * (1.0 - smoothstep(0.80, 0.86, fract(p)));
    chevron *= 1.0 - smoothstep(0.62, 0.72, across);
    vec3 c = mix(albedo.rgb, vec3(1.0), chevron * 0.75);
    c = mix(c, albedo.rgb * 0.45, smoothstep(0.80, 0.86, across));
    vec3 f = fogged(c + u_emissive);
    o_color = vec4(mix(c + u_emissive, f, 0.35), albedo.a);
#elif MODE == 3
    vec2 q = v_uv * 2.0 - 1.0;
    float r = length(q);
    o_color = vec4(0.0, 0.0, 0.0, albedo.a * (1.0 - smoothstep(0.35, 1.0, r)));
#elif MODE == 4
    float band = sin(3.14159265 * clamp(v_uv.y, 0.0, 1.0));
    o_color = vec4(albedo.rgb + u_emissive, albedo.a * band);
#elif MODE == 5
    float r = length(v_uv * 2.0 - 1.0);
    o_color = vec4(albedo.rgb + u_emissive, albedo.a * (1.0 - smoothstep(0.2, 1.0, r)));
#else
    o_color = vec4(fogged(albedo.rgb + u_emissive), albedo.a);
#endif
#endif
}
)";

// Vertex ids 0, 1 and 2 give the corners (-1,-1), (3,-1) and (-1,3), which cover the whole screen.
// The depth comes out as exactly 1.0, so against a buffer cleared to 1 the depth test must accept
// equal values or no sky appears.
inline constexpr const char* kSkyVertex = R"(
out vec3 v_dir;
void main() {
    // One triangle that covers the screen at the far plane; no vertex buffer needed. The view ray is
    // linear across the screen for a perspective camera, so it is worked out here, not per pixel.
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    vec4 far_point = u_inv_view_proj * vec4(p, 1.0, 1.0);
    v_dir = far_point.xyz / far_point.w - u_camera_pos.xyz;
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

// CLOUDS: a tiling noise texture laid on a flat cloud deck overhead, drifting with the clock, thinning
// out towards the horizon so the horizon keeps the fog's colour.
inline constexpr const char* kSkyFragment = R"(
in vec3 v_dir;
out vec4 o_color;
#if CLOUDS
uniform sampler2D u_clouds;
#endif
void main() {
    vec3 dir = normalize(v_dir);
    float h = dir.y;
    vec3 c;
    if (h >= 0.0)
        c = mix(u_sky_horizon.rgb, u_sky_zenith.rgb, smoothstep(0.0, 0.6, h));
    else
        c = mix(u_sky_horizon.rgb, u_sky_ground.rgb, smoothstep(0.0, 0.15, -h));
#if CLOUDS
    if (h > 0.0) {
        vec2 deck = dir.xz / (h + 0.08) * 0.22 + vec2(u_camera_pos.w * 0.0025, u_camera_pos.w * 0.001);
        float n = texture(u_clouds, deck).r;
        float cover = smoothstep(0.42, 0.75, n) * smoothstep(0.02, 0.3, h);
        vec3 cloud = mix(vec3(0.80, 0.83, 0.88), vec3(1.0), smoothstep(0.5, 0.9, n));
        c = mix(c, cloud, cover * 0.9);
    }
#endif
    // Sun disc and glow with plain multiplies: pow() is slow on software rasterisers.
    float s = max(dot(dir, -u_sun_dir.xyz), 0.0);
    float s2 = s * s;
    float s4 = s2 * s2;
    float s8 = s4 * s4;
    c += u_sun_color.rgb * (smoothstep(0.9990, 0.9995, s) * 1.2 + s8 * s4 * 0.18);
    o_color = vec4(c, 1.0);
}
)";

// What moves, drawn into the moving-shadow map: the depth written is the point's height in the sun map.
inline constexpr const char* kCasterVertex = R"(
layout(location = 0) in vec3 a_position;
uniform mat4 u_clip_from_model;
void main() {
    gl_Position = u_clip_from_model * vec4(a_position, 1.0);
}
)";

inline constexpr const char* kCasterFragment = R"(
out vec4 o_color;
void main() {
    o_color = vec4(1.0);
}
)";

// Shows the finished frame in the window: one screen-covering triangle. Its own small program is
// built with the others at start-up (a blit would build the driver's copy shaders on the first frame).
inline constexpr const char* kPresentVertex = R"(
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_uv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The exact path reads the texel under the pixel: gl_FragCoord 0.5 truncates to texel 0. The other
// path stretches the frame to the window by its 0 to 1 coordinates.
inline constexpr const char* kPresentFragment = R"(
in vec2 v_uv;
uniform sampler2D u_frame;
uniform int u_exact;  // the window has the frame's size: copy texels, no filtering
out vec4 o_color;
void main() {
    if (u_exact == 1)
        o_color = vec4(texelFetch(u_frame, ivec2(gl_FragCoord.xy), 0).rgb, 1.0);
    else
        o_color = vec4(texture(u_frame, v_uv).rgb, 1.0);
}
)";

}  // namespace rv::shaders
