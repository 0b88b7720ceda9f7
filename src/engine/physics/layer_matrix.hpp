#pragma once
// Which of the 32 collider layers collide with which. Symmetric; every pair collides until told not
// to. Layers outside 0..31 are clamped by the callers, so lookups here never go out of range.
#include <cstdint>

namespace rv {

inline constexpr int kPhysicsLayerCount = 32;
inline constexpr std::uint32_t kAllLayers = 0xffffffffu;

class LayerMatrix {
  public:
    LayerMatrix() {
        for (auto& m : masks_) m = kAllLayers;
    }
    // False when either layer is outside 0..31.
    bool set(int a, int b, bool collide) {
        if (!valid(a) || !valid(b)) return false;
        set_bit(a, b, collide);
        set_bit(b, a, collide);
        return true;
    }
    bool collide(int a, int b) const { return valid(a) && valid(b) && (masks_[a] >> b & 1u) != 0; }
    // The layers that a collider on `layer` meets, as a bit set.
    std::uint32_t mask(int layer) const { return valid(layer) ? masks_[layer] : 0u; }
    static bool valid(int layer) { return layer >= 0 && layer < kPhysicsLayerCount; }
    static std::uint32_t bit(int layer) { return valid(layer) ? 1u << layer : 0u; }

  private:
    void set_bit(int row, int col, bool on) {
        if (on)
            masks_[row] |= 1u << col;
        else
            masks_[row] &= ~(1u << col);
    }
    std::uint32_t masks_[kPhysicsLayerCount];
};

}  // namespace rv
