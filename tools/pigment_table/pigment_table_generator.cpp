// Builds the pigment table that the colour mixers use to turn a colour into pigment
// concentrations, and writes it as C++ initialiser data (engine/pigment_table_data.inc).
//
// For every grid colour g = (ri, gi, bi) / 15 the table holds concentrations c0..c3 >= 0 with
// c0 + c1 + c2 + c3 = 1 whose polynomial colour P(c) lies nearest to g, on the condition that
// neighbouring grid colours get neighbouring concentrations: the mixers interpolate the table
// trilinearly, and a jump between two entries would put concentrations between them whose colour
// matches neither (the residual would then carry the colour and mixtures would look like plain
// RGB blends there). The entries listed in kPinnedPigmentEntries are held fixed.
//
// The polynomial folds over in the dark colours: a dark red is matched about equally well by the
// dark blue pigment nearly alone and by a dark mixture of all four, and the pinned black entry is
// such a mixture. Nearest alone would switch between the two abruptly, so the table minimises
//   E = sum over grid colours i of |P(c_i) - g_i|^2
//     + kStepPenalty * sum over neighbours (i, j) of max(0, |c_i - c_j| - kLargestStep)^2
//     + kSmoothing * sum over neighbours (i, j) of |c_i - c_j|^2.
// The step penalty is nearly a hard limit on how far neighbouring entries may differ and costs
// nothing where the nearest concentrations already change smoothly; the small smoothing term only
// settles ties. E is minimised by starting every colour at its own nearest concentrations and then
// relaxing one colour at a time (projected gradient descent on the simplex) for a fixed number of
// sweeps over the grid.
//
// Usage: pigment_table_generator OUTPUT.inc
// Everything is deterministic: the same program gives the same bytes on every run. It takes a
// minute or two.

#include "engine/color_mixer_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

using tarnwick::pigment_detail::kPigmentGridSteps;
using tarnwick::pigment_detail::kPigmentTableBytes;
using tarnwick::pigment_detail::kPigmentTerms;
using tarnwick::pigment_detail::kPinnedPigmentEntries;
using tarnwick::pigment_detail::pigment_table_offset;

using Mix = std::array<double, 4>;  // concentrations c0..c3
using Rgb = std::array<double, 3>;

constexpr int kGrid = kPigmentGridSteps;
constexpr int kNodes = kGrid * kGrid * kGrid;
constexpr double kSmoothing = 0.002;
constexpr double kLargestStep = 0.15;  // Euclidean distance over c0..c3
constexpr double kStepPenalty = 100.0;
constexpr int kSweeps = 200;

// Grid colours are numbered in table order, so colour i is stored at byte 3 i.
int node_index(int r, int g, int b) {
    return pigment_table_offset(r, g, b) / 3;
}

double power(double x, int n) {
    double p = 1.0;
    for (int i = 0; i < n; ++i) p *= x;
    return p;
}

Rgb polynomial_color(const Mix& c) {
    Rgb out{0.0, 0.0, 0.0};
    for (const auto& term : kPigmentTerms) {
        double value = 1.0;
        for (int k = 0; k < 4; ++k) value *= power(c[k], term.power[k]);
        for (int ch = 0; ch < 3; ++ch) out[ch] += static_cast<double>(term.rgb[ch]) * value;
    }
    return out;
}

// jacobian[ch][k] = d P_ch / d c_k.
void polynomial_jacobian(const Mix& c, double jacobian[3][4]) {
    for (int ch = 0; ch < 3; ++ch)
        for (int k = 0; k < 4; ++k) jacobian[ch][k] = 0.0;
    for (const auto& term : kPigmentTerms) {
        for (int k = 0; k < 4; ++k) {
            if (term.power[k] == 0) continue;
            double value = term.power[k] * power(c[k], term.power[k] - 1);
            for (int m = 0; m < 4; ++m)
                if (m != k) value *= power(c[m], term.power[m]);
            for (int ch = 0; ch < 3; ++ch)
                jacobian[ch][k] += static_cast<double>(term.rgb[ch]) * value;
        }
    }
}

// Euclidean projection onto {c >= 0, sum c = 1}.
Mix project_to_simplex(const Mix& v) {
    Mix sorted = v;
    std::sort(sorted.begin(), sorted.end(), [](double a, double b) { return a > b; });
    double running = 0.0;
    double theta = 0.0;
    for (int i = 0; i < 4; ++i) {
        running += sorted[i];
        const double candidate = (running - 1.0) / (i + 1);
        if (sorted[i] - candidate > 0.0) theta = candidate;
    }
    Mix out;
    for (int k = 0; k < 4; ++k) out[k] = std::max(v[k] - theta, 0.0);
    return out;
}

double squared_distance(const Rgb& a, const Rgb& b) {
    double sum = 0.0;
    for (int ch = 0; ch < 3; ++ch) sum += (a[ch] - b[ch]) * (a[ch] - b[ch]);
    return sum;
}

double squared_distance(const Mix& a, const Mix& b) {
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) sum += (a[k] - b[k]) * (a[k] - b[k]);
    return sum;
}

