// Three-band equaliser coefficients: low shelf at 120 Hz, peak at 1 kHz
// (Q 0.8), high shelf at min(0.45 rate, 8 kHz). The filtering itself runs in
// the fused front pass; a band at exactly 0 dB is left out of it and passes
// the signal bit for bit.
#include "engine/kr_chain.h"

#include <cmath>

using kr::relaxed;

namespace kr {

namespace {

enum Band { Low, Mid, High };

void shelf(double* coef, double db, double w, bool high) {
    const double A = std::pow(10.0, db * 0.025);
    const double sn = std::sin(w), cs = std::cos(w);
    const double beta = std::sqrt(A) * sn * 1.4142135623730951;
    const double sign = high ? -1.0 : 1.0; // the high shelf mirrors the cosine terms
    const double b0 = A * ((A + 1) - sign * (A - 1) * cs + beta);
    const double b1 = sign * 2 * A * ((A - 1) - sign * (A + 1) * cs);
    const double b2 = A * ((A + 1) - sign * (A - 1) * cs - beta);
    const double a0 = (A + 1) + sign * (A - 1) * cs + beta;
    const double a1 = -sign * 2 * ((A - 1) + sign * (A + 1) * cs);
    const double a2 = (A + 1) + sign * (A - 1) * cs - beta;
    coef[0] = b0 / a0, coef[1] = b1 / a0, coef[2] = b2 / a0, coef[3] = a1 / a0, coef[4] = a2 / a0;
}

void peak(double* coef, double db, double w) {
    const double A = std::pow(10.0, db * 0.025);
    const double sn = std::sin(w), cs = std::cos(w);
    const double alpha = sn * 0.625;
    const double a0 = 1 + alpha / A;
    coef[0] = (1 + alpha * A) / a0;
    coef[1] = (-2 * cs) / a0;
    coef[2] = (1 - alpha * A) / a0;
    coef[3] = (-2 * cs) / a0;
    coef[4] = (1 - alpha / A) / a0;
}

void refresh(Strip& s, const ChunkConstants& c, const float gains[3]) {
    float* applied[3] = {&s.eq_applied_low_db, &s.eq_applied_mid_db, &s.eq_applied_high_db};
    if (gains[Low] == *applied[Low] && gains[Mid] == *applied[Mid] &&
        gains[High] == *applied[High] && c.rate == s.eq_applied_rate)
        return;
    shelf(s.eq_coef[Low], gains[Low], c.lowAngle, false);
    peak(s.eq_coef[Mid], gains[Mid], c.midAngle);
    shelf(s.eq_coef[High], gains[High], c.highAngle, true);
    for (int b = 0; b < 3; ++b) {
        if (*applied[b] == 0.0f && gains[b] != 0.0f)
            for (auto& channel : s.eq_state[b]) channel[0] = channel[1] = 0.0;
        *applied[b] = gains[b];
    }
    s.eq_applied_rate = c.rate;
}

} // namespace

int prepareEqualiser(Strip& s, const ChunkConstants& c, int active[3]) {
    const float gains[3] = {s.eq_low_db.load(relaxed), s.eq_mid_db.load(relaxed),
                            s.eq_high_db.load(relaxed)};
    refresh(s, c, gains);
    int count = 0;
    for (int b = 0; b < 3; ++b)
        if (gains[b] != 0.0f) active[count++] = b;
    return count;
}

// A non-finite memory (a NaN or infinity that came in) would keep the band
// silent or full-scale for good; it is cleared with the denormals.
void flushEqualiser(Strip& s, int count, const int active[3]) {
    for (int k = 0; k < count; ++k)
        for (auto& channel : s.eq_state[active[k]])
            for (double& m : channel)
                if (!std::isfinite(m) || std::fabs(m) < 1e-25) m = 0.0;
}

} // namespace kr
