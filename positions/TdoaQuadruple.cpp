#include "positions/TdoaQuadruple.h"

#include "core/VRcalc.h"
#include "positions/Matrix.h"

namespace {

// The single element of a' b for two column vectors.
double Dot(const Matrix& a, const Matrix& b) {
    Matrix t(a);
    t.Transpose();
    double v = 0.0;
    (t * b).Get(0, 0, v);
    return v;
}

}  // namespace

int SolveTdoaQuadruple(const double mic[4][3], const double speed[4], const double tau[4], TdoaRoot out[4],
                       int& discarded) {
    discarded = 0;
    // With the unknown travel time r to microphone 0 (the origin), the bat X
    // satisfies |X| = c0 r and |X - P_i| = c_i (r + tau_i), hence
    // P_i.X = (|P_i|^2 - c_i^2 tau_i^2)/2 - c_i^2 tau_i r - (c_i^2 - c0^2) r^2 / 2.
    const double c0 = speed[0];
    Matrix e(3, 3), f(3, 1), g(3, 1), h(3, 1);
    for (int i = 1; i <= 3; ++i) {
        const double px = mic[i][0] - mic[0][0];
        const double py = mic[i][1] - mic[0][1];
        const double pz = mic[i][2] - mic[0][2];
        const double ci = speed[i];
        e.Set(i - 1, 0, px);
        e.Set(i - 1, 1, py);
        e.Set(i - 1, 2, pz);
        f.Set(i - 1, 0, px * px + py * py + pz * pz - ci * ci * tau[i] * tau[i]);
        g.Set(i - 1, 0, ci * ci * tau[i]);
        h.Set(i - 1, 0, (ci * ci - c0 * c0) / 2.0);
    }
    if (!e.Invert()) return 0;
    const Matrix u = e * f;
    const Matrix v = e * g;
    const Matrix w = e * h;
    const double a1 = Dot(u, u), a2 = Dot(u, v), a3 = Dot(v, v);
    const double a4 = Dot(u, w), a5 = Dot(v, w), a6 = Dot(w, w);
    const double q = a3 - a4 - c0 * c0;

    // |X|^2 = c0^2 r^2 with X = u/2 - v r - w r^2.
    VRcalc calc;
    double roots[4] = {0.0, 0.0, 0.0, 0.0};
    int count = 0;
    if (a6 != 0.0) {
        count =
            calc.SolveQuartic(2.0 * a5 / a6, q / a6, -a2 / a6, 0.25 * a1 / a6, roots[0], roots[1], roots[2], roots[3]);
    } else if (a5 != 0.0) {
        count = calc.SolveCubic(q / (2.0 * a5), -a2 / (2.0 * a5), a1 / (8.0 * a5), roots[0], roots[1], roots[2]);
    } else if (q != 0.0) {
        count = calc.SolveQuadratic(-a2 / q, 0.25 * a1 / q, roots[0], roots[1]);
    } else if (a2 != 0.0) {
        roots[0] = a1 / (4.0 * a2);
        count = 1;
    }
    int kept = 0;
    for (int k = 0; k < count; ++k) {
        const double r = roots[k];
        bool causal = r >= 0.0;
        for (int i = 1; i <= 3 && causal; ++i) causal = r + tau[i] >= 0.0;
        if (!causal) {
            ++discarded;
            continue;
        }
        Matrix x = u / 2.0;
        x -= v * r;
        x -= w * (r * r);
        TdoaRoot& root = out[kept++];
        x.Get(0, 0, root.x);
        x.Get(1, 0, root.y);
        x.Get(2, 0, root.z);
        root.x += mic[0][0];
        root.y += mic[0][1];
        root.z += mic[0][2];
        root.travelTime = r;
    }
    return kept;
}
