#!/usr/bin/env python3
# Writes matrix_fixture.txt: reference values computed with numpy for the
# Matrix and plane-fit tests. Run once by hand (needs python3-numpy); the
# tests read the text file only.
import numpy as np

rng = np.random.default_rng(20240611)
out = []


def rows(m):
    for r in np.atleast_2d(m):
        out.append(" ".join("%.17g" % v for v in r))


out.append("# Reference values from numpy %s (LAPACK); one block per case." % np.__version__)
out.append("# square n: A, det(A), inv(A), B, A @ B")
for n in (1, 2, 2, 3, 3, 3, 4, 4, 5):
    a = rng.uniform(-5.0, 5.0, (n, n)) + np.eye(n) * 6.0  # diagonally dominant
    b = rng.uniform(-5.0, 5.0, (n, n))
    out.append("square %d" % n)
    rows(a)
    out.append("%.17g" % np.linalg.det(a))
    rows(np.linalg.inv(a))
    rows(b)
    rows(a @ b)

out.append("# product r k c: A (r x k), B (k x c), A @ B")
for r, k, c in ((1, 3, 1), (2, 3, 4), (4, 2, 3), (3, 1, 5)):
    a = rng.uniform(-10.0, 10.0, (r, k))
    b = rng.uniform(-10.0, 10.0, (k, c))
    out.append("product %d %d %d" % (r, k, c))
    rows(a)
    rows(b)
    rows(a @ b)

out.append("# plane count: x y z per point, then A B C of the least-squares z = A x + B y + C")
for count in (3, 4, 5, 8):
    p = rng.uniform(-20.0, 20.0, (count, 2))
    z = 0.3 * p[:, 0] - 0.2 * p[:, 1] + 1.5 + rng.normal(0.0, 0.4, count)
    design = np.column_stack([p[:, 0], p[:, 1], np.ones(count)])
    coef, *_ = np.linalg.lstsq(design, z, rcond=None)
    out.append("plane %d" % count)
    rows(np.column_stack([p, z]))
    rows(coef)

with open("matrix_fixture.txt", "w") as f:
    f.write("\n".join(out) + "\n")
