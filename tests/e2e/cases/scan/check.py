#!/usr/bin/env python3
"""Independent check of the expected tables of this case.

Recomputes, from scan.pre and scan.dat alone, the prior and single-point
pairwise IBD probabilities of every pair of affected relatives, and the NPL score, LOD and delta
of the linear "all" and "pairs" models with equal weights at every marker
(multipoint, single point and deleted point) by brute force: every meiosis
of every family gets its own bit (no symmetry reduction), the single-marker
likelihood of each inheritance vector is summed over all founder-allele
assignments, the multipoint distributions come from a forward-backward pass
with Haldane recombination fractions, the scores follow their definitions
(all: sum over one-allele picks per affected person of the product of the
factorials of the founder-allele counts; pairs: identical-by-descent allele
pairs over pairs of affected persons), and the LOD is maximised on a fine
grid within the delta bounds. Prints the largest differences against the
tables and exits 1 when one exceeds what the printed decimals allow.

Usage: python3 check.py   (from this directory)
"""

import itertools
import math
import sys

HERE = sys.path[0] or "."
INPUT = HERE + "/input/"
EXPECTED = HERE + "/expected/files/"


def readdat(name):
    lines = open(name).read().split("\n")
    nloci = int(lines[0].split()[0])
    k = 7  # after the trait locus: type line, frequencies, classes, penetrances
    freqs, names = [], []
    for _ in range(nloci - 1):
        words = lines[k].split()
        names.append(words[3])
        freqs.append([float(x) for x in lines[k + 1].split()])
        k += 2
    dist = [float(x) for x in lines[k + 1].split()][1:]  # first value: trait to marker 1
    pos = [0.0]
    for d in dist:
        pos.append(pos[-1] + d)
    return names, freqs, pos


def readpre(name, nmarkers):
    fams = {}
    order = []
    for line in open(name):
        w = line.split()
        if not w:
            continue
        fam = w[0]
        if fam not in fams:
            fams[fam] = []
            order.append(fam)
        geno = [(int(w[6 + 2 * m]), int(w[7 + 2 * m])) for m in range(nmarkers)]
        fams[fam].append(dict(id=w[1], father=w[2], mother=w[3], status=int(w[5]), geno=geno))
    return [(f, fams[f]) for f in order]


def theta(d):
    return 0.5 * (1 - math.exp(-2 * abs(d) / 100))


class Family:
    def __init__(self, persons):
        self.persons = persons
        index = {p["id"]: i for i, p in enumerate(persons)}
        self.founders = [i for i, p in enumerate(persons) if p["father"] == "0"]
        self.nonfounders = [i for i, p in enumerate(persons) if p["father"] != "0"]
        self.parents = {i: (index[persons[i]["father"]], index[persons[i]["mother"]]) for i in self.nonfounders}
        self.m = 2 * len(self.nonfounders)
        self.n = 1 << self.m
        self.carried = [self.alleles(v) for v in range(self.n)]
        self.affected = [i for i, p in enumerate(persons) if p["status"] == 2]

    def alleles(self, v):
        # Founder f carries founder alleles 2f and 2f+1; bit 0 of a meiosis:
        # the parent's paternal allele.
        a = [None] * len(self.persons)
        for k, f in enumerate(self.founders):
            a[f] = (2 * k, 2 * k + 1)
        for j, c in enumerate(self.nonfounders):
            fa, mo = self.parents[c]
            pb, mb = (v >> (2 * j)) & 1, (v >> (2 * j + 1)) & 1
            a[c] = (a[fa][pb], a[mo][mb])
        return a

    def ibd(self, v, x, y):
        # Founder alleles shared by persons x and y: the better pairing.
        (p, m), (q, n) = self.carried[v][x], self.carried[v][y]
        return max((p == q) + (m == n), (p == n) + (m == q))

    def score(self, v, kind):
        a = self.carried[v]
        if kind == "pairs":
            s = 0
            for x, y in itertools.combinations(self.affected, 2):
                s += sum(1 for p in a[x] for q in a[y] if p == q)
            return s
        total = 0
        for pick in itertools.product((0, 1), repeat=len(self.affected)):
            counts = {}
            for person, side in zip(self.affected, pick):
                allele = a[person][side]
                counts[allele] = counts.get(allele, 0) + 1
            prod = 1
            for c in counts.values():
                prod *= math.factorial(c)
            total += prod
        return total

    def likelihood(self, marker, freq):
        typed = [(i, p["geno"][marker]) for i, p in enumerate(self.persons) if p["geno"][marker][0] > 0]
        cache = {}
        out = []
        for v in range(self.n):
            key = tuple(self.carried[v][i] for i, _ in typed)
            if key not in cache:
                cache[key] = assignments(key, [g for _, g in typed], freq)
            out.append(cache[key])
        return out


