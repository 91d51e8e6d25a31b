#!/usr/bin/python3
"""Writes the reference tables of the curve-fit tests from an independent natural cubic spline.

Run once (needs Debian's python3-scipy); the tables are committed under tests/data/curvefit so the
tests need no Python:

    /usr/bin/python3 scripts/make_curvefit_reference.py tests/data/curvefit

natural_spline_reference.txt: random strictly increasing knots, 3 to 40 points. For each case the
knots and values, then query abscissae with the spline's value and first derivative: every knot,
every interval midpoint, a few random points inside, and points on both sides outside, where the
expected values continue the end tangent (linear extrapolation).

spatial_fit_reference.txt: random 2-D and 3-D point lists placed at the uniform parameters
t_i = i / (n - 1); each coordinate is a natural cubic spline over t. For query parameters inside
and outside [0, 1] the table gives the curve point and the unit tangent.

Every number is written with repr(), which reads back to the same double.
"""
import os
import sys

import numpy as np
from scipy.interpolate import CubicSpline

SEED = 20240611
SPLINE_SIZES = [3, 4, 5, 6, 7, 9, 12, 16, 21, 27, 33, 40]
SPATIAL_CASES = [(3, 3), (4, 2), (7, 3), (12, 2), (25, 3), (40, 3)]


def linear_extrapolating(spline, x_first, x_last):
    """Value and slope of the natural spline, continued along its end tangents."""
    def value(x):
        if x < x_first:
            return float(spline(x_first) + spline(x_first, 1) * (x - x_first))
        if x > x_last:
            return float(spline(x_last) + spline(x_last, 1) * (x - x_last))
        return float(spline(x))

    def slope(x):
        return float(spline(min(max(x, x_first), x_last), 1))

    return value, slope


def spline_cases(rng):
    lines = [
        "# Natural cubic spline reference (scipy.interpolate.CubicSpline, bc_type='natural'),",
        "# continued linearly outside the knots. Written by scripts/make_curvefit_reference.py.",
        "# Block: 'spline n q', n lines 'x y', q lines 'x f(x) f'(x)'.",
    ]
    for n in SPLINE_SIZES:
        x = rng.uniform(-5.0, 5.0) + np.concatenate([[0.0], np.cumsum(rng.uniform(0.05, 2.0, n - 1))])
        y = rng.uniform(-3.0, 3.0, n)
        spline = CubicSpline(x, y, bc_type="natural")
        value, slope = linear_extrapolating(spline, x[0], x[-1])
        queries = list(x) + list((x[:-1] + x[1:]) / 2.0) + list(rng.uniform(x[0], x[-1], 3))
        queries += [x[0] - 0.5, x[0] - 3.0, x[-1] + 0.7, x[-1] + 4.0]
        lines.append(f"spline {n} {len(queries)}")
        lines += [f"{float(a)!r} {float(b)!r}" for a, b in zip(x, y)]
        lines += [f"{float(q)!r} {value(q)!r} {slope(q)!r}" for q in queries]
    return lines


def spatial_cases(rng):
    lines = [
        "# Spatial curve reference: each coordinate a natural cubic spline (scipy CubicSpline,",
        "# bc_type='natural') over t_i = i / (n - 1), continued linearly outside [0, 1].",
        "# Written by scripts/make_curvefit_reference.py.",
        "# Block: 'spatial n dim q', n point lines, q lines 't point... unit-tangent...'.",
    ]
    for n, dim in SPATIAL_CASES:
        t = np.array([i / (n - 1) for i in range(n)])
        points = np.cumsum(rng.uniform(-1.0, 1.0, (n, dim)) + 0.5, axis=0)
        fits = [linear_extrapolating(CubicSpline(t, points[:, j], bc_type="natural"), 0.0, 1.0)
                for j in range(dim)]
        queries = list(t) + list((t[:-1] + t[1:]) / 2.0) + list(rng.uniform(0.0, 1.0, 3))
        queries += [-0.25, -0.01, 1.01, 1.3]
        lines.append(f"spatial {n} {dim} {len(queries)}")
        lines += [" ".join(f"{float(c)!r}" for c in p) for p in points]
        for q in queries:
            point = [value(q) for value, _ in fits]
            derivative = np.array([slope(q) for _, slope in fits])
            tangent = derivative / np.sqrt(np.sum(derivative ** 2))
            lines.append(" ".join(f"{float(v)!r}" for v in [q] + point + list(tangent)))
    return lines


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join("tests", "data", "curvefit")
    os.makedirs(out_dir, exist_ok=True)
    rng = np.random.default_rng(SEED)
    for name, lines in (("natural_spline_reference.txt", spline_cases(rng)),
                        ("spatial_fit_reference.txt", spatial_cases(rng))):
        with open(os.path.join(out_dir, name), "w", newline="\n") as out:
            out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
