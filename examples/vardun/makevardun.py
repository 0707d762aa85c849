#!/usr/bin/env python3
"""Writes the example Vardun-format study: 30 families typed for markers on
chromosomes 1, 2 and X, as the six files morvane reads beside one pedigree
file:

  ped.txt    family, person, father, mother, sex (1 male, 2 female)
  aff.txt    person and affection status (1 unaffected, 2 affected)
  geno.txt   person, marker and two repeat numbers; -999999 is missing
  chrom.txt  chromosome, length in cM, A (autosome) or S (sex chromosome)
  map.txt    chromosome, marker, position in cM (% starts a comment token)
  freq.txt   marker, repeat and control frequency

Families are simulated: founder haplotypes drawn from the allele
frequencies, meioses with crossovers by the Haldane map function (on X a
father passes his one X to his daughters, and males are written as
homozygous), and a disease locus on chromosome 1 at 45 cM with penetrances
0.02, 0.80 and 0.95 for 0, 1 and 2 copies of the disease allele (frequency
0.05). Families have at least two affected children.

Like a real study the files are not tidy: many grandparents and some
parents are untyped, single genotypes are missing (left out, or written
with the missing code), a few have only their first repeat, two markers
typed in the lab have no map position (unplaced) and one map marker was
never typed. Chromosomes 1 and X have control frequencies; chromosome 2 has
none, so its frequencies come from the data.

The script is deterministic. Usage: python3 makevardun.py (writes into the
current directory)
"""

import math
import random

rng = random.Random(20261214)

NFAMILIES = 30
DISEASE = ("1", 45.0)
DISEASEFREQ = 0.05
PENETRANCE = (0.02, 0.80, 0.95)
MISSING = -999999

# name, length, type, number of markers, first marker number
CHROMOSOMES = [("1", 120.0, "A", 12, 100), ("2", 100.0, "A", 10, 200), ("X", 90.0, "S", 8, 300)]


def makemarkers():
    markers = {}
    for chrom, length, _, n, first in CHROMOSOMES:
        pos = rng.uniform(2.0, 8.0)
        ms = []
        for i in range(n):
            k = rng.randint(4, 7)
            w = [rng.uniform(0.3, 1.0) for _ in range(k)]
            s = sum(w)
            f = [round(x / s, 3) for x in w]
            f[-1] = round(1.0 - sum(f[:-1]), 3)
            name = ("DXS%d" if chrom == "X" else "D" + chrom + "S%d") % (first + 3 * i)
            ms.append((name, round(pos, 1), f))
            pos += rng.uniform(6.0, 11.0)
            if pos > length - 2:
                break
        markers[chrom] = ms
    # Typed in the lab, never placed on the map.
    markers["unplaced"] = [("D0S901", None, [0.5, 0.3, 0.2]), ("D0S902", None, [0.25, 0.25, 0.5])]
    return markers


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
        self.haps = {}  # chromosome -> two haplotypes (alleles, disease allele)
        self.status = 0
        self.typed = True


def founder(pid, sex, markers):
    p = Person(pid, sex)
    for chrom, ms in markers.items():
        p.haps[chrom] = [([draw(f) for _, _, f in ms], 1 if rng.random() < DISEASEFREQ else 0)
                         for _ in range(2)]
    return p


def gamete(parent, chrom, ms):
    if chrom == "unplaced":
        return ([parent.haps[chrom][rng.randrange(2)][0][i] for i in range(len(ms))], 0)
    positions = [pos for _, pos, _ in ms]
    dpos = DISEASE[1] if chrom == DISEASE[0] else None
    loci = sorted([(p, i) for i, p in enumerate(positions)] + ([(dpos, -1)] if dpos is not None else []))
    strand = rng.randrange(2)
    alleles = [0] * len(positions)
    disease = 0
    last = None
    for pos, i in loci:
        if last is not None and rng.random() < theta(pos - last):
            strand = 1 - strand
        last = pos
        if i < 0:
            disease = parent.haps[chrom][strand][1]
        else:
            alleles[i] = parent.haps[chrom][strand][0][i]
    return (alleles, disease)


