#!/usr/bin/env python3
"""Writes the quantitative-trait example: qtl.dat (map and allele
frequencies of 20 markers on one chromosome), qtl.pre (100 families: 80
nuclear families of two to five children, 20 three-generation families) and
two trait value files.

Trait values have mean 0 and variance 1, the scale the variance-component
analyses assume:
- linked.txt: a diallelic trait locus at 42.0 cM (allele frequency 0.5,
  additive, variance 0.50), a polygenic component of 0.10 (founders drawn,
  children the mid-parent value plus half the variance again) and a
  residual of 0.40;
- unlinked.txt: no trait locus, polygenic 0.40, residual 0.60.
A few trait values and genotypes are missing, parents more often. Person
identifiers are unique over the whole file (family number times 100 plus
the member), as the name-keyed trait files need. The script is
deterministic: the same files come out on every run.

Usage: python3 makeqtl.py   (writes into the current directory)
"""

import math
import random

NMARKERS = 20
SPACING = 5.0
NNUCLEAR = 80
NTHREEGEN = 20
QTLPOS = 42.0
ADDITIVE = 0.50
POLYGENIC = 0.10
NULLPOLYGENIC = 0.40

rng = random.Random(16)
EFFECT = math.sqrt(2 * ADDITIVE)  # allele frequency 1/2: variance effect^2 / 2


def theta(d):
    return 0.5 * (1.0 - math.exp(-2.0 * abs(d) / 100.0))


class Person:
    def __init__(self, pid, sex, father=None, mother=None):
        self.pid, self.sex, self.father, self.mother = pid, sex, father, mother
        self.haps = None  # two haplotypes: (marker alleles, trait-locus allele)
        self.poly = self.nullpoly = 0.0
        self.typed = True


def founder(pid, sex, freqs):
    p = Person(pid, sex)
    p.haps = [([rng.randint(1, len(f)) for f in freqs], rng.randrange(2)) for _ in range(2)]
    p.poly = rng.gauss(0, math.sqrt(POLYGENIC))
    p.nullpoly = rng.gauss(0, math.sqrt(NULLPOLYGENIC))
    return p


def gamete(parent, positions):
    loci = sorted([(p, i) for i, p in enumerate(positions)] + [(QTLPOS, -1)])
    strand = rng.randrange(2)
    alleles = [0] * len(positions)
    qtl = 0
    last = None
    for pos, i in loci:
        if last is not None and rng.random() < theta(pos - last):
            strand = 1 - strand
        last = pos
        if i < 0:
            qtl = parent.haps[strand][1]
        else:
            alleles[i] = parent.haps[strand][0][i]
    return (alleles, qtl)


def child(pid, sex, father, mother, positions):
    c = Person(pid, sex, father, mother)
    c.haps = [gamete(father, positions), gamete(mother, positions)]
    c.poly = (father.poly + mother.poly) / 2 + rng.gauss(0, math.sqrt(POLYGENIC / 2))
    c.nullpoly = (father.nullpoly + mother.nullpoly) / 2 + rng.gauss(0, math.sqrt(NULLPOLYGENIC / 2))
    return c


def nuclear(base, positions, freqs):
    fa, mo = founder(base + 1, 1, freqs), founder(base + 2, 2, freqs)
    kids = [child(base + 3 + k, rng.randint(1, 2), fa, mo, positions) for k in range(rng.randint(2, 5))]
    for p in (fa, mo):
        p.typed = rng.random() > 0.2
    return [fa, mo] + kids


def threegeneration(base, positions, freqs):
    gf, gm = founder(base + 1, 1, freqs), founder(base + 2, 2, freqs)
    people = [gf, gm]
    nextid = base + 3
    for _ in range(2):
        sex = rng.randint(1, 2)
        c = child(nextid, sex, gf, gm, positions)
        spouse = founder(nextid + 1, 3 - sex, freqs)
        nextid += 2
        people += [c, spouse]
        fa, mo = (c, spouse) if sex == 1 else (spouse, c)
        for _ in range(rng.randint(2, 3)):
            people.append(child(nextid, rng.randint(1, 2), fa, mo, positions))
            nextid += 1
    for p in (gf, gm):
        p.typed = rng.random() > 0.6
    return people


def main():
    positions = [SPACING * i for i in range(NMARKERS)]
    freqs = []
    for _ in range(NMARKERS):
        n = rng.randint(4, 7)
        freqs.append([round(1.0 / n, 4)] * (n - 1) + [round(1.0 - (n - 1) * round(1.0 / n, 4), 4)])
    with open("qtl.dat", "w") as f:
        # An affection locus leads, as the pedigree file's status column
        # (0 for everybody: not used) needs it.
        f.write("%d 0 0 5\n" % (NMARKERS + 1))
        f.write("0 0.0 0.0 0\n")
        f.write(" ".join(str(i) for i in range(1, NMARKERS + 2)) + "\n")
        f.write("1 2\n0.990 0.010\n1\n0.00 0.00 1.00\n")
        for k, fr in enumerate(freqs):
            f.write("3 %d # M%02d\n" % (len(fr), k + 1))
            f.write(" ".join("%.4f" % x for x in fr) + "\n")
        f.write("0 0\n")
        # The distance from the affection locus to the first marker leads
        # the line and is not used.
        f.write("0.0 " + " ".join("%.1f" % SPACING for _ in range(NMARKERS - 1)) + "\n")
        f.write("1 0.1 0.45\n")
    pre, linked, unlinked = [], [], []
    for k in range(NNUCLEAR + NTHREEGEN):
        base = 100 * (k + 1)
        people = nuclear(base, positions, freqs) if k < NNUCLEAR else threegeneration(base, positions, freqs)
        for p in people:
            cols = ["%d" % (k + 1), str(p.pid), str(p.father.pid) if p.father else "0",
                    str(p.mother.pid) if p.mother else "0", str(p.sex), "0"]
            for m in range(NMARKERS):
                if p.typed and rng.random() > 0.04:
                    cols.append("%d %d" % (p.haps[0][0][m], p.haps[1][0][m]))
                else:
                    cols.append("0 0")
            pre.append(" ".join(cols))
            # Founders of three-generation families are often not measured.
            if rng.random() < (0.5 if p.father is None and k >= NNUCLEAR else 0.05):
                continue
            copies = p.haps[0][1] + p.haps[1][1]
            residual = rng.gauss(0, math.sqrt(1 - ADDITIVE - POLYGENIC))
            linked.append("%d %.4f" % (p.pid, EFFECT * (copies - 1) + p.poly + residual))
            unlinked.append("%d %.4f" % (p.pid, p.nullpoly + rng.gauss(0, math.sqrt(1 - NULLPOLYGENIC))))
    for name, lines in (("qtl.pre", pre), ("linked.txt", linked), ("unlinked.txt", unlinked)):
        with open(name, "w") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
