// The statistics command's SVG picture: a histogram of samplerZ draws at a
// chosen centre beside the exact discrete Gaussian it should follow, and a
// histogram of signature coefficients beside the normal curve of the target
// width. Drawn from the all-zero generator state, so the picture is the
// same on every run.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "hash/thread_rng.h"
#include "keygen/keygen.h"
#include "poly/types.h"
#include "sign/sign.h"
#include "tools/tools.h"

// GCC 12's loop vectoriser crashes on the histogram loops of this file for
// aarch64 (an internal compiler error in its reduction code); the picture
// needs no vector code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-vectorize")
#endif

namespace ostrel {

namespace {

// Writes an SVG document with two stacked histograms, each overlaid with the distribution it is
// expected to follow. write_stats_svg resets the generator, emits the style classes and calls the
// two panel functions. Each of these gathers its samples first, derives the data ranges from them
// in its own copy of the frame, and only then draws, because px, py and axes depend on final
// ranges. Both panels draw from scheme_prng, so the signatures in the second depend on how many
// draws the first consumed.
constexpr unsigned Z_DRAWS = 100000;
constexpr int Z_HALF_RANGE = 7;  // integers shown on each side of the centre
constexpr unsigned SIGNATURES = 50;
constexpr int COEF_BIN = 20;      // integers per bin
constexpr int COEF_LIMIT = 1100;  // bins cover [-1100, 1100)

// Plot area of one panel and its data ranges.
struct panel {
    // Position and size of the plot area in SVG units; titles, tick labels and axis labels are
    // placed outside it.
    double left, top, width, height;
    // The vertical range starts at zero, and ymax must be positive because py divides by it.
    double xmin, xmax, ymax;
};

// Linear map from data to page: with left 90, width 830 and a range of -1100 to 1100, x = 0 lands
// at 90 + 415 = 505.
double px(const panel& p, double x) {
    return p.left + (x - p.xmin) / (p.xmax - p.xmin) * p.width;
}
// SVG y coordinates grow downwards, so the value is subtracted from the bottom edge: with top 70
// and height 300, zero lands at 370 and ymax at 70.
double py(const panel& p, double y) {
    return p.top + p.height - y / p.ymax * p.height;
}

// A round step giving about five ticks up to top.
double tick_step(double top) {
    // top must be positive for the logarithm. For top = 0.06, raw is 0.012 and mag 0.01, so the
    // step is 0.02; for top = 0.33, raw is 0.066, above 5 * mag, and the step becomes 0.1.
    const double raw = top / 5.0;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0}) {
        if (raw <= m * mag) return m * mag;
    }
    return 10.0 * mag;
}

// The label and title go into the markup unescaped, so they must not contain characters such as <
// or &.
void axes(FILE* out, const panel& p, double xstep, const char* xlabel, const char* title) {
    std::fprintf(out, "<text x='%.1f' y='%.1f' class='title'>%s</text>\n", p.left, p.top - 30,
                 title);
    std::fprintf(out,
                 "<path d='M%.1f %.1fV%.1fH%.1f' class='axis'/>\n"
                 "<text x='%.1f' y='%.1f' class='label' text-anchor='middle'>%s</text>\n",
                 p.left, p.top, p.top + p.height, p.left + p.width, p.left + p.width / 2,
                 p.top + p.height + 36, xlabel);
    // Starts at the first multiple of xstep inside the range: -1100 with a step of 200 gives
    // -1000, and 38.5 with a step of 1 gives 39.
    for (double x = std::ceil(p.xmin / xstep) * xstep; x <= p.xmax; x += xstep) {
        std::fprintf(out,
                     "<path d='M%.1f %.1fv5' class='axis'/>"
                     "<text x='%.1f' y='%.1f' text-anchor='middle'>%g</text>\n",
                     px(p, x), p.top + p.height, px(p, x), p.top + p.height + 18, x);
    }
    const double ystep = tick_step(p.ymax);
    // The small margin keeps a tick at ymax from being lost to rounding in the repeated additions.
    for (double y = 0; y <= p.ymax * 1.0001; y += ystep) {
        std::fprintf(out,
                     "<path d='M%.1f %.1fh-5' class='axis'/>"
                     "<text x='%.1f' y='%.1f' text-anchor='end'>%g</text>\n",
                     p.left, py(p, y), p.left - 8, py(p, y) + 4, y);
    }
    std::fprintf(out,
                 "<text transform='translate(%.1f %.1f) rotate(-90)' class='label' "
                 "text-anchor='middle'>fraction of values</text>\n",
                 p.left - 58, p.top + p.height / 2);
}

void legend(FILE* out, const panel& p, const char* observed, const char* expected) {
    const double x = p.left + p.width - 250;
    const double y = p.top + 10;
    std::fprintf(out,
                 "<rect x='%.1f' y='%.1f' width='14' height='10' class='bar'/>"
                 "<text x='%.1f' y='%.1f'>%s</text>\n"
                 "<path d='M%.1f %.1fh14' class='expected'/>"
                 "<text x='%.1f' y='%.1f'>%s</text>\n",
                 x, y, x + 20, y + 10, observed, x, y + 25, x + 20, y + 30, expected);
}

