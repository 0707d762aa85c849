#!/usr/bin/env python3
"""Writes the example genome scan: scan.dat (map and allele frequencies of
30 markers on one chromosome) and scan.pre (48 families ascertained for at
least two affected members), in the LINKAGE style that morvane reads.

Families are simulated: founder haplotypes drawn from the allele
frequencies, meioses with crossovers by the Haldane map function, and a
disease locus at 72.3 cM with penetrances 0.02, 0.50 and 0.90 for 0, 1 and 2
copies of the disease allele (frequency 0.08). Missing data as in a real
scan: many grandparents and some parents untyped, a few children untyped,
and single genotypes missing at random. The script is deterministic: the
same files come out on every run.

Usage: python3 makescan.py   (writes into the current directory)
"""

import math
import random

NMARKERS = 30
NFAMILIES = 48
DISEASEPOS = 72.3
DISEASEFREQ = 0.08
PENETRANCE = (0.02, 0.50, 0.90)

rng = random.Random(20240611)


def makemap():
    positions = [0.0]
    for _ in range(NMARKERS - 1):
        positions.append(round(positions[-1] + rng.uniform(3.0, 8.0), 1))
    names = ["D7S%d" % (400 + 7 * i) for i in range(NMARKERS)]
    freqs = []
    for _ in range(NMARKERS):
        n = rng.randint(4, 8)
        w = [rng.uniform(0.3, 1.0) for _ in range(n)]
        s = sum(w)
        f = [round(x / s, 3) for x in w]
        f[-1] = round(1.0 - sum(f[:-1]), 3)
        freqs.append(f)
    return positions, names, freqs


def draw(freqs):
    u = rng.random()
    acc = 0.0
    for k, f in enumerate(freqs):
        acc += f
        if u < acc:
            return k + 1
    return len(freqs)


def theta(d):
    return 0.5 * (1.0 - math.exp(-2.0 * abs(d) / 100.0))


class Person:
    def __init__(self, pid, sex, father=None, mother=None):
        self.pid, self.sex, self.father, self.mother = pid, sex, father, mother
        self.haps = None  # two haplotypes: (marker alleles, disease allele)
        self.status = 0
        self.typed = True


def founderhaps(freqs):
    return [([draw(f) for f in freqs], 1 if rng.random() < DISEASEFREQ else 0) for _ in range(2)]


def gamete(parent, positions):
    # Walk the loci in map order, switching strands with the Haldane
    # recombination fraction between neighbours.
    loci = sorted([(p, i) for i, p in enumerate(positions)] + [(DISEASEPOS, -1)])
    strand = rng.randrange(2)
    alleles = [0] * len(positions)
    disease = 0
    last = None
    for pos, i in loci:
        if last is not None and rng.random() < theta(pos - last):
            strand = 1 - strand
        last = pos
        if i < 0:
            disease = parent.haps[strand][1]
        else:
            alleles[i] = parent.haps[strand][0][i]
    return (alleles, disease)


def child(pid, sex, father, mother, positions):
    c = Person(pid, sex, father, mother)
    c.haps = [gamete(father, positions), gamete(mother, positions)]
    return c


def affect(p):
    copies = p.haps[0][1] + p.haps[1][1]
    p.status = 2 if rng.random() < PENETRANCE[copies] else 1


def nuclear(positions, freqs):
    fa, mo = Person(1, 1), Person(2, 2)
    for p in (fa, mo):
        p.haps = founderhaps(freqs)
    kids = [child(3 + k, rng.randint(1, 2), fa, mo, positions) for k in range(rng.randint(2, 4))]
    people = [fa, mo] + kids
    for p in people:
        affect(p)
    # Parents are often not available for typing.
    for p in (fa, mo):
        p.typed = rng.random() > 0.3
    return people, kids


def threegeneration(positions, freqs):
    gf, gm = Person(1, 1), Person(2, 2)
    for p in (gf, gm):
        p.haps = founderhaps(freqs)
    people = [gf, gm]
    nextid = 3
    affectable = []
    for _ in range(2):
        sex = rng.randint(1, 2)
        c = child(nextid, sex, gf, gm, positions)
        spouse = Person(nextid + 1, 3 - sex)
        spouse.haps = founderhaps(freqs)
        nextid += 2
        people += [c, spouse]
        affectable.append(c)
        fa, mo = (c, spouse) if sex == 1 else (spouse, c)
        for _ in range(rng.randint(1, 2)):
            g = child(nextid, rng.randint(1, 2), fa, mo, positions)
            nextid += 1
            people.append(g)
            affectable.append(g)
        spouse.typed = rng.random() > 0.5
    for p in people:
        affect(p)
    # Grandparents are mostly dead or not sampled, their status unknown.
    for p in (gf, gm):
        p.typed = rng.random() > 0.8
        if rng.random() < 0.5:
            p.status = 0
    return people, affectable


def makefamily(positions, freqs):
    while True:
        if rng.random() < 0.75:
            people, candidates = nuclear(positions, freqs)
        else:
            people, candidates = threegeneration(positions, freqs)
        if sum(1 for p in candidates if p.status == 2) >= 2:
            break
    for p in people:
        if p.father is not None and rng.random() < 0.05:
            p.typed = False
    return people


def writedat(name, positions, names, freqs):
    """The locus data file: the trait locus, then the markers of makemap()."""
    with open(name, "w") as f:
        f.write("%d 0 0 5\n" % (NMARKERS + 1))
        f.write("0 0.0 0.0 0\n")
        f.write(" ".join(str(i) for i in range(1, NMARKERS + 2)) + "\n")
        f.write("1 2\n")
        f.write("%.3f %.3f\n" % (1 - DISEASEFREQ, DISEASEFREQ))
        f.write("1\n")
        f.write("%.2f %.2f %.2f\n" % PENETRANCE)
        for name, fr in zip(names, freqs):
            f.write("3 %d # %s\n" % (len(fr), name))
            f.write(" ".join("%.3f" % x for x in fr) + "\n")
        f.write("0 0\n")
        gaps = [positions[i + 1] - positions[i] for i in range(NMARKERS - 1)]
        # The trait locus is named first: its distance to the first marker
        # leads the line and is not used.
        f.write("0.0 " + " ".join("%.1f" % g for g in gaps) + "\n")
        f.write("1 0.1 0.45\n")


def main():
    positions, names, freqs = makemap()
    writedat("scan.dat", positions, names, freqs)
    with open("scan.pre", "w") as f:
        for k in range(NFAMILIES):
            famid = "F%02d" % (k + 1)
            for p in makefamily(positions, freqs):
                cols = [famid, str(p.pid), str(p.father.pid) if p.father else "0",
                        str(p.mother.pid) if p.mother else "0", str(p.sex), str(p.status)]
                for m in range(NMARKERS):
                    if p.typed and rng.random() > 0.06:
                        a, b = p.haps[0][0][m], p.haps[1][0][m]
                    else:
                        a, b = 0, 0
                    cols.append("%d %d" % (a, b))
                f.write(" ".join(cols) + "\n")


if __name__ == "__main__":
    main()
