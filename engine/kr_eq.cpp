// Three-band equaliser: low shelf at 120 Hz, peak at 1 kHz (Q 0.8), high
// shelf at min(0.45 rate, 8 kHz). Double-precision transposed direct form II;
// a band at exactly 0 dB is skipped and passes the signal bit for bit.
#include "engine/kr_chain.h"

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Left and right run side by side in the two lanes of one register; each
// band's output is rounded to float before the next band, as a float signal
// path between stages would.
template <int Bands> void filter(Strip& s, const int* active, float* l, float* r, uint32_t n) {
    __m128d b0[Bands], b1[Bands], b2[Bands], a1[Bands], a2[Bands], s1[Bands], s2[Bands];
    for (int k = 0; k < Bands; ++k) {
        const double* q = s.eq_coef[active[k]];
        b0[k] = _mm_set1_pd(q[0]), b1[k] = _mm_set1_pd(q[1]), b2[k] = _mm_set1_pd(q[2]);
        a1[k] = _mm_set1_pd(q[3]), a2[k] = _mm_set1_pd(q[4]);
        const auto& st = s.eq_state[active[k]];
        s1[k] = _mm_set_pd(st[1][0], st[0][0]);
        s2[k] = _mm_set_pd(st[1][1], st[0][1]);
    }
    for (uint32_t i = 0; i < n; ++i) {
        __m128d x = _mm_set_pd(double(r[i]), double(l[i]));
        __m128 y32 = _mm_setzero_ps();
        for (int k = 0; k < Bands; ++k) {
            const __m128d y = _mm_add_pd(_mm_mul_pd(b0[k], x), s1[k]);
            s1[k] = _mm_sub_pd(_mm_add_pd(s2[k], _mm_mul_pd(b1[k], x)), _mm_mul_pd(a1[k], y));
            s2[k] = _mm_sub_pd(_mm_mul_pd(b2[k], x), _mm_mul_pd(a2[k], y));
            y32 = _mm_cvtpd_ps(y);
            x = _mm_cvtps_pd(y32);
        }
        l[i] = _mm_cvtss_f32(y32);
        r[i] = _mm_cvtss_f32(_mm_shuffle_ps(y32, y32, 1));
    }
    for (int k = 0; k < Bands; ++k) {
        auto& st = s.eq_state[active[k]];
        _mm_storel_pd(&st[0][0], s1[k]);
        _mm_storeh_pd(&st[1][0], s1[k]);
        _mm_storel_pd(&st[0][1], s2[k]);
        _mm_storeh_pd(&st[1][1], s2[k]);
    }
}
#else
template <int Bands> void filter(Strip& s, const int* active, float* l, float* r, uint32_t n) {
    for (int k = 0; k < Bands; ++k) {
        const double* q = s.eq_coef[active[k]];
        for (int ch = 0; ch < 2; ++ch) {
            float* x = ch == 0 ? l : r;
            double s1 = s.eq_state[active[k]][ch][0], s2 = s.eq_state[active[k]][ch][1];
            for (uint32_t i = 0; i < n; ++i) {
                const double in = x[i];
                const double y = q[0] * in + s1;
                s1 = s2 + q[1] * in - q[3] * y;
                s2 = q[2] * in - q[4] * y;
                x[i] = static_cast<float>(y);
            }
            s.eq_state[active[k]][ch][0] = s1;
            s.eq_state[active[k]][ch][1] = s2;
        }
    }
}
#endif

} // namespace

void equalise(Strip& s, const ChunkConstants& c, float* l, float* r, uint32_t n) {
    const float gains[3] = {s.eq_low_db.load(relaxed), s.eq_mid_db.load(relaxed),
                            s.eq_high_db.load(relaxed)};
    refresh(s, c, gains);
    int active[3];
    int count = 0;
    for (int b = 0; b < 3; ++b)
        if (gains[b] != 0.0f) active[count++] = b;
    switch (count) {
    case 0:
        return;
    case 1:
        filter<1>(s, active, l, r, n);
        break;
    case 2:
        filter<2>(s, active, l, r, n);
        break;
    default:
        filter<3>(s, active, l, r, n);
        break;
    }
    for (int k = 0; k < count; ++k)
        for (auto& channel : s.eq_state[active[k]])
            for (double& m : channel)
                if (std::fabs(m) < 1e-25) m = 0.0;
}

} // namespace kr
