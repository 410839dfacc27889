#!/usr/bin/env python3
"""Prints the polynomial coefficients of poly/fmath_simd.h (needs mpmath).

Each polynomial is mpmath's Chebyshev fit of the function below on the
interval its reduction leaves (with a 0.1 % margin), rounded to the nearest
doubles; the printed hexadecimal values are the header's tables.
  LOG_P: (ln((1 + s) / (1 - s)) - 2 s) / s^3 in z = s^2, |s| <= (sqrt 2 - 1) / (sqrt 2 + 1)
  SIN_P: (sin r - r) / r^3 in z = r^2, |r| <= pi / 4
  COS_P: (cos r - 1 + z / 2) / z^2 in z = r^2, |r| <= pi / 4
  EXP_Q: (r (e^r + 1) / (e^r - 1) - 2) / z in z = r^2, |r| <= ln(2) / 2
"""
import mpmath as mp

mp.mp.dps = 80


def g_log(z):
    s = mp.sqrt(z)
    return (mp.log((1 + s) / (1 - s)) - 2 * s) / s**3


def g_sin(z):
    r = mp.sqrt(z)
    return (mp.sin(r) - r) / r**3


def g_cos(z):
    r = mp.sqrt(z)
    return (mp.cos(r) - 1 + z / 2) / z**2


def g_exp(z):
    r = mp.sqrt(z)
    return (r * (mp.exp(r) + 1) / (mp.exp(r) - 1) - 2) / z


S_MAX = (mp.sqrt(2) - 1) / (mp.sqrt(2) + 1)
TABLES = [
    ("LOG_P", g_log, (S_MAX * 1.001) ** 2, 8),
    ("SIN_P", g_sin, (mp.pi / 4 * 1.001) ** 2, 7),
    ("COS_P", g_cos, (mp.pi / 4 * 1.001) ** 2, 7),
    ("EXP_Q", g_exp, (mp.log(2) / 2 * 1.001) ** 2, 6),
]

for name, f, z_max, count in TABLES:
    coeffs, err = mp.chebyfit(f, [0, z_max], count, error=True)
    values = ", ".join(float(c).hex() for c in reversed(coeffs))
    print(f"{name} (fit error {mp.nstr(err, 3)}): {values}")
