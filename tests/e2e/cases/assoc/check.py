#!/usr/bin/env python3
"""Recomputes the uncorrected statistic z_raw, the four allele counts and
Fisher's z_F of expected/files/assoc.dat.spt from input/assoc.pre and
input/assoc.dat alone, and compares them with the table to the printed
decimals. Weights: affected 1, unaffected -1, persons typed at the marker.

Usage: python3 check.py
"""

import math
import os

here = os.path.dirname(os.path.abspath(__file__))


def readdat():
    words = open(os.path.join(here, "input", "assoc.dat")).read().split("\n")
    freqs, names = [], []
    for i, line in enumerate(words):
        if line.startswith("3 ") and "#" in line:
            names.append(line.split("#")[1].strip())
            freqs.append([float(x) for x in words[i + 1].split()])
    return names, freqs


def logtail(a, b, c, d, upper):
    """ln P(top-left count >= a) (upper) or < a (lower); None for no table."""
    def lc(n, k):
        return math.lgamma(n + 1) - math.lgamma(k + 1) - math.lgamma(n - k + 1)
    r1, r2, c1 = a + b, c + d, a + c
    xs = range(a, min(r1, c1) + 1) if upper else range(max(0, c1 - r2), a)
    terms = [lc(r1, x) + lc(r2, c1 - x) - lc(r1 + r2, c1) for x in xs]
    if not terms:
        return None
    m = max(terms)
    return m + math.log(sum(math.exp(t - m) for t in terms))


def quantile(lp):
    """The z with ln P(Z > z) = lp, by bisection."""
    lo, hi = -40.0, 38.0
    for _ in range(200):
        mid = (lo + hi) / 2
        if math.log(0.5 * math.erfc(mid / math.sqrt(2))) > lp:
            lo = mid
        else:
            hi = mid
    return (lo + hi) / 2


def zfisher(a, b, c, d):
    low = logtail(a, b, c, d, False)
    if low is None:
        return None  # p = 1
    up = logtail(a, b, c, d, True)
    return -quantile(low) if up > math.log(0.5) else quantile(up)


def main():
    names, freqs = readdat()
    families = {}
    for line in open(os.path.join(here, "input", "assoc.pre")):
        w = line.split()
        if w:
            families.setdefault(w[0], []).append((int(w[5]), [int(x) for x in w[6:]]))
    rows = {}
    for m, (name, fr) in enumerate(zip(names, freqs)):
        for k, q in enumerate(fr):
            num = var = 0.0
            counts = [0, 0, 0, 0]
            for people in families.values():
                T = E = s2 = 0.0
                for status, g in people:
                    a1, a2 = g[2 * m], g[2 * m + 1]
                    if a1 == 0 or a2 == 0 or status == 0:
                        continue
                    wt = 1.0 if status == 2 else -1.0
                    c = (a1 == k + 1) + (a2 == k + 1)
                    T += wt * c
                    E += 2 * wt * q
                    s2 += wt * wt
                    if wt > 0:
                        counts[0] += c
                        counts[1] += 2 - c
                    else:
                        counts[2] += c
                        counts[3] += 2 - c
                V = 2 * q * (1 - q) * s2
                if V > 0 and V >= abs(E * 1e-10):
                    num += T - E
                    var += V
            rows[(name, k + 1)] = (num / math.sqrt(var) if var > 0 else None, zfisher(*counts), counts)
    bad = 0
    table = open(os.path.join(here, "expected", "files", "assoc.dat.spt")).read().splitlines()[1:]
    for line in table:
        w = line.split()
        z, zf, counts = rows[(w[-1], int(w[1]))]
        ok = abs(float(w[2]) - z) <= 0.00006 and [int(x) for x in w[8:12]] == counts
        ok = ok and ((zf is None and w[3] == "NA") or (zf is not None and abs(float(w[3]) - zf) <= 0.00006))
        if not ok:
            bad += 1
            print("differs:", line, z, zf, counts)
    print("%d rows checked, %d differ" % (len(table), bad))


if __name__ == "__main__":
    main()