// The part of E that depends on one grid colour's concentrations, the neighbours held fixed.
struct LocalProblem {
    Rgb target;
    std::vector<Mix> neighbours;

    double energy(const Mix& c) const {
        double e = squared_distance(polynomial_color(c), target);
        for (const Mix& n : neighbours) {
            const double step = std::sqrt(squared_distance(c, n));
            if (step > kLargestStep)
                e += kStepPenalty * (step - kLargestStep) * (step - kLargestStep);
            e += kSmoothing * step * step;
        }
        return e;
    }

    Mix gradient(const Mix& c) const {
        const Rgb p = polynomial_color(c);
        double jacobian[3][4];
        polynomial_jacobian(c, jacobian);
        Mix g{0.0, 0.0, 0.0, 0.0};
        for (int k = 0; k < 4; ++k)
            for (int ch = 0; ch < 3; ++ch) g[k] += 2.0 * (p[ch] - target[ch]) * jacobian[ch][k];
        for (const Mix& n : neighbours) {
            const double step = std::sqrt(squared_distance(c, n));
            double weight = 2.0 * kSmoothing;
            if (step > kLargestStep) weight += 2.0 * kStepPenalty * (step - kLargestStep) / step;
            for (int k = 0; k < 4; ++k) g[k] += weight * (c[k] - n[k]);
        }
        return g;
    }

    // Projected gradient descent with a backtracking step.
    Mix minimise(Mix c, int iterations) const {
        double e = energy(c);
        double step = 0.1;
        for (int it = 0; it < iterations; ++it) {
            const Mix g = gradient(c);
            bool moved = false;
            while (step > 1e-12) {
                Mix trial;
                for (int k = 0; k < 4; ++k) trial[k] = c[k] - step * g[k];
                trial = project_to_simplex(trial);
                const double te = energy(trial);
                if (te < e) {
                    moved = squared_distance(trial, c) > 1e-24;
                    c = trial;
                    e = te;
                    step *= 2.0;
                    break;
                }
                step *= 0.5;
            }
            if (!moved) break;
        }
        return c;
    }
};

Rgb grid_color(int node) {
    const int r = node % kGrid;
    const int g = (node / kGrid) % kGrid;
    const int b = node / (kGrid * kGrid);
    return {r / 15.0, g / 15.0, b / 15.0};
}

