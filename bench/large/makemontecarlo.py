#!/usr/bin/env python3
"""Writes the Monte Carlo benchmark: mc.dat (50 markers), mc.pre (one
three-generation pedigree of 20 bits, founders and marriers often untyped,
single genotypes missing at random) and mc.opt (1000 paths). Deterministic.

Usage: python3 makemontecarlo.py   (writes into the current directory)
Then:  /usr/bin/time -v morvane mc.opt
"""

import os
import random
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import makelarge as ml  # noqa: E402

ml.ms.NMARKERS = 50
ml.ms.rng = ml.rng = random.Random(20261215)


def main():
    positions, names, freqs = ml.ms.makemap()
    family = ml.pedigree(positions, freqs, 3, 20, 20)
    ml.write("mc.pre", [family], ml.ms.NMARKERS)
    with open("mc.dat", "w") as f:
        f.write("%d 0 0 5\n0 0.0 0.0 0\n" % (ml.ms.NMARKERS + 1))
        f.write(" ".join(str(i) for i in range(1, ml.ms.NMARKERS + 2)) + "\n")
        f.write("1 2\n0.920 0.080\n1\n0.02 0.50 0.90\n")
        for name, fr in zip(names, freqs):
            f.write("3 %d # %s\n" % (len(fr), name))
            f.write(" ".join("%.3f" % x for x in fr) + "\n")
        f.write("0 0\n")
        gaps = [positions[i + 1] - positions[i] for i in range(ml.ms.NMARKERS - 1)]
        f.write("0.0 " + " ".join("%.1f" % g for g in gaps) + "\n1 0.1 0.45\n")
    with open("mc.opt", "w") as f:
        f.write("PREFILE mc.pre\nDATFILE mc.dat\nUNIT centimorgans\nSEED 7\nMONTECARLO 1000\n")


if __name__ == "__main__":
    main()