def child(pid, sex, father, mother, markers):
    c = Person(pid, sex, father, mother)
    for chrom, ms in markers.items():
        fromfather = gamete(father, chrom, ms)
        frommother = gamete(mother, chrom, ms)
        if chrom == "X":
            # A son has his mother's X only; a daughter her father's one X.
            fromfather = father.haps["X"][1] if sex == 2 else frommother
        c.haps[chrom] = [fromfather, frommother]
    return c


def affect(p):
    h = p.haps[DISEASE[0]]
    copies = h[0][1] + h[1][1]
    p.status = 2 if rng.random() < PENETRANCE[copies] else 1


def family(markers):
    nextid = [1]

    def newid():
        nextid[0] += 1
        return nextid[0] - 1

    if rng.random() < 0.5:
        fa, mo = founder(newid(), 1, markers), founder(newid(), 2, markers)
        kids = [child(newid(), rng.randint(1, 2), fa, mo, markers) for _ in range(rng.randint(2, 5))]
        people = [fa, mo] + kids
        for p in (fa, mo):
            p.typed = rng.random() > 0.3
    else:
        gf, gm = founder(newid(), 1, markers), founder(newid(), 2, markers)
        people = [gf, gm]
        kids = []
        for _ in range(rng.randint(2, 3)):
            c = child(newid(), rng.randint(1, 2), gf, gm, markers)
            spouse = founder(newid(), 2 if c.sex == 1 else 1, markers)
            fa, mo = (c, spouse) if c.sex == 1 else (spouse, c)
            grandkids = [child(newid(), rng.randint(1, 2), fa, mo, markers) for _ in range(rng.randint(1, 3))]
            people += [c, spouse] + grandkids
            kids += [c] + grandkids
            spouse.typed = rng.random() > 0.4
        for p in (gf, gm):
            p.typed = rng.random() > 0.8
    for p in kids:
        p.typed = rng.random() > 0.1
    for p in people:
        affect(p)
    return people


def repeat(allele):
    return 100 + 2 * allele


def main():
    markers = makemarkers()
    families = []
    while len(families) < NFAMILIES:
        people = family(markers)
        if sum(p.status == 2 and p.father is not None for p in people) >= 2:
            families.append(people)

    with open("chrom.txt", "w") as out:
        for chrom, length, kind, _, _ in CHROMOSOMES:
            out.write("%s %g %s\n" % (chrom, length, kind))

    with open("map.txt", "w") as out:
        out.write("%chromosome %marker %position(cM)\n")
        for chrom, _, _, _, _ in CHROMOSOMES:
            # Not in map order: the reader sorts by position.
            ms = list(markers[chrom])
            rng.shuffle(ms)
            for name, pos, _ in ms:
                out.write("%s\t%s\t%g\n" % (chrom, name, pos))
        out.write("2\tD2S999\t55.5\t% never typed\n")

    with open("freq.txt", "w") as out:
        for chrom in ("1", "X"):
            for name, _, f in markers[chrom]:
                for a, x in enumerate(f):
                    out.write("%s %d %.3f\n" % (name, repeat(a + 1), x))

    with open("ped.txt", "w") as ped, open("aff.txt", "w") as aff, open("geno.txt", "w") as geno:
        for k, people in enumerate(families):
            fid = "F%02d" % (k + 1)
            name = lambda p: "%s_%d" % (fid, p.pid) if p else "0"
            for p in people:
                ped.write("%s %s %s %s %d\n" % (fid, name(p), name(p.father), name(p.mother), p.sex))
                if rng.random() > 0.05:  # some statuses were never recorded
                    aff.write("%s %d\n" % (name(p), p.status))
                if not p.typed:
                    continue
                for chrom in ("1", "2", "X", "unplaced"):
                    for i, (mname, _, _) in enumerate(markers[chrom]):
                        a = p.haps[chrom][0][0][i]
                        b = p.haps[chrom][1][0][i]
                        if chrom == "X" and p.sex == 1:
                            a = b
                        u = rng.random()
                        if u < 0.03:
                            continue
                        elif u < 0.05:
                            geno.write("%s %s %d %d\n" % (name(p), mname, MISSING, MISSING))
                        elif u < 0.06:
                            geno.write("%s %s %d %d\n" % (name(p), mname, repeat(a), MISSING))
                        else:
                            geno.write("%s %s %d %d\n" % (name(p), mname, repeat(a), repeat(b)))


if __name__ == "__main__":
    main()
