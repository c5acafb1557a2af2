#pragma once

#include <array>
#include <cstdint>

namespace tarnwick {

// Colour mixing. Colours are r, g, b doubles nominally in [0, 1]; every mixer clamps its result to
// that range. Unlike clamp01, the mixers clamp with min(x, 1) first and max(x, 0) second, so a NaN
// channel or fraction counts as 1.
//
// Everything here is called per pixel from the renderer's worker threads at once: the functions
// are pure (the pigment table is loaded once, on first use, whichever thread arrives first) and
// allocate nothing.

// Mixes colour a toward colour b by a fraction t (0 gives a, 1 gives b).
class IColorMixer {
public:
    virtual ~IColorMixer() = default;

    virtual std::array<double, 3> mix_rgb(const std::array<double, 3>& a,
                                          const std::array<double, 3>& b, double t) const = 0;

    // The entry point the renderer calls; it always forwards to mix_rgb.
    virtual std::array<double, 3> mix(const std::array<double, 3>& a,
                                      const std::array<double, 3>& b, double t) const final {
        return mix_rgb(a, b, t);
    }
};

// A document's mixer mode (Document::mixer_mode); any value other than the two pigment modes
// mixes in plain RGB.
enum class MixerMode : int32_t {
    rgb = 0,
    pigment = 1,
    fast_pigment = 2,
};

// True for the two pigment modes, under which every span keeps a pigment record.
inline bool is_pigment_mixer_mode(int32_t mixer_mode) {
    const MixerMode mode = static_cast<MixerMode>(mixer_mode);
    return mode == MixerMode::pigment || mode == MixerMode::fast_pigment;
}

// The process-wide mixer of a document's mixer mode: 1 pigment, 2 fast pigment, any other value
// plain RGB interpolation. The instances live until the process exits.
const IColorMixer& get_color_mixer(int32_t mixer_mode);

// A colour in the pigment model: four pigment concentrations (c3 = 1 - c0 - c1 - c2 when made from
// a colour) and the residual r, g, b, the colour minus what the concentrations reproduce.
struct PigmentLatent {
    float c0 = 0.0f;
    float c1 = 0.0f;
    float c2 = 0.0f;
    float c3 = 0.0f;
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
};

// A colour in the fast spectral model: the absorption-to-scattering ratio of eight reflectance
// bands, the residual r, g, b and the colour's luminance.
struct SpectralLatent {
    std::array<float, 8> ks{};
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float luminance = 0.0f;
};

// Trilinear lookup of the pigment table at a colour (each channel clamped to [0, 1], NaN as 1):
// c0, c1 and c2 on the table's 0..255 scale.
std::array<float, 3> pigment_table_lookup(float r, float g, float b);

// The pigment record of a colour, whose channels are first clamped to [0, 1]. Does nothing when
// `out` is null.
void rgb_to_pigment(float r, float g, float b, PigmentLatent* out);

// The colour that concentrations c0..c3 give by the pigment polynomial, not clamped.
std::array<float, 3> pigment_to_rgb(float c0, float c1, float c2, float c3);

// The colour of a pigment record (polynomial colour plus residual), clamped to [0, 1].
std::array<float, 3> pigment_latent_to_rgb(const PigmentLatent& latent);

// Replaces every field of *a by a * (1 - t) + b * t, with t clamped to [0, 1] (NaN as 1). Does
// nothing when `a` is null.
void lerp_pigment_latent(PigmentLatent* a, const PigmentLatent& b, double t);

// The fast model's conversions: a colour to its spectral record, eight band reflectances to
// linear RGB, and a spectral record back to a colour clamped to [0, 1].
SpectralLatent rgb_to_spectral(const std::array<double, 3>& rgb);
std::array<double, 3> reflectance_to_rgb(const std::array<float, 8>& reflectance);
std::array<double, 3> spectral_latent_to_rgb(const SpectralLatent& latent);

}  // namespace tarnwick
