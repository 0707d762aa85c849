#!/usr/bin/env python3
"""Writes an affected-sib-pair scan of N families: asp.dat (10 markers on
one chromosome) and asp.pre (N families of two parents and two affected
children). Parents are untyped now and then, single genotypes go missing
at random. Deterministic: the same N gives the same files, and the first
families of a larger N are those of a smaller one.

Usage: python3 makeasp.py N   (writes into the current directory)
"""

import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "scan"))
import makescan as ms  # noqa: E402

ms.NMARKERS = 10
ms.rng = random.Random(20260126)
rng = ms.rng


def sibpair(positions, freqs):
    fa, mo = ms.Person(1, 1), ms.Person(2, 2)
    for p in (fa, mo):
        p.haps = ms.founderhaps(freqs)
        p.status = 0 if rng.random() < 0.5 else 1
        p.typed = rng.random() > 0.4
    kids = [ms.child(3 + k, rng.randint(1, 2), fa, mo, positions) for k in range(2)]
    for c in kids:
        c.status = 2
        c.typed = rng.random() > 0.03
    return [fa, mo] + kids


def main():
    n = int(sys.argv[1])
    positions, names, freqs = ms.makemap()
    ms.writedat("asp.dat", positions, names, freqs)
    with open("asp.pre", "w") as f:
        for k in range(n):
            for p in sibpair(positions, freqs):
                cols = ["A%05d" % (k + 1), str(p.pid), str(p.father.pid) if p.father else "0",
                        str(p.mother.pid) if p.mother else "0", str(p.sex), str(p.status)]
                for m in range(ms.NMARKERS):
                    if p.typed and rng.random() > 0.06:
                        cols.append("%d %d" % (p.haps[0][0][m], p.haps[1][0][m]))
                    else:
                        cols.append("0 0")
                f.write(" ".join(cols) + "\n")


if __name__ == "__main__":
    main()
