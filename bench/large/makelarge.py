#!/usr/bin/env python3
"""Writes the large-pedigree benchmark set: large.dat (20 markers) with
three.pre (three-generation pedigrees of 13-20 bits, 8-12 affected),
four.pre (four-generation pedigrees of 21-24 bits), one.pre (the second
of four.pre alone, 21 bits) and deep.pre (lines of
8 and 10 generations of 16 and 18 bits with affected persons in every generation,
where the "all" score costs most). Founders and marriers
are untyped more often than children, and single genotypes go missing at
random. Then chain.dat (31 markers) with chainB.pre for B = 17, 18, 20, 22
and 24: one line of B + 1 sons, each married to a founder wife, everyone
typed at every marker and every son affected, B bits (the "all" score of
B + 1 affected in a line). Deterministic: the same files come out on every
run.

Usage: python3 makelarge.py [NTHREE [NFOUR]]   (writes into the current directory)
"""

import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "scan"))
import makescan as ms  # noqa: E402

ms.NMARKERS = 20
ms.rng = random.Random(20261214)
rng = ms.rng


def bits(people):
    founders = sum(1 for p in people if p.father is None)
    return 2 * (len(people) - founders) - founders


def marry(people, p, nextid, positions, freqs, nkids):
    spouse = ms.Person(nextid, 3 - p.sex)
    spouse.haps = ms.founderhaps(freqs)
    people.append(spouse)
    nextid += 1
    fa, mo = (p, spouse) if p.sex == 1 else (spouse, p)
    kids = []
    for _ in range(nkids):
        c = ms.child(nextid, rng.randint(1, 2), fa, mo, positions)
        nextid += 1
        people.append(c)
        kids.append(c)
    return kids, nextid


def pedigree(positions, freqs, generations, lo, hi):
    while True:
        gf, gm = ms.Person(1, 1), ms.Person(2, 2)
        for p in (gf, gm):
            p.haps = ms.founderhaps(freqs)
        people = [gf, gm]
        generation = [ms.child(3 + k, rng.randint(1, 2), gf, gm, positions) for k in range(rng.randint(3, 4))]
        people += generation
        nextid = 3 + len(generation)
        for _ in range(generations - 2):
            below = []
            for p in generation:
                kids, nextid = marry(people, p, nextid, positions, freqs, rng.randint(1, 3))
                below += kids
            generation = below
        if lo <= bits(people) <= hi:
            break
    nonfounders = [p for p in people if p.father is not None]
    naff = min(len(nonfounders), rng.randint(8, 12))
    affected = set(id(p) for p in rng.sample(nonfounders, naff))
    for p in people:
        p.status = 2 if id(p) in affected else (1 if p.father is not None else 0)
        p.typed = rng.random() > (0.6 if p.father is None else 0.1)
    return people


def line(positions, freqs, depth, nbits):
    """A founder couple, then in each generation one child marries a founder
    and carries the line on; the other children are spread at random over
    the generations until the pedigree has nbits bits (the founder couple
    has two or more, so that it is kept). One child of every generation is
    affected, and four to six more children anywhere."""
    # bits = 2 * nonfounders - founders - 1: the founder couple's symmetry
    # takes one more.
    nchildren = (nbits + depth + 2) // 2
    counts = [2] + [1] * (depth - 1)
    for _ in range(nchildren - depth - 1):
        counts[rng.randrange(depth)] += 1
    fa, mo = ms.Person(1, 1), ms.Person(2, 2)
    for p in (fa, mo):
        p.haps = ms.founderhaps(freqs)
    people = [fa, mo]
    nextid = 3
    affected = set()
    for g in range(depth):
        kids = []
        for _ in range(counts[g]):
            kids.append(ms.child(nextid, rng.randint(1, 2), fa, mo, positions))
            nextid += 1
        people += kids
        affected.add(id(rng.choice(kids)))
        if g + 1 == depth:
            break
        carrier = rng.choice(kids)
        spouse = ms.Person(nextid, 3 - carrier.sex)
        spouse.haps = ms.founderhaps(freqs)
        nextid += 1
        people.append(spouse)
        fa, mo = (carrier, spouse) if carrier.sex == 1 else (spouse, carrier)
    others = [p for p in people if p.father is not None and id(p) not in affected]
    for p in rng.sample(others, min(len(others), rng.randint(4, 6))):
        affected.add(id(p))
    for p in people:
        p.status = 2 if id(p) in affected else (1 if p.father is not None else 0)
        p.typed = rng.random() > (0.6 if p.father is None else 0.1)
    # An untyped founder couple keeps its symmetry, and so the bit count.
    people[0].typed = people[1].typed = False
    assert bits(people) - 1 == nbits
    return people


