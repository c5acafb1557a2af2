/*
 * Converts a zoom to the metres under one screen pixel and names the object closest to that size.
 * The search compares logarithms, so closeness means ratio: half the size and twice the size are
 * equally far away.
 */
#include "app/view/size_comparison.h"

#include <cmath>
#include <limits>

namespace {

struct SizeComparison {
    double metres;
    const char* text;
};

// Every size must be above 0, because its logarithm is taken. The search visits every row, so the
// order matters only for ties.
constexpr SizeComparison comparisons[] = {
    {0.0005, "a grain of sand"},
    {0.002, "a pencil lead"},
    {0.008, "a grain of rice"},
    {0.024, "a coin"},
    {0.086, "a credit card"},
    {0.297, "a sheet of A4"},
    {0.9, "a doorway"},
    {1.8, "a person"},
    {4.5, "a car"},
    {10, "a house"},
    {30, "a blue whale"},
    {105, "a football pitch"},
    {330, "the Eiffel Tower"},
    {828, "the Burj Khalifa"},
    {2700, "the Golden Gate Bridge"},
    {8850, "Mount Everest"},
    {21000, "Manhattan"},
    {50000, "Greater London"},
    {100000, "Greater Tokyo"},
    {235000, "Jamaica"},
    {560000, "England"},
    {1e6, "France"},
    {3.475e6, "the Moon"},
    {1.2742e7, "the Earth"},
    {4.9e7, "Neptune"},
    {1.4e8, "Jupiter"},
    {3.844e8, "the distance to the Moon"},
    {1.392e9, "the Sun"},
    {1.8e10, "a light minute"},
    {1.496e11, "the distance to the Sun"},
    {4.5e11, "the asteroid belt"},
    {1.08e12, "a light hour"},
    {4.5e12, "the distance to Neptune"},
    {1.8e13, "the edge of the solar system"},
    {2.59e14, "a light day"},
    {1.81e15, "a light week"},
    {9.4607e15, "a light year"},
    {4.01e16, "the nearest star"},
    {8.1e16, "the distance to Sirius"},
    {2.37e17, "the distance to Vega"},
    {6.1e17, "the distance to Aldebaran"},
};

}  // namespace

double screen_pixel_metres(double zoom) {
    // The comparison with 0 is negated, but NaN is already caught by isfinite; zero, negative and
    // infinite zooms become 1 as well.
    if (!std::isfinite(zoom) || !(zoom > 0.0)) zoom = 1.0;
    return metres_per_world_unit / zoom;
}

std::string nearest_size_comparison(double zoom) {
    if (!std::isfinite(zoom) || !(zoom > 0.0)) zoom = 1.0;
    // In logarithms, so that a zoom near the smallest double cannot overflow
    // the metres to infinity.
    const double log_metres = std::log(metres_per_world_unit) - std::log(zoom);
    const char* best = comparisons[0].text;
    double best_distance = std::numeric_limits<double>::infinity();
    for (const SizeComparison& row : comparisons) {
        // At zoom 1e12 a pixel covers about 0.000265 metres. The first row is 0.64 away and the
        // second 2.02, so the answer is "a grain of sand".
        const double distance = std::fabs(std::log(row.metres) - log_metres);
        // The strict comparison keeps the earlier row on a tie.
        if (distance < best_distance) {
            best_distance = distance;
            best = row.text;
        }
    }
    return best;
}