std::vector<int> grid_neighbours(int node) {
    const int r = node % kGrid;
    const int g = (node / kGrid) % kGrid;
    const int b = node / (kGrid * kGrid);
    std::vector<int> out;
    const int d[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (const auto& step : d) {
        const int nr = r + step[0], ng = g + step[1], nb = b + step[2];
        if (nr < 0 || ng < 0 || nb < 0 || nr >= kGrid || ng >= kGrid || nb >= kGrid) continue;
        out.push_back(node_index(nr, ng, nb));
    }
    return out;
}

Mix mix_from_bytes(const unsigned char bytes[3]) {
    Mix c{bytes[0] / 255.0, bytes[1] / 255.0, bytes[2] / 255.0, 0.0};
    c[3] = 1.0 - c[0] - c[1] - c[2];
    return c;
}

// The nearest concentrations for each grid colour on its own: best point of a simplex lattice,
// refined by descent.
std::vector<Mix> nearest_mixes(std::vector<double>& nearest_distance) {
    constexpr int kLattice = 48;
    std::vector<Mix> lattice;
    std::vector<Rgb> lattice_color;
    for (int i = 0; i <= kLattice; ++i)
        for (int j = 0; i + j <= kLattice; ++j)
            for (int k = 0; i + j + k <= kLattice; ++k) {
                const int l = kLattice - i - j - k;
                Mix c{double(i) / kLattice, double(j) / kLattice, double(k) / kLattice,
                      double(l) / kLattice};
                lattice.push_back(c);
                lattice_color.push_back(polynomial_color(c));
            }
    std::vector<Mix> out(kNodes);
    nearest_distance.assign(kNodes, 0.0);
    for (int node = 0; node < kNodes; ++node) {
        const Rgb target = grid_color(node);
        // Refine the few best lattice points: the nearest colour may lie in another basin.
        std::vector<std::pair<double, int>> ranked;
        for (size_t s = 0; s < lattice.size(); ++s)
            ranked.emplace_back(squared_distance(lattice_color[s], target), int(s));
        std::partial_sort(ranked.begin(), ranked.begin() + 8, ranked.end());
        LocalProblem problem{target, {}};
        double best = 1e300;
        for (int candidate = 0; candidate < 8; ++candidate) {
            const Mix c = problem.minimise(lattice[ranked[candidate].second], 2000);
            const double e = problem.energy(c);
            if (e < best) {
                best = e;
                out[node] = c;
            }
        }
        nearest_distance[node] = std::sqrt(best);
    }
    return out;
}

// c0..c2 to bytes, keeping c0 + c1 + c2 <= 255 so that c3 stays >= 0.
void quantise(const Mix& c, unsigned char out[3]) {
    int q[3];
    double excess[3];
    int sum = 0;
    for (int k = 0; k < 3; ++k) {
        const double scaled = std::clamp(c[k], 0.0, 1.0) * 255.0;
        q[k] = static_cast<int>(std::nearbyint(scaled));
        excess[k] = q[k] - scaled;
        sum += q[k];
    }
    while (sum > 255) {
        int worst = 0;
        for (int k = 1; k < 3; ++k)
            if (q[k] > 0 && (q[worst] == 0 || excess[k] > excess[worst])) worst = k;
        --q[worst];
        excess[worst] -= 1.0;
        --sum;
    }
    for (int k = 0; k < 3; ++k) out[k] = static_cast<unsigned char>(q[k]);
}

bool write_table(const char* path, const std::vector<unsigned char>& bytes) {
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    std::fprintf(file,
                 "// Generated by tools/pigment_table/pigment_table_generator; do not edit.\n"
                 "// 16 x 16 x 16 entries of c0, c1, c2 times 255 (c3 = 1 - c0 - c1 - c2);\n"
                 "// entry (r, g, b) at byte ((b * 16 + g) * 16 + r) * 3.\n");
    for (int entry = 0; entry < kNodes; ++entry) {
        const unsigned char* e = &bytes[entry * 3];
        std::fprintf(file, "%3d, %3d, %3d,%s", e[0], e[1], e[2], (entry % 8 == 7) ? "\n" : " ");
    }
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.inc\n", argv[0]);
        return 2;
    }

    std::vector<double> nearest_distance;
    const std::vector<Mix> nearest = nearest_mixes(nearest_distance);

    std::vector<Mix> mixes = nearest;
    std::vector<bool> pinned(kNodes, false);
    for (const auto& entry : kPinnedPigmentEntries) {
        const int node = node_index(entry.grid[0], entry.grid[1], entry.grid[2]);
        pinned[node] = true;
        mixes[node] = mix_from_bytes(entry.bytes);
    }

    std::vector<std::vector<int>> neighbours(kNodes);
    for (int node = 0; node < kNodes; ++node) neighbours[node] = grid_neighbours(node);

    // Relax one colour at a time, sweeping the grid forward and backward. Each colour also tries
    // its neighbours' mean and its own nearest mix as starting points, so that it can move to
    // another branch of the fold when its neighbours have.
    for (int sweep = 0; sweep < kSweeps; ++sweep) {
        for (int i = 0; i < kNodes; ++i) {
            const int node = (sweep % 2 == 0) ? i : kNodes - 1 - i;
            if (pinned[node]) continue;
            LocalProblem problem{grid_color(node), {}};
            Mix mean{0.0, 0.0, 0.0, 0.0};
            for (int n : neighbours[node]) {
                problem.neighbours.push_back(mixes[n]);
                for (int k = 0; k < 4; ++k) mean[k] += mixes[n][k] / neighbours[node].size();
            }
            Mix best = problem.minimise(mixes[node], 200);
            double best_energy = problem.energy(best);
            for (const Mix& start : {project_to_simplex(mean), nearest[node]}) {
                const Mix c = problem.minimise(start, 200);
                const double e = problem.energy(c);
                if (e < best_energy) {
                    best_energy = e;
                    best = c;
                }
            }
            mixes[node] = best;
        }
    }

    std::vector<unsigned char> table(kPigmentTableBytes);
    for (int node = 0; node < kNodes; ++node) quantise(mixes[node], &table[node * 3]);
    for (const auto& entry : kPinnedPigmentEntries) {
        const int node = node_index(entry.grid[0], entry.grid[1], entry.grid[2]);
        std::copy(entry.bytes, entry.bytes + 3, &table[node * 3]);
    }

    // Report how near the entries are and how smooth the table is.
    double worst_excess = 0.0, total_excess = 0.0, worst_distance = 0.0;
    int worst_node = 0, largest_jump = 0;
    for (int node = 0; node < kNodes; ++node) {
        const Mix c = mix_from_bytes(&table[node * 3]);
        const double distance = std::sqrt(squared_distance(polynomial_color(c), grid_color(node)));
        const double excess = distance - nearest_distance[node];
        total_excess += excess;
        worst_distance = std::max(worst_distance, distance);
        if (!pinned[node] && excess > worst_excess) {
            worst_excess = excess;
            worst_node = node;
        }
        for (int n : neighbours[node]) {
            const int sum_a = table[node * 3] + table[node * 3 + 1] + table[node * 3 + 2];
            const int sum_b = table[n * 3] + table[n * 3 + 1] + table[n * 3 + 2];
            largest_jump = std::max(largest_jump, std::abs(sum_a - sum_b));
            for (int k = 0; k < 3; ++k)
                largest_jump =
                    std::max(largest_jump, std::abs(table[node * 3 + k] - table[n * 3 + k]));
        }
    }
    std::fprintf(stderr,
                 "mean excess distance %.5f, worst %.5f (unpinned entry %d), worst distance %.5f, "
                 "largest neighbour step %d/255\n",
                 total_excess / kNodes, worst_excess, worst_node, worst_distance, largest_jump);

    if (!write_table(argv[1], table)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
