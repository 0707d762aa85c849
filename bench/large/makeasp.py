#!/usr/bin/env python3
"""Writes an affected-sib-pair scan of N families: asp.dat (10 markers on
one chromosome) and asp.pre (N families of two parents and two affected
children) and asp.trait (a trait value of every person, mean 0 and
variance 1, for the quantitative-trait runs; persons are named family
number times 10 plus member, unique over the file as trait files need).
Parents are untyped now and then, single genotypes go missing at random.
Deterministic: the same N gives the same files, and the first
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
    # Drawn apart, so that the genotypes stay those drawn without them.
    traitrng = random.Random(20260127)
    with open("asp.pre", "w") as f, open("asp.trait", "w") as t:
        for k in range(n):
            def name(p):
                return str(10 * (k + 1) + p.pid) if p else "0"
            for p in sibpair(positions, freqs):
                cols = ["A%05d" % (k + 1), name(p), name(p.father), name(p.mother), str(p.sex), str(p.status)]
                t.write("%s %.4f\n" % (name(p), traitrng.gauss(0, 1)))
                for m in range(ms.NMARKERS):
                    if p.typed and rng.random() > 0.06:
                        cols.append("%d %d" % (p.haps[0][0][m], p.haps[1][0][m]))
                    else:
                        cols.append("0 0")
                f.write(" ".join(cols) + "\n")


if __name__ == "__main__":
    main()
