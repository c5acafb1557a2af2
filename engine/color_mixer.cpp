/*
 * Mixes two colours by a weight in one of three ways, chosen by mode: plain interpolation, a
 * table-based pigment model or an eight-band spectral model. Both pigment models turn each colour
 * into a latent, blend the latents linearly and convert the blend back. A latent also carries the
 * residual that its model cannot reproduce, so an unmixed colour in range returns nearly
 * unchanged. The mixers hold no state of their own; the pigment path shares one read-only table,
 * which is filled at the first lookup.
 */
#include "engine/color_mixer.h"

#include <atomic>
#include <cmath>
#include <limits>

#include "engine/color_mixer_internal.h"
#include "engine/numeric.h"

namespace tarnwick {

namespace {

using pigment_detail::kPigmentGridSteps;
using pigment_detail::kPigmentTableBytes;
using pigment_detail::kPigmentTerms;
using pigment_detail::pigment_table_offset;

using Rgb = std::array<double, 3>;

// The pigment table as the program ships it: c0, c1, c2 times 255 per grid colour.
constexpr unsigned char kPigmentTableData[kPigmentTableBytes] = {
#include "engine/pigment_table_data.inc"
};

// c3 = 1 - c0 - c1 - c2 must not go below 0 for any entry.
constexpr bool every_entry_leaves_room_for_c3() {
    // Entries are three consecutive bytes, and their sum is taken as int, so it cannot wrap at
    // 256.
    for (int i = 0; i < kPigmentTableBytes; i += 3) {
        if (kPigmentTableData[i] + kPigmentTableData[i + 1] + kPigmentTableData[i + 2] > 255)
            return false;
    }
    return true;
}
// Checked at compile time, so a table that breaks the rule stops the build instead of giving
// negative concentrations at run time.
static_assert(every_entry_leaves_room_for_c3());

// Compares the table with a few entries whose bytes are known. Data whose layout no longer matches
// pigment_table_offset fails here if it moves one of those entries.
constexpr bool pinned_entries_hold() {
    for (const auto& entry : pigment_detail::kPinnedPigmentEntries) {
        const int at = pigment_table_offset(entry.grid[0], entry.grid[1], entry.grid[2]);
        for (int k = 0; k < 3; ++k) {
            if (kPigmentTableData[at + k] != entry.bytes[k]) return false;
        }
    }
    return true;
}
static_assert(pinned_entries_hold());

// A double to float that never overflows the conversion: values beyond the float range become
// infinities of their sign (which is what the hardware would give), NaN stays NaN.
float to_float(double x) {
    constexpr double kLargest = std::numeric_limits<float>::max();
    // Both comparisons are false for NaN, which therefore reaches the plain cast.
    if (x > kLargest) return std::numeric_limits<float>::infinity();
    if (x < -kLargest) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(x);
}

// Relaxed ordering is enough because the counter publishes no other data.
std::atomic<int> g_pigment_table_loads{0};

// The working table: the shipped bytes as floats, so that the per-pixel lookup needs no
// conversion. Filled once; the static's initialisation is thread-safe, so threads that arrive
// together wait for the one that loads it.
struct PigmentTable {
    float values[kPigmentTableBytes];
};

PigmentTable load_pigment_table() {
    PigmentTable table;
    // Values stay on the 0 to 255 scale; rgb_to_pigment divides by 255 after interpolating.
    for (int i = 0; i < kPigmentTableBytes; ++i) table.values[i] = kPigmentTableData[i];
    g_pigment_table_loads.fetch_add(1, std::memory_order_relaxed);
    return table;
}

const PigmentTable& working_pigment_table() {
    static const PigmentTable table = load_pigment_table();
    return table;
}

// Splits a coordinate on the table grid into its cell, the upper neighbour and the fraction.
struct GridAxis {
    int lower;
    int upper;
    float fraction;
};

// A channel of 1 gives lower and upper both equal to the last step with fraction 0, so the lookup
// never reads past the table. Negative channels become 0 before the cast, which makes its
// truncation the same as a floor.
GridAxis grid_axis(float channel) {
    constexpr float kLast = static_cast<float>(kPigmentGridSteps - 1);
    float x = channel * kLast;
    x = x < kLast ? x : kLast;  // NaN becomes the last step
    x = x < 0.0f ? 0.0f : x;
    const int lower = static_cast<int>(x);
    const int upper = lower + 1 < kPigmentGridSteps ? lower + 1 : lower;
    return {lower, upper, x - static_cast<float>(lower)};
}

class RgbColorMixer final : public IColorMixer {
public:
    Rgb mix_rgb(const Rgb& a, const Rgb& b, double t) const override {
        // A weight of 0 selects a and 1 selects b; a NaN weight counts as 1. With a = 0.2, b = 0.6
        // and t = 0.25 the channel is 0.15 + 0.15 = 0.3.
        const double s = clamp_unit_nan_to_one(t);
        Rgb out;
        for (int ch = 0; ch < 3; ++ch)
            out[ch] = clamp_unit_nan_to_one(s * b[ch] + (1.0 - s) * a[ch]);
        return out;
    }
};

class PigmentColorMixer final : public IColorMixer {
public:
    // Blends concentrations instead of colours, then runs the cubic polynomial on the blend. The
    // polynomial is not linear, so the result differs from interpolating the two colours, while
    // the residuals are simply interpolated and added on top.
    Rgb mix_rgb(const Rgb& a, const Rgb& b, double t) const override {
        PigmentLatent la;
        PigmentLatent lb;
        // Clamping happens while the value is still a double, since narrowing a huge double to
        // float would be undefined.
        rgb_to_pigment(static_cast<float>(clamp_unit_nan_to_one(a[0])),
                       static_cast<float>(clamp_unit_nan_to_one(a[1])),
                       static_cast<float>(clamp_unit_nan_to_one(a[2])), &la);
        rgb_to_pigment(static_cast<float>(clamp_unit_nan_to_one(b[0])),
                       static_cast<float>(clamp_unit_nan_to_one(b[1])),
                       static_cast<float>(clamp_unit_nan_to_one(b[2])), &lb);
        const float s = clamp_unit_nan_to_one(static_cast<float>(clamp_unit_nan_to_one(t)));
        const float u = 1.0f - s;
        const std::array<float, 3> p = pigment_to_rgb(lb.c0 * s + u * la.c0, lb.c1 * s + u * la.c1,
                                                      lb.c2 * s + u * la.c2, lb.c3 * s + u * la.c3);
        // The clamp comes last because the polynomial plus the residuals can leave [0, 1].
        return {clamp_unit_nan_to_one(u * la.r + s * lb.r + p[0]),
                clamp_unit_nan_to_one(u * la.g + s * lb.g + p[1]),
                clamp_unit_nan_to_one(u * la.b + s * lb.b + p[2])};
    }
};

class PigmentFastColorMixer final : public IColorMixer {
public:
    // Every part of the latent is interpolated linearly, including the luminance, which
    // spectral_latent_to_rgb then uses as the brightness to aim for. The inputs are not clamped
    // here; rgb_to_spectral limits the reflectances itself.
    Rgb mix_rgb(const Rgb& a, const Rgb& b, double t) const override {
        const SpectralLatent la = rgb_to_spectral(a);
        const SpectralLatent lb = rgb_to_spectral(b);
        const float s = static_cast<float>(clamp_unit_nan_to_one(t));
        SpectralLatent mixed;
        for (int k = 0; k < 8; ++k) mixed.ks[k] = la.ks[k] + (lb.ks[k] - la.ks[k]) * s;
        mixed.r = la.r + (lb.r - la.r) * s;
        mixed.g = la.g + (lb.g - la.g) * s;
        mixed.b = la.b + (lb.b - la.b) * s;
        mixed.luminance = la.luminance + (lb.luminance - la.luminance) * s;
        return spectral_latent_to_rgb(mixed);
    }
};

// Holds a mixer for the whole process without ever running its destructor, so that a worker
// thread still rendering while the process exits never meets a destroyed mixer. Constant
// initialisation: no start-up order to worry about.
template <typename Mixer>
union ProcessWideMixer {
    // Being constexpr, this constructor makes the mixer the active member during constant
    // initialisation, so reading it later is valid.
    constexpr ProcessWideMixer() : mixer() {}
    // A union does not destroy its members by itself, so the empty body leaves the mixer alive.
    ~ProcessWideMixer() {}
    Mixer mixer;
};

// The build fails if one of these initialisers stops being a constant expression, which keeps the
// mixers usable from other static initialisers.
constinit ProcessWideMixer<RgbColorMixer> g_rgb_mixer;
constinit ProcessWideMixer<PigmentColorMixer> g_pigment_mixer;
constinit ProcessWideMixer<PigmentFastColorMixer> g_pigment_fast_mixer;

// Spectral bands: weights that turn r, g, b into the band's reflectance, and the band's
// contribution to X, Y and Z.
struct SpectralBand {
    double weight[3];
    double xyz[3];
};

// The row number is also the index into SpectralLatent::ks and the reflectance arrays, so rows
// cannot be reordered for one use alone. The Y column adds up to about 0.9997, so full reflectance
// in all bands gives a Y close to 1.
constexpr SpectralBand kSpectralBands[8] = {
    {{0.0, 0.0, 1.0073496103286743}, {0.0484183989, 0.00191641995, 0.235612184}},
    {{0.011837420053780079, 0.0, 0.9982544779777527}, {0.112518072, 0.0198327806, 0.622396708}},
    {{0.05659468099474907, 0.5069524049758911, 0.43633362650871277},
     {0.0193432998, 0.110125378, 0.209472746}},
    {{0.0, 1.0143346786499023, 0.0}, {0.061954651, 0.290962785, 0.0176847093}},
    {{0.005068670026957989, 0.9996082186698914, 0.0}, {0.262965739, 0.349844843, 0.00133402005}},
    {{0.8775728940963745, 0.08254005759954453, 0.0400884784758091},
     {0.2947236, 0.167738706, 0.000180360003}},
    {{1.0045652389526367, 0.0, 0.0}, {0.134117663, 0.0537449308, 0.0000083799996}},
    {{1.0008455514907837, 0.0, 0.0}, {0.0150253503, 0.00548904995, 0.0}},
};

// The weights are applied to the channels as given, with no transfer curve undone first. They add
// up to about 1, so white has luminance 1.
double luminance_of(double r, double g, double b) {
    return 0.2126729 * r + 0.7151522 * g + 0.072175 * b;
}

}  // namespace

namespace pigment_detail {

int pigment_table_load_count() {
    return g_pigment_table_loads.load(std::memory_order_relaxed);
}

}  // namespace pigment_detail

// Any mode without a case gets the RGB mixer, so a bad mode number still yields a usable object.
// The reference stays valid for the life of the process.
const IColorMixer& get_color_mixer(int32_t mixer_mode) {
    switch (static_cast<MixerMode>(mixer_mode)) {
        case MixerMode::pigment:
            return g_pigment_mixer.mixer;
        case MixerMode::fast_pigment:
            return g_pigment_fast_mixer.mixer;
        default:
            return g_rgb_mixer.mixer;
    }
}

// Trilinear interpolation between the eight grid colours around the input, giving c0, c1 and c2 on
// the 0 to 255 scale. The first call also fills the working table.
std::array<float, 3> pigment_table_lookup(float r, float g, float b) {
    const float* table = working_pigment_table().values;
    const GridAxis x = grid_axis(r);
    const GridAxis y = grid_axis(g);
    const GridAxis z = grid_axis(b);
    const float fx = x.fraction, fy = y.fraction, fz = z.fraction;
    // Bit 0 of the index selects the upper neighbour in r, bit 1 in g and bit 2 in b. The weights
    // add up to 1; with fx = 0.5 and fy = fz = 0 only the first two count, at 0.5 each.
    const float weights[8] = {
        (1.0f - fx) * (1.0f - fy) * (1.0f - fz),
        fx * (1.0f - fy) * (1.0f - fz),
        (1.0f - fx) * fy * (1.0f - fz),
        fx * fy * (1.0f - fz),
        (1.0f - fx) * (1.0f - fy) * fz,
        fx * (1.0f - fy) * fz,
        (1.0f - fx) * fy * fz,
        fx * fy * fz,
    };
    // Must keep the same corner order as the weights, because the loop below pairs them by index.
    const int corners[8] = {
        pigment_table_offset(x.lower, y.lower, z.lower),
        pigment_table_offset(x.upper, y.lower, z.lower),
        pigment_table_offset(x.lower, y.upper, z.lower),
        pigment_table_offset(x.upper, y.upper, z.lower),
        pigment_table_offset(x.lower, y.lower, z.upper),
        pigment_table_offset(x.upper, y.lower, z.upper),
        pigment_table_offset(x.lower, y.upper, z.upper),
        pigment_table_offset(x.upper, y.upper, z.upper),
    };
    std::array<float, 3> out{0.0f, 0.0f, 0.0f};
    for (int corner = 0; corner < 8; ++corner) {
        const float* entry = table + corners[corner];
        for (int ch = 0; ch < 3; ++ch) out[ch] += weights[corner] * entry[ch];
    }
    return out;
}

// Finds the concentrations by table lookup, then runs them forward through pigment_to_rgb to see
// which colour they really give. The difference is stored as the residual, so
// pigment_latent_to_rgb can restore the input up to rounding. A null output is ignored.
void rgb_to_pigment(float r, float g, float b, PigmentLatent* out) {
    if (out == nullptr) return;
    r = clamp_unit_nan_to_one(r);
    g = clamp_unit_nan_to_one(g);
    b = clamp_unit_nan_to_one(b);
    const std::array<float, 3> bytes = pigment_table_lookup(r, g, b);
    constexpr float kByteToUnit = 1.0f / 255.0f;
    const float c0 = bytes[0] * kByteToUnit;
    const float c1 = bytes[1] * kByteToUnit;
    const float c2 = bytes[2] * kByteToUnit;
    // The fourth concentration is the remainder. No table entry adds up to more than 255 and the
    // interpolation is a weighted average, so this cannot fall below 0 by more than rounding.
    const float c3 = 1.0f - (c1 + c0 + c2);
    const std::array<float, 3> p = pigment_to_rgb(c0, c1, c2, c3);
    *out = {c0, c1, c2, c3, r - p[0], g - p[1], b - p[2]};
}

// Evaluates a cubic polynomial with one coefficient triple for each of the 20 degree-three
// products of four concentrations. Concentrations (1, 0, 0, 0) leave just the first term, so its
// coefficients are the colour of the first pigment alone; (0.5, 0.5, 0, 0) weights terms 0, 1, 4
// and 5 by 0.125 each. The result is not clamped, because rgb_to_pigment needs the exact value for
// its residual.
std::array<float, 3> pigment_to_rgb(float a, float b, float c, float d) {
    // The terms in the order of kPigmentTerms.
    const float terms[20] = {
        a * a * a, b * b * b, c * c * c, d * d * d, a * a * b, a * b * b, a * a * c,
        a * c * c, a * a * d, a * d * d, b * b * c, b * c * c, b * b * d, b * d * d,
        c * c * d, c * d * d, a * b * c, a * b * d, a * c * d, b * c * d,
    };
    std::array<float, 3> out{0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 20; ++i) {
        for (int ch = 0; ch < 3; ++ch) out[ch] += kPigmentTerms[i].rgb[ch] * terms[i];
    }
    return out;
}

std::array<float, 3> pigment_latent_to_rgb(const PigmentLatent& latent) {
    const std::array<float, 3> p = pigment_to_rgb(latent.c0, latent.c1, latent.c2, latent.c3);
    return {clamp_unit_nan_to_one(p[0] + latent.r), clamp_unit_nan_to_one(p[1] + latent.g),
            clamp_unit_nan_to_one(p[2] + latent.b)};
}

// Blends in place, so a latent can take in several colours in turn without a table lookup or a
// clamp between steps. A weight of 0 keeps a, and 1 or NaN replaces it with b.
void lerp_pigment_latent(PigmentLatent* a, const PigmentLatent& b, double t) {
    if (a == nullptr) return;
    const float s = static_cast<float>(clamp_unit_nan_to_one(t));
    const float u = 1.0f - s;
    a->c0 = a->c0 * u + b.c0 * s;
    a->c1 = a->c1 * u + b.c1 * s;
    a->c2 = a->c2 * u + b.c2 * s;
    a->c3 = a->c3 * u + b.c3 * s;
    a->r = a->r * u + b.r * s;
    a->g = a->g * u + b.g * s;
    a->b = a->b * u + b.b * s;
}

// Estimates a reflectance per band and stores it as the Kubelka-Munk ratio of absorption to
// scattering, which can be blended linearly where reflectance cannot.
SpectralLatent rgb_to_spectral(const Rgb& rgb) {
    SpectralLatent out;
    std::array<float, 8> reflectance;
    for (int k = 0; k < 8; ++k) {
        const SpectralBand& band = kSpectralBands[k];
        double value = band.weight[0] * rgb[0] + band.weight[1] * rgb[1] + band.weight[2] * rgb[2];
        // Clamped before narrowing to float so that no input can overflow the conversion; the
        // bounds keep the ratio below finite.
        value = value < 0.998 ? value : 0.998;  // NaN becomes 0.998
        value = value < 0.002 ? 0.002 : value;
        const float r = static_cast<float>(value);
        reflectance[k] = r;
        // A reflectance of 0.5 gives 0.25 / 1 = 0.25. The bounds above keep the ratio between
        // about 0.000002 and 249.
        out.ks[k] = (1.0f - r) * (1.0f - r) / (2.0f * r);
    }
    // Converted from the clamped reflectances, so the residual also holds whatever the clamping
    // cut off.
    const Rgb q = reflectance_to_rgb(reflectance);
    out.r = to_float(rgb[0] - q[0]);
    out.g = to_float(rgb[1] - q[1]);
    out.b = to_float(rgb[2] - q[2]);
    out.luminance = to_float(luminance_of(rgb[0], rgb[1], rgb[2]));
    return out;
}

// Sums the bands into X, Y and Z, then applies the usual XYZ to linear sRGB matrix. Channels may
// come out below 0 or above 1 and are left so, since rgb_to_spectral subtracts them to get a
// signed residual.
Rgb reflectance_to_rgb(const std::array<float, 8>& reflectance) {
    double x = 0.0, y = 0.0, z = 0.0;
    for (int k = 0; k < 8; ++k) {
        x += reflectance[k] * kSpectralBands[k].xyz[0];
        y += reflectance[k] * kSpectralBands[k].xyz[1];
        z += reflectance[k] * kSpectralBands[k].xyz[2];
    }
    return {3.240454912185669 * x - 1.537138819694519 * y - 0.4985315501689911 * z,
            -0.969266414642334 * x + 1.8760108947753906 * y + 0.04155607894062996 * z,
            0.05564342066645622 * x - 0.20402584969997406 * y + 1.0572251081466675 * z};
}

// Inverts the ratio per band, adds the residual and then corrects the brightness.
Rgb spectral_latent_to_rgb(const SpectralLatent& latent) {
    std::array<float, 8> reflectance;
    for (int k = 0; k < 8; ++k) {
        // A negative ratio would put a negative number under the square root; 0 stands for full
        // reflectance.
        const float ks = latent.ks[k] < 0.0f ? 0.0f : latent.ks[k];
        // The inverse of the formula in rgb_to_spectral: a ratio of 0.25 gives 1.25 - sqrt(0.5625)
        // = 0.5.
        reflectance[k] = (1.0f + ks) - std::sqrt(ks * ks + 2.0f * ks);
    }
    Rgb c = reflectance_to_rgb(reflectance);
    c[0] += latent.r;
    c[1] += latent.g;
    c[2] += latent.b;
    const double u = luminance_of(c[0], c[1], c[2]);
    // Near-black results skip the scaling, where the division would blow up, and so does a target
    // that is zero, negative or NaN.
    if (u > 1e-4 && latent.luminance > 0.0f) {
        // One factor for all three channels keeps their proportions. A luminance of 0.2 with a
        // target of 0.3 scales each by 1.5.
        const double scale = latent.luminance / u;
        for (double& channel : c) channel *= scale;
    }
    // Clamping follows the scaling, so a channel pushed above 1 is cut and the result can end up
    // darker than the target.
    for (double& channel : c) channel = clamp_unit_nan_to_one(channel);
    return c;
}

}  // namespace tarnwick
