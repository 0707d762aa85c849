#!/usr/bin/env python3
"""Writes the association test data set: assoc.dat (one chromosome of 61
markers) and assoc.pre (150 nuclear families ascertained for an affected
child, one three-generation family of 17 inheritance-vector bits and one
family typed for nothing), in the LINKAGE style that morvane reads.

Sixty markers, 10 cM apart from 0 to 590 cM, have alleles drawn
independently of the trait: under no association their z-scores should be
centred near 0 with variance near 1. The last marker, ASSOC at 1000 cM (in
effect unlinked to the others), is the disease locus itself: carrying its
allele 1 (frequency 0.2) raises the risk of being affected from 0.05 to 0.30
(one copy) or 0.60 (two copies), so allele 1 stands out among the cases.
Founder alleles are drawn from the frequencies written to assoc.dat, so
those are the population frequencies. Missing data: a fifth of the parents
untyped, single genotypes missing at random. Deterministic: the same files
come out on every run.

Usage: python3 makeassoc.py   (writes into the current directory)
"""

import math
import random

rng = random.Random(20261214)
NNULL = 60
NFAMILIES = 150
PENETRANCE = (0.05, 0.30, 0.60)


def makemarkers():
    markers = []
    for i in range(NNULL):
        n = rng.randint(2, 5)
        w = [rng.uniform(0.3, 1.0) for _ in range(n)]
        s = sum(w)
        f = [round(x / s, 3) for x in w]
        f[-1] = round(1.0 - sum(f[:-1]), 3)
        markers.append(("N%02d" % (i + 1), 10.0 * i, f))
    markers.append(("ASSOC", 1000.0, [0.2, 0.5, 0.3]))
    return markers


def draw(freqs):
    return rng.choices(range(1, len(freqs) + 1), weights=freqs)[0]


def gamete(haps, positions):
    strand = rng.randrange(2)
    out = []
    for i, pos in enumerate(positions):
        # Haldane recombination fraction between neighbours.
        if i > 0 and rng.random() < 0.5 * (1.0 - math.exp(-2.0 * (pos - positions[i - 1]) / 100.0)):
            strand = 1 - strand
        out.append(haps[strand][i])
    return out


def family(markers):
    positions = [m[1] for m in markers]
    while True:
        parents = [[[draw(m[2]) for m in markers] for _ in range(2)] for _ in range(2)]
        kids = [[gamete(parents[0], positions), gamete(parents[1], positions)] for _ in range(rng.randint(2, 4))]
        people = parents + kids
        status = []
        for h in people:
            copies = (h[0][-1] == 1) + (h[1][-1] == 1)
            status.append(2 if rng.random() < PENETRANCE[copies] else 1)
        if any(s == 2 for s in status[2:]):
            return people, status


def main():
    markers = makemarkers()
    with open("assoc.dat", "w") as f:
        # Locus 1 is the trait locus; the pedigree file's status column is
        # its phenotype.
        f.write("%d 0 0 5\n" % (len(markers) + 1))
        f.write("0 0.0 0.0 0\n")
        f.write(" ".join(str(i) for i in range(1, len(markers) + 2)) + "\n")
        f.write("1 2\n0.800 0.200\n1\n%.2f %.2f %.2f\n" % PENETRANCE)
        for name, _, fr in markers:
            f.write("3 %d # %s\n" % (len(fr), name))
            f.write(" ".join("%.3f" % x for x in fr) + "\n")
        f.write("0 0\n")
        gaps = [markers[i + 1][1] - markers[i][1] for i in range(len(markers) - 1)]
        # The trait locus is named first: its distance leads and is unused.
        f.write("0.0 " + " ".join("%.1f" % g for g in gaps) + "\n")
        f.write("1 0.1 0.45\n")
    with open("assoc.pre", "w") as f:
        for k in range(NFAMILIES):
            people, status = family(markers)
            typed = [rng.random() > 0.2, rng.random() > 0.2] + [True] * (len(people) - 2)
            for i, h in enumerate(people):
                father, mother = ("0", "0") if i < 2 else ("1", "2")
                sex = 1 if i == 0 else 2 if i == 1 else rng.randint(1, 2)
                cols = ["A%03d" % (k + 1), str(i + 1), father, mother, str(sex), str(status[i])]
                for m in range(len(markers)):
                    if typed[i] and rng.random() > 0.05:
                        cols.append("%d %d" % (h[0][m], h[1][m]))
                    else:
                        cols.append("0 0")
                f.write(" ".join(cols) + "\n")
        # A three-generation family of 17 bits: untyped grandparents (a
        # founder couple), four children with their spouses, two
        # grandchildren each.
        positions = [m[1] for m in markers]
        people = {}
        founders = lambda: [[draw(m[2]) for m in markers] for _ in range(2)]
        lines = []
        people[1], people[2] = founders(), founders()
        lines += [(1, 0, 0, 1), (2, 0, 0, 2)]
        nextid = 3
        for c in range(4):
            child, spouse = nextid, nextid + 1
            nextid += 2
            people[child] = [gamete(people[1], positions), gamete(people[2], positions)]
            people[spouse] = founders()
            sex = 1 + c % 2
            lines += [(child, 1, 2, sex), (spouse, 0, 0, 3 - sex)]
            fa, mo = (child, spouse) if sex == 1 else (spouse, child)
            for _ in range(2):
                people[nextid] = [gamete(people[fa], positions), gamete(people[mo], positions)]
                lines.append((nextid, fa, mo, rng.randint(1, 2)))
                nextid += 1
        for pid, fa, mo, sex in lines:
            h = people[pid]
            copies = (h[0][-1] == 1) + (h[1][-1] == 1)
            st = 2 if rng.random() < PENETRANCE[copies] else 1
            cols = ["B001", str(pid), str(fa), str(mo), str(sex), str(st)]
            for m in range(len(markers)):
                if pid > 2 and rng.random() > 0.05:
                    cols.append("%d %d" % (h[0][m], h[1][m]))
                else:
                    cols.append("0 0")
            f.write(" ".join(cols) + "\n")
        # A family typed for nothing: no informative marker, yet its
        # affection statuses make the association analyses take it.
        for i, (father, mother, sex, st) in enumerate([("0", "0", 1, 1), ("0", "0", 2, 1), ("1", "2", 1, 2)]):
            f.write(" ".join(["Z001", str(i + 1), father, mother, str(sex), str(st)] + ["0 0"] * len(markers)) + "\n")


if __name__ == "__main__":
    main()