// samplerZ(centre) against exp(-(z - centre)^2 / SAMPLERZ_DIVISOR),
// normalised over the integers within reach.
void discrete_panel(FILE* out, const panel& frame, double centre) {
    // For centre 46.4 the axis runs from 39 to 54: seven integers below 46 and, with the extra one
    // in hi, seven above 47.
    const int lo = static_cast<int>(std::floor(centre)) - Z_HALF_RANGE;
    const int hi = static_cast<int>(std::floor(centre)) + Z_HALF_RANGE + 1;
    std::vector<unsigned> count(static_cast<size_t>(hi - lo + 1), 0);
    unsigned outside = 0;
    double sum = 0, sumsq = 0;
    for (unsigned i = 0; i < Z_DRAWS; i++) {
        const int32_t z = samplerZ(scheme_prng, centre);
        sum += z;
        sumsq += static_cast<double>(z) * z;
        // Draws off the axis still count in the sums and in the divisor Z_DRAWS, so the bars are
        // fractions of all draws.
        if (z < lo || z > hi) {
            outside++;
        } else {
            count[static_cast<size_t>(z - lo)]++;
        }
    }
    // The exact distribution, summed far enough out that the tails vanish.
    std::vector<double> exact(count.size(), 0.0);
    double total = 0, emean = 0, esq = 0;
    // The weights beyond the axis enter total and the moments but not exact, so the plotted values
    // are probabilities over the wider range and may add up to slightly less than 1.
    for (int z = lo - 30; z <= hi + 30; z++) {
        const double w = std::exp(-(z - centre) * (z - centre) / SAMPLERZ_DIVISOR);
        total += w;
        emean += w * z;
        esq += w * z * z;
        if (z >= lo && z <= hi) exact[static_cast<size_t>(z - lo)] = w;
    }
    emean /= total;
    // emean is already normalised at this point while esq is not, hence the division here only.
    const double esd = std::sqrt(esq / total - emean * emean);
    const double mean = sum / Z_DRAWS;
    const double sd = std::sqrt(sumsq / Z_DRAWS - mean * mean);

    panel p = frame;
    // Half a unit of margin leaves room for the full width of the first and last bars.
    p.xmin = lo - 0.5;
    p.xmax = hi + 0.5;
    p.ymax = 0;
    for (size_t k = 0; k < count.size(); k++) {
        exact[k] /= total;
        p.ymax = std::fmax(p.ymax, std::fmax(exact[k], count[k] / double(Z_DRAWS)));
    }
    p.ymax *= 1.1;
    char title[200];
    std::snprintf(title, sizeof title, "samplerZ at centre %g: %u draws", centre, Z_DRAWS);
    axes(out, p, 1.0, "z", title);
    std::fprintf(out,
                 "<text x='%.1f' y='%.1f'>sample mean %.4f, sd %.4f; exact mean %.4f, sd %.4f; "
                 "outside the axis: %u</text>\n",
                 p.left, p.top - 12, mean, sd, emean, esd, outside);
    for (size_t k = 0; k < count.size(); k++) {
        const double z = lo + static_cast<double>(k);
        const double f = count[k] / double(Z_DRAWS);
        // An SVG rect is placed by its top left corner, so the bar starts at py(f) and its height
        // is the distance down to the zero line.
        std::fprintf(out, "<rect x='%.2f' y='%.2f' width='%.2f' height='%.2f' class='bar'/>\n",
                     px(p, z - 0.4), py(p, f), px(p, z + 0.4) - px(p, z - 0.4),
                     py(p, 0) - py(p, f));
        // The expected mark spans 0.9 units against the bar's 0.8, so its ends show on both sides.
        std::fprintf(out,
                     "<path d='M%.2f %.2fH%.2f' class='expected'/>"
                     "<circle cx='%.2f' cy='%.2f' r='3' class='dot'/>\n",
                     px(p, z - 0.45), py(p, exact[k]), px(p, z + 0.45), px(p, z), py(p, exact[k]));
    }
    legend(out, p, "samplerZ draws", "exact discrete Gaussian");
}

