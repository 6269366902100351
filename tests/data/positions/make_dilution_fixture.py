#!/usr/bin/python3
# Writes dilution_fixture.txt: for four microphones and a bat, the arrival
# times in whole microseconds and, from a numerical Jacobian of the position
# solved from those times, how far the position moves when one arrival is
# 10 us late or one speed of sound 0.01 m/s high. Run once by hand (needs
# python3-numpy); the tests read the text file only.
import numpy as np

rng = np.random.default_rng(20261213)


def solve(mics, speeds, arrivals, guess):
    """Newton on |X - M_i| / c_i + t0 = t_i for the position X and emission t0."""
    p = np.append(guess, arrivals[0] - np.linalg.norm(guess - mics[0]) / speeds[0])
    for _ in range(50):
        d = np.linalg.norm(p[:3] - mics, axis=1)
        f = d / speeds + p[3] - arrivals
        j = np.hstack([(p[:3] - mics) / (d * speeds)[:, None], np.ones((4, 1))])
        step = np.linalg.solve(j, f)
        p -= step
        if np.max(np.abs(step)) < 1e-14:
            break
    return p[:3]


def jacobian(fn, values, h):
    cols = []
    for k in range(len(values)):
        up, down = values.copy(), values.copy()
        up[k] += h
        down[k] -= h
        cols.append((fn(up) - fn(down)) / (2 * h))
    return np.array(cols)  # row k: d(position) / d(value k)


out = ["# Reference values from numpy %s, one case per line:" % np.__version__,
       "# 4 x (mic x y z), 4 speeds (m/s), 4 arrivals (us after the first), position x y z (m),",
       "# dilution in cm: time, |dx|, |dy|, |dz|, speed"]


def ambiguous(mics, speeds, arrivals, pos):
    """Another position that fits the four arrivals and lies higher: the
    tracker would choose it, so such a case says nothing about dilution."""
    for _ in range(40):
        guess = rng.uniform([-40, -40, -40], [40, 40, 40])
        try:
            other = solve(mics, speeds, arrivals, guess)
        except np.linalg.LinAlgError:
            continue
        d = np.linalg.norm(other - mics, axis=1) / speeds
        fits = np.max(np.abs((d - d[0]) - arrivals)) < 1e-9
        if fits and np.linalg.norm(other - pos) > 1e-3 and other[2] >= pos[2] and np.max(np.abs(other)) < 300:
            return True
    return False


case = 0
while case < 8:
    mics = np.column_stack([rng.uniform(-4, 4, 4), rng.uniform(-4, 4, 4), rng.uniform(0, 1.0, 4)])
    speeds = np.full(4, 344.0) if case % 2 == 0 else rng.uniform(338.0, 350.0, 4)
    bat = np.array([rng.uniform(-8, 8), rng.uniform(-8, 8), rng.uniform(6, 12)])
    times = np.linalg.norm(bat - mics, axis=1) / speeds
    arrivals = np.round((times - times[0]) * 1e6) / 1e6  # what a TDOA file can hold
    pos = solve(mics, speeds, arrivals, bat)
    if ambiguous(mics, speeds, arrivals, pos):
        continue
    jt = jacobian(lambda a: solve(mics, speeds, a, pos), arrivals, 1e-9)
    jc = jacobian(lambda c: solve(mics, c, arrivals, pos), speeds, 1e-6)
    moves_t = np.abs(jt * 10e-6)  # each row: one arrival 10 us late
    moves_c = np.abs(jc * 0.01)
    dop = [np.max(np.linalg.norm(moves_t, axis=1)), np.max(moves_t[:, 0]), np.max(moves_t[:, 1]),
           np.max(moves_t[:, 2]), np.max(np.linalg.norm(moves_c, axis=1))]
    # Where 10 us move the bat by more than 15 cm the displacement is no
    # longer linear in the disturbance, and a Jacobian does not predict it.
    if dop[0] * 100 > 15:
        continue
    case += 1
    values = list(mics.ravel()) + list(speeds) + list(np.round(arrivals * 1e6)) + list(pos) + [v * 100 for v in dop]
    out.append(" ".join("%.12g" % v for v in values))

with open(__file__.replace("make_dilution_fixture.py", "dilution_fixture.txt"), "w") as f:
    f.write("\n".join(out) + "\n")