def assignments(carriers, genotypes, freq):
    # Sum over founder-allele states consistent with the genotypes of the
    # product of the assigned alleles' frequencies.
    def rec(k, state):
        if k == len(carriers):
            p = 1.0
            for allele in state.values():
                p *= freq[allele - 1]
            return p
        (x, y), (g1, g2) = carriers[k], genotypes[k]
        total = 0.0
        options = [(g1, g2)] if g1 == g2 else [(g1, g2), (g2, g1)]
        for ax, ay in options:
            new = dict(state)
            ok = True
            for founderallele, allele in ((x, ax), (y, ay)):
                if founderallele in new and new[founderallele] != allele:
                    ok = False
                new[founderallele] = allele
            if ok:
                total += rec(k + 1, new)
        return total

    return rec(0, {})


def transition(vec, th, m):
    out = list(vec)
    for b in range(m):
        bit = 1 << b
        nxt = out[:]
        for v in range(len(out)):
            nxt[v] = (1 - th) * out[v] + th * out[v ^ bit]
        out = nxt
    return out


def normalised(v):
    s = sum(v)
    return [x / s for x in v]


def familydistributions(fam, freqs, pos):
    """Posterior per marker for mpt, spt and dpt."""
    nm = len(pos)
    L = [fam.likelihood(k, freqs[k]) for k in range(nm)]
    fwd = [None] * nm  # conditioned on markers 0..k-1, before marker k
    back = [None] * nm  # conditioned on markers k+1.., at marker k
    prior = [1.0 / fam.n] * fam.n
    cur = prior
    for k in range(nm):
        fwd[k] = cur
        cur = normalised([a * b for a, b in zip(cur, L[k])])
        if k + 1 < nm:
            cur = transition(cur, theta(pos[k + 1] - pos[k]), fam.m)
    cur = [1.0] * fam.n
    for k in reversed(range(nm)):
        back[k] = cur
        cur = normalised([a * b for a, b in zip(cur, L[k])])
        if k > 0:
            cur = transition(cur, theta(pos[k] - pos[k - 1]), fam.m)
    mpt = [normalised([f * l * b for f, l, b in zip(fwd[k], L[k], back[k])]) for k in range(nm)]
    spt = [normalised(L[k]) for k in range(nm)]
    dpt = [normalised([f * b for f, b in zip(fwd[k], back[k])]) for k in range(nm)]
    return dict(mpt=mpt, spt=spt, dpt=dpt)