// s1 and s2 coefficients of signatures made with the sample key, against
// the normal density of width sqrt(SIGMA_SQ) summed over each bin.
void signature_panel(FILE* out, const panel& frame) {
    // Static storage means one record shared by all calls, so this function must not run in two
    // threads at once.
    static secret_key sk;
    precomp(sk);
    signature_record sig;
    // COEF_BIN must divide 2 * COEF_LIMIT for the bins to cover the range exactly; here 2200 / 20
    // = 110.
    constexpr int bins = 2 * COEF_LIMIT / COEF_BIN;
    std::vector<unsigned> count(bins, 0);
    unsigned outside = 0;
    double sum = 0, sumsq = 0;
    unsigned n = 0;
    uint8_t msg[32] = {};
    for (unsigned s = 0; s < SIGNATURES; s++) {
        // The counter fits one byte, so messages are distinct for up to 256 signatures.
        msg[0] = static_cast<uint8_t>(s);
        sign(scheme_prng, msg, sizeof msg, sk, sig);
        for (const poly* half : {&sig.s1, &sig.s2}) {
            for (double v : *half) {
                sum += v;
                sumsq += v * v;
                n++;
                // floor matters below the range: -1105 gives -0.25, which floor sends to bin -1
                // and so outside, while a bare cast would put it in bin 0. A value of -3 gives
                // 54.85 and goes to bin 54.
                const int b = static_cast<int>(std::floor((v + COEF_LIMIT) / COEF_BIN));
                if (b < 0 || b >= bins) {
                    outside++;
                } else {
                    count[static_cast<size_t>(b)]++;
                }
            }
        }
    }
    wipe_obj(sk);
    const double sigma = std::sqrt(SIGMA_SQ);
    const double mean = sum / n;
    const double sd = std::sqrt(sumsq / n - mean * mean);
    std::vector<double> expected(bins, 0.0);
    for (int b = 0; b < bins; b++) {
        // Covers the same integers as the binning above, lower edge included and upper edge
        // excluded: bin 55 sums 0 to 19.
        for (int z = -COEF_LIMIT + b * COEF_BIN; z < -COEF_LIMIT + (b + 1) * COEF_BIN; z++) {
            expected[static_cast<size_t>(b)] +=
                std::exp(-z * double(z) / (2 * SIGMA_SQ)) / (sigma * std::sqrt(2 * M_PI));
        }
    }

    panel p = frame;
    p.xmin = -COEF_LIMIT;
    p.xmax = COEF_LIMIT;
    p.ymax = 0;
    for (int b = 0; b < bins; b++) {
        p.ymax = std::fmax(p.ymax, std::fmax(expected[static_cast<size_t>(b)],
                                             count[static_cast<size_t>(b)] / double(n)));
    }
    p.ymax *= 1.1;
    char title[200];
    std::snprintf(title, sizeof title,
                  "signature coefficients: s1 and s2 of %u signatures with the sample key, "
                  "%u values",
                  SIGNATURES, n);
    // The label spells out the bin width, so it has to be edited whenever COEF_BIN changes.
    axes(out, p, 200.0, "coefficient (bins of 20 integers)", title);
    std::fprintf(out,
                 "<text x='%.1f' y='%.1f'>sample mean %.2f, sd %.2f; target width %.2f; "
                 "outside the axis: %u</text>\n",
                 p.left, p.top - 12, mean, sd, sigma, outside);
    for (int b = 0; b < bins; b++) {
        const double x0 = -COEF_LIMIT + b * COEF_BIN;
        const double f = count[static_cast<size_t>(b)] / double(n);
        std::fprintf(out, "<rect x='%.2f' y='%.2f' width='%.2f' height='%.2f' class='bar'/>\n",
                     px(p, x0), py(p, f), px(p, x0 + COEF_BIN) - px(p, x0), py(p, 0) - py(p, f));
    }
    std::fprintf(out, "<polyline class='expected' points='");
    for (int b = 0; b < bins; b++) {
        // Each point sits at the middle of its bin, so bin 55 is plotted at x = 10.
        const double xc = -COEF_LIMIT + (b + 0.5) * COEF_BIN;
        std::fprintf(out, "%.2f,%.2f ", px(p, xc), py(p, expected[static_cast<size_t>(b)]));
    }
    std::fprintf(out, "'/>\n");
    // Drawn last because later SVG elements paint over earlier ones, which keeps the legend on top
    // of the bars.
    legend(out, p, "signature coefficients", "normal of the target width");
}

}  // namespace

bool write_stats_svg(FILE* out, double centre) {
    scheme_prng_select_zero_state();
    constexpr double W = 960, H = 880;
    std::fprintf(out,
                 "<svg xmlns='http://www.w3.org/2000/svg' width='%g' height='%g' "
                 "viewBox='0 0 %g %g' font-family='sans-serif' font-size='13'>\n"
                 "<style>.axis{stroke:#333;fill:none}.bar{fill:#4e79a7;fill-opacity:0.75}"
                 ".expected{stroke:#e15759;stroke-width:2;fill:none}.dot{fill:#e15759}"
                 ".title{font-size:16px;font-weight:bold}.label{font-size:14px}</style>\n"
                 "<rect width='100%%' height='100%%' fill='white'/>\n",
                 W, H, W, H);
    // The last three numbers are overwritten by each panel's own ranges. The plots span 70 to 370
    // and 510 to 810 vertically, which leaves room between them for the first axis label and the
    // second title.
    discrete_panel(out, panel{90, 70, 830, 300, 0, 1, 1}, centre);
    signature_panel(out, panel{90, 510, 830, 300, 0, 1, 1});
    std::fprintf(out, "</svg>\n");
    // Flushing first makes a failure in the last buffered bytes visible, and ferror reports one
    // from any earlier write. The stream stays open for the caller.
    return std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace ostrel
