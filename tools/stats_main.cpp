// ostrel_stats: sampler statistics on the sample key from the all-zero
// generator state; optionally an SVG picture of the samplers' histograms.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/command_line.h"
#include "tools/tools.h"

namespace {

const char* const USAGE =
    "Usage: ostrel_stats [--svg FILE [--centre X]]\n"
    "Prints the means and deviations of the continuous, integer and hybrid\n"
    "samplers beside their expected values (the same on every run).\n"
    "\n"
    "  --svg FILE    also write an SVG picture: samplerZ draws at the centre X\n"
    "                beside the exact discrete Gaussian, and signature\n"
    "                coefficients beside the normal curve of the target width\n"
    "  --centre X    the centre of the samplerZ draws (default 46.4),\n"
    "                at most 1e6 in magnitude\n"
    "  -h, --help    print this help and exit\n";

constexpr const char* COMMAND = "ostrel_stats";

}  // namespace

int main(int argc, char** argv) {
    const char* svg = nullptr;
    double centre = 46.4;
    bool centre_given = false;
    // Arguments are handled from left to right, so a help option ends the program before later
    // arguments are looked at, and a repeated option keeps its last value.
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (ostrel::is_help_option(a)) {
            std::fputs(USAGE, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        const bool takes_value = std::strcmp(a, "--svg") == 0 || std::strcmp(a, "--centre") == 0;
        if (!takes_value) {
            return ostrel::refuse_argument(
                COMMAND, a[0] == '-' ? "unknown option" : "unexpected argument", a, USAGE);
        }
        // The next argument is taken as the value whatever it looks like: "--svg --centre" names a
        // file called --centre.
        if (i + 1 == argc) return ostrel::refuse_argument(COMMAND, "missing value for", a, USAGE);
        const char* value = argv[++i];
        // Only "--svg" and "--centre" get this far, and their third characters, s and c, tell them
        // apart.
        if (a[2] == 's') {
            svg = value;
            continue;
        }
        char* end = nullptr;
        // strtod reports a range error through errno and does not clear it on success, so it is
        // zeroed first. The test below refuses an empty value, trailing text as in "46.4x", nan,
        // inf and 1e7.
        errno = 0;
        centre = std::strtod(value, &end);
        if (end == value || *end != '\0' || errno != 0 || !std::isfinite(centre) ||
            std::fabs(centre) > 1e6) {
            return ostrel::refuse_argument(COMMAND, "not a centre of at most 1e6 in magnitude",
                                           value, USAGE);
        }
        centre_given = true;
    }
    // Checked after the loop so that the two options may come in either order.
    if (centre_given && svg == nullptr) {
        return ostrel::refuse_argument(
            COMMAND, "the centre is for the picture; give --svg FILE with", "--centre", USAGE);
    }

    ostrel::run_tests();
    // The statistics must have reached stdout before the picture file is opened; if they fail, no
    // file is created or truncated.
    if (std::fflush(stdout) != 0) return 1;
    if (svg == nullptr) return 0;
    FILE* out = std::fopen(svg, "w");
    if (out == nullptr) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", COMMAND, svg, std::strerror(errno));
        return 1;
    }
    bool ok = ostrel::write_stats_svg(out, centre);
    // fclose can overwrite errno, so the value left by the drawing is kept first. The file is
    // closed even after a failed write, and a failing close counts as a failure too.
    const int saved = errno;
    if (std::fclose(out) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", COMMAND, svg,
                     std::strerror(saved != 0 ? saved : errno));
        return 1;
    }
    return 0;
}