def stats(zs, zmins, zmaxs, raw):
    # raw: the families' raw weights, normalised here to a mean square of 1.
    n = len(zs)
    scale = math.sqrt(sum(r * r for r in raw) / n)
    w = [r / scale for r in raw]
    npl = sum(wf * z for wf, z in zip(w, zs)) / math.sqrt(sum(wf * wf for wf in w))
    lower = max([-99.9] + [-1 / (wf * zx) for wf, zx in zip(w, zmaxs) if zx != 0])
    upper = min([99.9] + [-1 / (wf * zn) for wf, zn in zip(w, zmins) if zn != 0])

    def ll(d):
        return sum(math.log(1 + d * wf * z) for wf, z in zip(w, zs))

    def scan(lo, hi, steps, best, arg):
        for i in range(steps + 1):
            d = lo + (hi - lo) * i / steps
            try:
                v = ll(d)
            except ValueError:  # a likelihood of 0 at a bound
                continue
            if v > best:
                best, arg = v, d
        return best, arg

    # A fine grid, then a finer one around its best point; delta 0 gives 0.
    best, arg = scan(lower, upper, 20000, 0.0, 0.0)
    h = (upper - lower) / 20000
    best, arg = scan(max(lower, arg - h), min(upper, arg + h), 2000, best, arg)
    return npl, best / math.log(10), arg


def expstats(fams):
    """LOD and delta of the exponential model with equal weights from each
    family's (posterior, null) probabilities of its distinct standardised
    scores, in log space."""

    def loglr(d, post, null):
        def logsum(q):
            top = max(d * z for z, p in q.items() if p > 0)
            return top + math.log(sum(p * math.exp(d * z - top) for z, p in q.items() if p > 0))

        return logsum(post) - logsum(null)

    def ll(d):
        return sum(loglr(d, post, null) for post, null in fams)

    best, arg = 0.0, 0.0
    lo, hi, steps = -10.0, 10.0, 400
    for _ in range(4):
        for i in range(steps + 1):
            d = lo + (hi - lo) * i / steps
            v = ll(d)
            if v > best:
                best, arg = v, d
        h = (hi - lo) / steps
        lo, hi, steps = arg - h, arg + h, 40
    return best / math.log(10), arg


def readtable(name):
    rows = []
    for line in open(name).read().split("\n")[1:]:
        w = line.split()
        if w:
            rows.append(w)
    return rows


def checkibd(names, freqs, pos):
    """The pairwise IBD tables of PAIRWISEIBD spt affected: prior and single
    point sharing of every pair of affected relatives."""
    prior = {(r[0], r[1], r[2]): [float(x) for x in r[3:6]] for r in readtable(EXPECTED + "prior.spt")}
    post = {(r[0], r[2], r[3], r[-1]): [float(x) for x in r[4:7]] for r in readtable(EXPECTED + "posterior.spt")}
    worst, seen = 0.0, 0
    for famid, persons in readpre(INPUT + "scan.pre", len(names)):
        f = Family(persons)
        dists = familydistributions(f, freqs, pos)["spt"]
        for x, y in itertools.combinations(f.affected, 2):
            ids = (persons[x]["id"], persons[y]["id"])
            key = (famid, ids[1], ids[0]) if (famid, ids[1], ids[0]) in prior else (famid, ids[0], ids[1])
            share = [f.ibd(v, x, y) for v in range(f.n)]
            want = [sum(1.0 for s in share if s == k) / f.n for k in range(3)]
            if want[1] + want[2] == 0:
                if key in prior:
                    return 1.0, seen  # a pair that cannot share must be left out
                continue
            worst = max([worst] + [abs(a - b) for a, b in zip(prior[key], want)])
            seen += 1
            for m, name in enumerate(names):
                want = [sum(p for p, s in zip(dists[m], share) if s == k) for k in range(3)]
                got = post[key[0], key[1], key[2], name]
                worst = max([worst] + [abs(a - b) for a, b in zip(got, want)])
    if seen != len(prior):
        return 1.0, seen
    return worst, seen


