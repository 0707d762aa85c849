// The MODEL line: its words, their checks in the order that decides which
// message a faulty line draws, and the flags it sets.

#include "options/options.h"

#include <algorithm>

#include "options/parseitem.h"
#include "pedigree/warning.h"

namespace {

// Three decimal fractions that add up to exactly 1 on paper may exceed it by
// a few units in the last place once read (0.33 + 0.56 + 0.11).
const double sumtolerance = 1e-12;

}  // namespace

// Every word of the line is parsed against all groups at once, and the checks then run in a fixed
// order that decides which message a faulty line draws: exactly one point type, exactly one kind,
// the filenames, then the branch of the chosen kind. Besides the returned request, it sets the
// Options flags calcinheritance, multipoint, dpt and, for trait-based models, qtl.
Modelrequest Options::parsemodel(std::istream& line) {
  ParseItems pointgroup, kindgroup, inheritancegroup, scoringgroup, weightinggroup, modifiers;
  ParseKeyword mpt("mpt", pointgroup), spt("spt", pointgroup), dptword("dpt", pointgroup);

  ParseKeyword exp("exp", kindgroup), lin("lin", kindgroup);
  ParseCount poly("poly", kindgroup, 1, 100, 0);
  ParseKeyword par("par", kindgroup), varcomp("varcomp", kindgroup), condlik("condlik", kindgroup);
  ParseKeywordArgument marker("marker", kindgroup);
  ParseKeyword assoc("assoc", kindgroup);

  ParseKeyword additive("additive", inheritancegroup), dominant("dominant", inheritancegroup);

  ParseKeyword pairs("pairs", scoringgroup), all("all", scoringgroup), homoz("homoz", scoringgroup),
      robdom("robdom", scoringgroup), mnallele("mnallele", scoringgroup);
  ParseNumericVector ps("ps", scoringgroup, 0, 1, 3, 3);
  ParseKeyword qtlwpc("qtlwpc", scoringgroup);
  ParseKeywordArgument genpairs("genpairs", scoringgroup);
  ParseKeyword qtlhe("qtlhe", scoringgroup), qtlnhe("qtlnhe", scoringgroup),
      qtlscore("qtlscore", scoringgroup), qtlpairs("qtlpairs", scoringgroup),
      qtlpairsncp("qtlpairsncp", scoringgroup), qtlgenpairsncp("qtlgenpairsncp", scoringgroup),
      qtlfamily("qtlfamily", scoringgroup), qtlfamilyncp("qtlfamilyncp", scoringgroup);

  ParseKeyword equal("equal", weightinggroup);
  ParseNumeric power("power", weightinggroup, -100000, 100000, 0);
  ParseKeyword hodge("hodge", weightinggroup);
  ParseKeywordArgument weights("weights", weightinggroup);

  ParseNumeric waff("waff", modifiers, -10000, 10000, 0), wunaff("wunaff", modifiers, -10000, 10000, 0);
  ParseKeyword datfreq("datfreq", modifiers);
  ParseKeywordArgument patientfile("patientfile", modifiers), controlfile("controlfile", modifiers);
  ParseKeyword het("het", modifiers), xlinked("X", modifiers);
  ParseNumeric freq("freq", modifiers, 0, 1, -1);
  ParseNumericVector pen("pen", modifiers, 0, 1, 3, 5);
  ParseNumeric shared("shared", modifiers, 0, 1, 0);
  ParseNumeric corr("corr", modifiers, -100000, 100000, 0), var("var", modifiers, -100000, 100000, 1);
  ParseNumericVector vc("vc", modifiers, 0, 1, 3, 4);
  ParseKeyword pihat("pihat", modifiers), nolinkage("nolinkage", modifiers);

  // Words that match no keyword of the joined groups end up in filenames, so a misspelt option is
  // reported as a surplus filename below.
  const ParseItems items = joinitems(
      {&pointgroup, &kindgroup, &inheritancegroup, &scoringgroup, &weightinggroup, &modifiers});
  std::vector<string> filenames;
  parseline(items, line, filenames);

  Modelrequest r;
  // After this check exactly one item of the group is used, and the loop copies that item's
  // keyword.
  checkexactlyone(pointgroup, "MODEL");
  for (const ParseItem* p : pointgroup)
    if (p->used) r.pointtype = p->keyword;
  checkexactlyone(kindgroup, "MODEL");
  for (const ParseItem* k : kindgroup)
    if (k->used) r.kind = k->keyword;

  // The first free word names the totfile and the second the famfile; a third word fails the check
  // inside this branch.
  if (filenames.size() >= 1) r.totfile = filenames[0];
  if (filenames.size() >= 2) {
    r.famfile = filenames[1];
    optassert(filenames.size() <= 2, "Too many filenames, or unknown options given in MODEL line");
  }

  // Only these three kinds take a scoring function, and each of them needs exactly one.
  if (exp.used || lin.used || poly.used) {
    checkexactlyone(scoringgroup, "MODEL");
    for (const ParseItem* s : scoringgroup)
      if (s->used) r.scoring = s->keyword;
    const ParseItem* variancescorings[] = {&qtlpairs, &qtlpairsncp, &qtlgenpairsncp, &qtlfamily,
                                           &qtlfamilyncp};
    bool fromvariance = false;
    for (const ParseItem* s : variancescorings) fromvariance = fromvariance || s->used;
    if (fromvariance) {
      optassert(vc.used, "vc: option must be used with the " + r.scoring + " scoring function");
      // With three values the residual is derived as the first component: vc 0.2 0.3 0.1 sums to
      // 0.6 and gives components 0.4, 0.2, 0.3, 0.1. With four values they are taken as given.
      if (vc.values.size() == 3) {
        // The parentheses fix the order of the additions, so the same three values always give the
        // same rounded sum.
        const double sum = (vc.get(0) + vc.get(1)) + vc.get(2);
        optassert(sum <= 1 + sumtolerance, "Sum of variance components is greater than 1");
        // The residual of a sum within the tolerance above 1 is 0, not a
        // tiny negative variance.
        r.components[0] = sum < 1 ? 1 - sum : 0;
        for (int i = 0; i < 3; i++) r.components[i + 1] = vc.get(i);
      } else {
        for (int i = 0; i < 4; i++) r.components[i] = vc.get(i);
      }
    } else if (ps.used) {
      for (int i = 0; i < 3; i++) r.ps[i] = ps.get(i);
    } else if (qtlhe.used || qtlnhe.used || qtlscore.used) {
      r.corr = corr.value;
      r.var = var.value;
    } else if (genpairs.used) {
      r.pairweightfile = genpairs.argument;
    }
    // qtlwpc keeps its fixed correlation 0 and variance 1.
    optassert(!r.scoring.empty(), "Internal error: scoring function not handled");
    // The nine qtl* scorings need trait values; genpairs and ps do not.
    if (r.scoring.compare(0, 3, "qtl") == 0) qtl = true;

    if (exp.used) {
      r.name = "exp";
    } else if (lin.used) {
      r.name = "lin";
      r.degree = 1;
    } else {
      // poly is a ParseCount here, because neither exp nor lin was used; its degree also becomes
      // part of the name, e.g. "poly:2".
      r.degree = static_cast<uint32_t>(poly.value);
      r.name = "poly:" + std::to_string(r.degree);
    }
    // The calculator and the analysis come into being here, before the
    // weighting group is checked (createmodel).
    checkexactlyone(weightinggroup, "MODEL");
    for (const ParseItem* w : weightinggroup)
      if (w->used) r.weighting = w->keyword;
    // power and the weights file are copied whichever weighting was chosen; only the keyword in
    // r.weighting tells which one applies.
    r.power = power.value;
    r.weightfile = weights.argument;
  } else if (par.used) {
    // A frequency without penetrances, or penetrances without a frequency, is rejected.
    optassert(freq.used == pen.used,
              "Either specify " + string("both frequendy and penetrance in MODEL line, or neither"));
    r.het = het.used;
    if (freq.used) {
      r.freq = freq.value;
      // An X-linked trait reads five penetrances, an autosomal one three.
      const int count = xlinked.used ? 5 : 3;
      for (int i = 0; i < count; i++) r.pen[i] = pen.get(i);
    }
  } else if (varcomp.used || condlik.used) {
    qtl = true;
    // Fixing the shared variance is refused only when neither additive nor dominant is given; an
    // unfixed shared variance is marked by -1 and estimated.
    optassert(additive.used || dominant.used || !shared.used,
              "Either additive or dominant must be given or shared variance not fixed");
    r.estimateshared = !shared.used;
    r.additive = additive.used;
    r.dominant = dominant.used;
    r.shared = shared.used ? shared.value : -1;
    r.pihat = pihat.used;
  } else if (marker.used) {
    optassert(!marker.argument.empty(), "No marker named after marker: in MODEL line");
    r.marker = marker.argument;
    r.xlinked = xlinked.used;
    // The marker leaves its chromosome's map, to be positioned along every
    // analysed chromosome; models of one marker share it.
    if (std::find(unknownchromosomemarkers.begin(), unknownchromosomemarkers.end(), r.marker) ==
        unknownchromosomemarkers.end())
      unknownchromosomemarkers.push_back(r.marker);
  } else if (assoc.used) {
    r.useweightfile = weights.used;
    r.weightfile = weights.argument;
    r.waff = waff.value;
    r.wunaff = wunaff.value;
    r.estimatefreq = !datfreq.used;
    r.controlfile = controlfile.argument;
    r.patientfile = patientfile.argument;
  } else {
    // Unreachable while checkexactlyone holds for the kind group and every kind has a branch
    // above.
    internalerror();
  }

  // Every MODEL line needs inheritance vectors; mpt and dpt also need the multipoint pass, and dpt
  // the deleted-point vectors.
  calcinheritance = true;
  if (mpt.used || dptword.used) multipoint = true;
  if (dptword.used) dpt = true;
  return r;
}

// The request is fully parsed and checked before createmodel sees it.
void Options::modelline(std::istream& line) { createmodel(parsemodel(line)); }