def chain(positions, freqs, nbits):
    """A founder couple, then one son per generation married to a founder
    wife: nbits + 1 sons, all affected, everyone typed. Typed founders form
    no founder couple, so every son after the first adds one bit."""
    fa, mo = ms.Person(1, 1), ms.Person(2, 2)
    for p in (fa, mo):
        p.haps = ms.founderhaps(freqs)
    people = [fa, mo]
    nextid = 3
    for g in range(nbits + 1):
        son = ms.child(nextid, 1, fa, mo, positions)
        son.status = 2
        people.append(son)
        nextid += 1
        if g == nbits:
            break
        wife = ms.Person(nextid, 2)
        wife.haps = ms.founderhaps(freqs)
        wife.status = 1
        nextid += 1
        people.append(wife)
        fa, mo = son, wife
    fa, mo = people[0], people[1]
    fa.status = mo.status = 1
    assert bits(people) == nbits
    return people


def write(name, families, nmarkers, prefix="L", missing=0.06):
    with open(name, "w") as f:
        for k, people in enumerate(families):
            for p in people:
                cols = [prefix + "%02d" % (k + 1), str(p.pid), str(p.father.pid) if p.father else "0",
                        str(p.mother.pid) if p.mother else "0", str(p.sex), str(p.status)]
                for m in range(nmarkers):
                    # Fully typed sets draw nothing here.
                    if p.typed and (missing == 0 or rng.random() > missing):
                        cols.append("%d %d" % (p.haps[0][0][m], p.haps[1][0][m]))
                    else:
                        cols.append("0 0")
                f.write(" ".join(cols) + "\n")


def main():
    nthree = int(sys.argv[1]) if len(sys.argv) > 1 else 12
    nfour = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    positions, names, freqs = ms.makemap()
    ms.writedat("large.dat", positions, names, freqs)
    # Spread the three-generation sizes evenly over 13-20 bits.
    three = [pedigree(positions, freqs, 3, 13 + k % 8, 13 + k % 8) for k in range(nthree)]
    four = [pedigree(positions, freqs, 4, 21 + k % 4, 21 + k % 4) for k in range(nfour)]
    write("three.pre", three, ms.NMARKERS)
    write("four.pre", four, ms.NMARKERS)
    # The four set's second pedigree alone: one family of 21 bits as the
    # program counts them. Copied from four.pre, so that nothing is drawn.
    with open("four.pre") as f, open("one.pre", "w") as g:
        g.writelines(line for line in f if line.startswith("L02 "))
    # Drawn after the other sets, which stay as they were.
    deep = [line(positions, freqs, depth, nbits) for depth, nbits in ((8, 16), (10, 18))]
    write("deep.pre", deep, ms.NMARKERS)
    # Drawn after every set above, on a map of their own.
    ms.NMARKERS = 31
    positions, names, freqs = ms.makemap()
    ms.writedat("chain.dat", positions, names, freqs)
    for nbits in (17, 18, 20, 22, 24):
        write("chain%d.pre" % nbits, [chain(positions, freqs, nbits)], ms.NMARKERS, "C%d-" % nbits, 0)


if __name__ == "__main__":
    main()