def main():
    names, freqs, pos = readdat(INPUT + "scan.dat")
    ibdworst, npairs = checkibd(names, freqs, pos)
    print("prior.spt, posterior.spt checked for %d pairs at %d markers" % (npairs, len(names)))
    families = [Family(p) for _, p in readpre(INPUT + "scan.pre", len(names))]
    families = [f for f in families if len(f.affected) >= 2]
    # (score, point type, power of the null sd as raw weight; 0: equal): table
    tables = {
        ("all", "mpt", 0): "npl.all.mpt",
        ("pairs", "mpt", 0): "linpairs.equal.mpt",
        ("all", "mpt", 0.5): "linall.power:0.50.mpt",
        ("all", "spt", 0): "linall.equal.spt",
        ("all", "dpt", 0): "linall.equal.dpt",
    }
    zs = {key: [[] for _ in pos] for key in tables}
    # The exponential model, all sharing, multipoint, equal weights: per
    # marker and family the probabilities of each standardised score.
    expfams = [[] for _ in pos]
    # Per score: the families' smallest and largest standardised score and
    # null standard deviation (0 and 0 for a score that cannot vary).
    bounds = {kind: ([], [], []) for kind in ("all", "pairs")}
    for f in families:
        dists = familydistributions(f, freqs, pos)
        for kind in ("all", "pairs"):
            s = [f.score(v, kind) for v in range(f.n)]
            mu = sum(s) / f.n
            var = sum((x - mu) ** 2 for x in s) / f.n
            # A score that cannot vary: Z = 0, the family bounds nothing but
            # still counts in the NPL denominator.
            z = [(x - mu) / math.sqrt(var) if var >= 1e-8 else 0.0 for x in s]
            bounds[kind][0].append(min(z))
            bounds[kind][1].append(max(z))
            bounds[kind][2].append(math.sqrt(var) if var >= 1e-8 else 0.0)
            if kind == "all":
                null = {}
                for zz in z:
                    null[zz] = null.get(zz, 0.0) + 1.0 / f.n
                for m in range(len(pos)):
                    post = {}
                    for p, zz in zip(dists["mpt"][m], z):
                        post[zz] = post.get(zz, 0.0) + p
                    expfams[m].append((post, null))
            for key in tables:
                if key[0] != kind:
                    continue
                for m in range(len(pos)):
                    zs[key][m].append(sum(p * zz for p, zz in zip(dists[key[1]][m], z)))
    worst = {"NPL": 0.0, "LOD": 0.0, "dhat": 0.0}
    for key, table in tables.items():
        rows = {r[-1]: r for r in readtable(EXPECTED + table) if r[-1] != "-"}
        for m, name in enumerate(names):
            zmin, zmax, sd = bounds[key[0]]
            npl, lod, dhat = stats(zs[key][m], zmin, zmax, [x ** key[2] for x in sd])
            r = rows[name]
            got = dict(LOD=float(r[1]), dhat=float(r[2]), NPL=float(r[3]))
            for what, value in (("NPL", npl), ("LOD", lod), ("dhat", dhat)):
                worst[what] = max(worst[what], abs(got[what] - value))
        print("%-22s checked at %d markers" % (table, len(names)))
    rows = {r[-1]: r for r in readtable(EXPECTED + "expall.equal.mpt") if r[-1] != "-"}
    for m, name in enumerate(names):
        lod, dhat = expstats(expfams[m])
        r = rows[name]
        for what, got, value in (("LOD", float(r[1]), lod), ("dhat", float(r[2]), dhat)):
            worst[what] = max(worst[what], abs(got - value))
    print("%-22s checked at %d markers" % ("expall.equal.mpt", len(names)))
    print("largest differences: NPL %.2e  LOD %.2e  dhat %.2e  IBD %.2e"
          % (worst["NPL"], worst["LOD"], worst["dhat"], ibdworst))
    # Four printed decimals allow 5e-5; the maximiser finds delta to about
    # 1e-3 on a flat likelihood.
    # IBD probabilities print with 8 decimals.
    ok = worst["NPL"] <= 5.1e-5 and worst["LOD"] <= 5.1e-5 and worst["dhat"] <= 2e-3 and ibdworst <= 5.1e-9
    print("agree" if ok else "DIFFER")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
