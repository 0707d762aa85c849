/*
 * Tests leftpass and rightpass against Stubengine, whose rows, likelihoods and informative flags
 * are fixed, and Recorder, which captures each handed-over vector with its point type and index.
 * makemap lays markers every 10 cM, Stores binds the q, lq and lqhat Rowstores to buffers and to
 * the engine, and the Passes fixture joins these with inheritance and multipoint switched on. The
 * tests check the family log-likelihood written to a file, the fractions merged across
 * uninformative markers, warnings and exits, and the order and contents of right-pass handovers,
 * including with rows held one at a time.
 */
#include "control/passes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <tuple>

#include "tests/control/controltest.h"

namespace {

// An engine whose single-marker rows (dyadic numbers, so that transforms
// round-trip exactly), likelihoods and informative flags are
// given; a left step carries the previous left row across unchanged (so
// the rows it leaves are checkable) and records the fraction it was given.
struct Stubengine : Rowsource {
  unsigned long numiv = 4, bits = 2;
  const Map* map = nullptr;
  Rowstore* lq = nullptr;
  Rowstore* lqhat = nullptr;
  std::vector<std::vector<double>> rows;
  std::vector<double> liks;
  std::vector<bool> flags;
  double findlqterm = 0;

  std::vector<double> theta, thetaf;
  std::vector<bool> informative;
  std::vector<int> leftinformative, rightinformative;

  std::vector<std::tuple<unsigned long, unsigned long, double>> steps;
  std::vector<std::array<double, 3>> transitions;

  void sizefor(const Map& m) {
    map = &m;
    theta.assign(m.nmarkers - 1, 0);
    thetaf.assign(m.nmarkers - 1, 0);
    informative.assign(m.nmarkers, true);
    leftinformative.assign(m.npos, 0);
    rightinformative.assign(m.npos, 0);
  }
  // Serves one marker: copies its fixed row, sets its informative flag from flags, and returns its
  // likelihood.
  double fromhere(unsigned long m, double* row) override {
    std::copy(rows[m].begin(), rows[m].end(), row);
    informative[m] = flags[m];
    return liks[m];
  }
  // Transforms the stored lqhat row back and divides by numiv, the same division findlq applies
  // after its first transform.
  void lqfromlqhat(int r, double* q) override {
    fft(q, lqhat->getrow(r, true), numiv, bits);
    for (unsigned long v = 0; v < numiv; v++) q[v] /= numiv;
  }
  // Records index, idx and theta[index], so tests can see which fraction a merged interval was
  // given, and adds findlqterm to loglik once per step.
  void findlq(double* prev, double* out, double* values, double* r, unsigned long index,
              unsigned long idx, double& loglik) {
    steps.emplace_back(index, idx, theta[index]);
    fft(values, prev, numiv, bits);
    for (unsigned long v = 0; v < numiv; v++) values[v] = values[v] / numiv * r[v];
    fft(out, values, numiv, bits);
    loglik += findlqterm;
  }
  // Records the three transition values and passes the vector through unchanged.
  void Ttrans(double* in, double* out, double t0, double t1, double t2) {
    transitions.push_back({t0, t1, t2});
    if (in != out) std::copy(in, in + numiv, out);
  }
  // For each position p, leftinformative[p] gets the nearest informative marker at or left of p,
  // and rightinformative[p] the nearest one strictly right of it; -1 if none. With markers 0 and 1
  // and one position between them, both informative, left is {0, 0, 1} and right is {1, 1, -1}.
  void ignoreuninformative() {
    long m = 0, last = -1;
    for (unsigned long p = 0; p < map->npos; p++) {
      if (!map->between[p]) {
        if (informative[m]) last = m;
        m++;
      }
      leftinformative[p] = last;
    }
    m = map->nmarkers - 1;
    last = -1;
    for (long p = map->npos - 1; p >= 0; p--) {
      rightinformative[p] = last;
      if (!map->between[p]) {
        if (informative[m]) last = m;
        m--;
      }
    }
  }
  // Posterior of position pos: the left row of its nearest informative
  // marker at or to its left, plus the position's number; scaled here.
  void findp(unsigned long pos, double* out, double* = nullptr) {
    const double* left = lq->getrow(leftinformative[pos], true);
    // Adding pos keeps positions sharing a left marker apart: position 2 of the right-pass test
    // gets {2, 2.0625, 2.28125, 2}.
    for (unsigned long v = 0; v < numiv; v++) out[v] = left[v] + pos;
  }
};

// One captured handover; equality lets whole sequences be compared.
struct Handover {
  std::string pointtype;
  unsigned long index;
  std::vector<double> vector;
  bool operator==(const Handover& o) const {
    return pointtype == o.pointtype && index == o.index && vector == o.vector;
  }
};

struct Recorder {
  unsigned long numiv = 4;
  std::vector<Handover> got;
  int uninformative = 0;
  void set(double* v, unsigned long index, const string& pointtype) {
    got.push_back({pointtype, index, std::vector<double>(v, v + numiv)});
  }
  // Scales v in place over n entries, then records the first numiv entries of the result.
  void setscaled(double* v, double factor, uint64_t n, unsigned long index, const string& pointtype) {
    scalvec(v, factor, v, n);
    set(v, index, pointtype);
  }
  void curfamuninformative() { uninformative++; }
};

// Markers at 0, 10, 20, ... cM with the given fractions between them; each
// interval gets `inner` positions between its markers.
void makemap(Map& map, const std::vector<double>& thetas, unsigned long inner = 0) {
  const unsigned long m = thetas.size() + 1;
  map.init(m);
  // Only the sex-averaged row 0 gets fractions; tests needing rows 1 and 2 set them themselves.
  for (unsigned long i = 0; i + 1 < m; i++) map.theta[0][i] = thetas[i];
  for (int k = 0; k < 3; k++)
    for (unsigned long i = 0; i < m; i++) map.markerpos[k][i] = 10.0 * i;
  // Each marker is one position, and each of the m - 1 intervals adds inner more: 3 markers with 2
  // inner positions give 3 + 2·2 = 7.
  map.npos = m + (m - 1) * inner;
  map.allocate(map.npos);
  unsigned long p = 0;
  for (unsigned long i = 0; i < m; i++)
    for (unsigned long t = 0; t <= (i + 1 < m ? inner : 0); t++, p++) {
      map.leftmarker[p] = static_cast<int>(i);
      map.between[p] = t > 0;
    }
}

// The three stores of one family of numiv vectors over m markers, every row
// in memory or (onerow) one row at a time, the transforms swapped to dir.
struct Stores {
  std::vector<double> qbuf, lqbuf, lqhatbuf;
  std::unique_ptr<Rowstore> q, lq, lqhat;
  Stores(unsigned long numiv, unsigned long m, bool onerow, const std::string& dir,
         Stubengine& engine) {
    // One row of numiv values when onerow is set, otherwise all m rows.
    const unsigned long size = onerow ? numiv : numiv * m;
    qbuf.resize(size);
    lqbuf.resize(size);
    lqhatbuf.resize(size);
    q.reset(new Rowstore(qbuf.data(), size, 2));
    lq.reset(new Rowstore(lqbuf.data(), size, 3));
    // lqhat is given the work directory and a name prefix instead of a buffer.
    lqhat.reset(new Rowstore(lqhatbuf.data(), size, dir, "lqhat."));
    // Each store starts a family of m rows of numiv values.
    for (Rowstore* s : {q.get(), lq.get(), lqhat.get()}) s->nextfam(numiv * m, numiv);
    // q and lq take the engine as their probability source; the engine in turn reads lq in findp
    // and lqhat in lqfromlqhat.
    q->probability = &engine;
    lq->probability = &engine;
    engine.lq = lq.get();
    engine.lqhat = lqhat.get();
  }
};

class Passes : public DriverTest {
 protected:
  Workdir w;
  std::unique_ptr<Control> map;
  std::unique_ptr<Family> family;
  Stubengine engine;
  Recorder sink;

  void SetUp() override {
    DriverTest::SetUp();
    options->calcinheritance = true;
    options->multipoint = true;
    map.reset(new Control(Control::Noinput()));
    family.reset(new Family("F7", 0));
    family->numiv = 4;
    // Matches the engine's default numiv 4 and bits 2 (4 = 2^2).
    family->bits = 2;
  }
  void setmarkers(const std::vector<double>& thetas, const std::vector<bool>& flags,
                  unsigned long inner = 0) {
    makemap(*map, thetas, inner);
    engine.sizefor(*map);
    engine.flags = flags;
    for (unsigned long i = 0; i < flags.size(); i++) {
      // The last entry grows with i so that marker rows differ. Row i sums to 1.25 + i and has
      // likelihood 2 + i.
      engine.rows.push_back({0.125, 0.25, 0.375, 0.5 + i});
      engine.liks.push_back(2.0 + i);
    }
  }
  int left(Stores& s) {
    return leftpass(family.get(), engine, sink, *map, s.q.get(), s.lq.get(), s.lqhat.get(), nullptr);
  }
  // The number written in the family log-likelihood file.
  double writtenloglik() {
    // The file line is the family name, a tab and a space, then the number.
    std::string text = w.read("like.out");
    EXPECT_EQ(text.substr(0, 4), "F7\t ");
    return std::stod(text.substr(4));
  }
  void writelikelihoods() {
    // Tests close calclikelihood before reading the file back.
    options->calclikelihood.setname(w.path() + "/like.out");
    options->calclikelihood.open();
  }
};

TEST_F(Passes, OnlyOneInformativeMarker) {
  // Markers 0..5, only marker 3 informative: every marker adds
  // ln(lik) - ln(V) (its likelihood averaged over the V vectors, the first
  // informative one included), then ln of the sum of marker 3's row.
  setmarkers({0.1, 0.1, 0.1, 0.1, 0.1}, {false, false, false, true, false, false});
  Stores s(4, 6, false, w.path(), engine);
  writelikelihoods();
  EXPECT_EQ(left(s), 1);
  options->calclikelihood.close();
  double want = 0;
  for (int i = 0; i < 6; i++) want += std::log(2.0 + i) - std::log(4.0);
  want += std::log(0.125 + 0.25 + 0.375 + 3.5);
  EXPECT_NEAR(writtenloglik(), want, 1e-14);
  // A single informative marker has no interval to step across.
  EXPECT_TRUE(engine.steps.empty());
  ASSERT_EQ(sink.got.size(), 6u);
  // Each marker gets an "spt" handover carrying its unchanged row, the uninformative ones
  // included.
  for (unsigned long i = 0; i < 6; i++) {
    EXPECT_EQ(sink.got[i].pointtype, "spt");
    EXPECT_EQ(sink.got[i].index, i);
    EXPECT_EQ(sink.got[i].vector, engine.rows[i]);
  }
}

TEST_F(Passes, UninformativeMarkersJoinTheInterval) {
  // Marker 1 uninformative: the step from marker 0 to 2 uses
  // 0.1 + 0.2 - 2 * 0.1 * 0.2 = 0.26; the map keeps its own fractions.
  setmarkers({0.1, 0.2}, {true, false, true});
  family->nfoundercouples = 1;
  engine.findlqterm = 0.5;
  Stores s(4, 3, false, w.path(), engine);
  writelikelihoods();
  left(s);
  options->calclikelihood.close();
  ASSERT_EQ(engine.steps.size(), 1u);
  EXPECT_EQ(std::get<0>(engine.steps[0]), 0u);
  EXPECT_EQ(std::get<1>(engine.steps[0]), 2u);
  EXPECT_DOUBLE_EQ(std::get<2>(engine.steps[0]), 0.26);
  EXPECT_EQ(map->theta[0][0], 0.1);
  // Left row of marker 2: row 0 carried across, times row 2.
  double sumleft = 0;
  for (int v = 0; v < 4; v++) sumleft += engine.rows[0][v] * engine.rows[2][v];
  // Terms: ln(lik) - ln 4 for markers 0, 1 and 2 (likelihoods 2, 3 and 4), the one step's
  // findlqterm of 0.5, ln(1 - 0.26), and ln of the left row sum at marker 2.
  const double want = std::log(2.0) - std::log(4.0) + std::log(3.0) - std::log(4.0) +
                      std::log(4.0) + 0.5 - std::log(4.0) + std::log(1 - 0.26) + std::log(sumleft);
  EXPECT_NEAR(writtenloglik(), want, 1e-14);
}

TEST_F(Passes, LastMarkerUninformativeMergesNothing) {
  setmarkers({0.1, 0.2}, {true, true, false});
  Stores s(4, 3, false, w.path(), engine);
  left(s);
  ASSERT_EQ(engine.steps.size(), 1u);
  // With nothing informative after marker 2 there is nothing to merge, so the step from marker 0
  // to 1 keeps 0.1 and theta[1] stays 0.2.
  EXPECT_DOUBLE_EQ(std::get<2>(engine.steps[0]), 0.1);
  EXPECT_EQ(engine.theta[1], 0.2);
}

TEST_F(Passes, SexSpecificFractionsMergeAlike) {
  options->sexspecific = true;
  setmarkers({0.1, 0.2}, {true, false, true});
  map->theta[1] = {0.1, 0.2, 0};
  map->theta[2] = {0.3, 0.4, 0};
  Stores s(4, 3, false, w.path(), engine);
  left(s);
  // The male row merges 0.1 and 0.2 into 0.26, and the female row merges 0.3 and 0.4 into 0.58.
  EXPECT_DOUBLE_EQ(engine.theta[0], 0.26);
  EXPECT_DOUBLE_EQ(engine.thetaf[0], 0.3 + 0.4 - 2 * 0.3 * 0.4);
}

TEST_F(Passes, FamilyWithoutInformativeMarkers) {
  setmarkers({0.1, 0.2}, {false, false, false});
  Stores s(4, 3, false, w.path(), engine);
  writelikelihoods();
  testing::internal::CaptureStderr();
  // A family with no informative marker returns 0, warns once, and is reported to the sink.
  EXPECT_EQ(left(s), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING F7 has no informative markers\n");
  options->calclikelihood.close();
  EXPECT_EQ(sink.uninformative, 1);
  double want = 0;
  for (int i = 0; i < 3; i++) want += std::log(2.0 + i) - std::log(4.0);
  // Only the per-marker terms are left, with no row-sum term.
  EXPECT_NEAR(writtenloglik(), want, 1e-14);
}

TEST_F(Passes, ZeroBitFamily) {
  family->numiv = 1;
  family->bits = 0;
  engine.numiv = 1;
  engine.bits = 0;
  sink.numiv = 1;
  setmarkers({0.1}, {true, true});
  // With one vector, each term is ln(lik) - ln 1, and the row sum adds ln 1 = 0.
  engine.rows = {{1.0}, {1.0}};
  engine.liks = {0.25, 0.5};
  Stores s(1, 2, false, w.path(), engine);
  writelikelihoods();
  EXPECT_EQ(left(s), 1);
  options->calclikelihood.close();
  EXPECT_NEAR(writtenloglik(), std::log(0.25) + std::log(0.5), 1e-15);
}

TEST_F(Passes, SinglePointRunHasNoFirstInformativeExemption) {
  options->multipoint = false;
  setmarkers({0.1, 0.2}, {false, true, false});
  Stores s(4, 3, false, w.path(), engine);
  // Without multipoint, lq and lqhat may be null; no step is taken and every marker still gets an
  // "spt" handover.
  EXPECT_EQ(leftpass(family.get(), engine, sink, *map, s.q.get(), nullptr, nullptr, nullptr), 1);
  EXPECT_TRUE(engine.steps.empty());
  EXPECT_EQ(sink.got.size(), 3u);
}

TEST_F(Passes, NoInheritanceComputationDoesNothing) {
  options->calcinheritance = false;
  setmarkers({0.1}, {true, true});
  Stores s(4, 2, false, w.path(), engine);
  // With inheritance off, the pass still returns 1 but hands nothing over.
  EXPECT_EQ(left(s), 1);
  EXPECT_TRUE(sink.got.empty());
}

TEST_F(Passes, PseudoautosomalNullIsMovedToTheMarker) {
  // Markers at 0 and 30 cM; the family has no father, so its null is
  // uniform and the single-point vector is the marker's row normalised.
  options->pseudoautosomal = true;
  options->multipoint = false;
  setmarkers({0.1, 0.1, 0.1}, {true, true, true, true});
  // Markers lie at 0, 10, 20 and 30 cM.
  for (int k = 0; k < 3; k++) map->markerpos[k][3] = 30;
  std::vector<double> work(4);
  Stores s(4, 4, false, w.path(), engine);
  leftpass(family.get(), engine, sink, *map, s.q.get(), nullptr, nullptr, work.data());
  ASSERT_EQ(engine.transitions.size(), 4u);
  // At 30 cM, exp(-2·0.3) = exp(-0.6) gives t ≈ (1 - 0.5488)/2 ≈ 0.2256, while the marker at 0 cM
  // gets 0.
  const double t = (1 - std::exp(-0.6)) / 2;
  EXPECT_DOUBLE_EQ(engine.transitions[3][0], t);
  EXPECT_DOUBLE_EQ(engine.transitions[3][2], t);
  EXPECT_EQ(engine.transitions[0][0], 0.0);
  const double total = 0.125 + 0.25 + 0.375 + 3.5;
  // Row 3 sums to 4.25, so entry 3 becomes 3.5/4.25.
  EXPECT_DOUBLE_EQ(sink.got[3].vector[3], 3.5 / total);
}

TEST_F(Passes, PseudoautosomalDataThatDoNotFitStopByFamilyAndMarker) {
  // Genotypes at M2 that no vector of the null distribution allows: the
  // single-point vector would sum to 0.
  options->pseudoautosomal = true;
  options->multipoint = false;
  setmarkers({0.1, 0.1}, {true, true, true});
  engine.rows[1] = {0, 0, 0, 0};
  map->markername = {"M1", "M2", "M3"};
  std::vector<double> work(4);
  Stores s(4, 3, false, w.path(), engine);
  EXPECT_EXIT(leftpass(family.get(), engine, sink, *map, s.q.get(), nullptr, nullptr, work.data()),
              testing::ExitedWithCode(1),
              "^" + literal("ERROR Family F7: its genotypes at marker M2 are impossible under the "
                            "pseudoautosomal null distribution; its data do not fit a pseudoautosomal run "
                            "(PSEUDOAUTOSOMAL on)\n") + "$");
}

// Two informative markers with one position between them; every right-pass
// handover switched on.
class RightPass : public Passes {
 protected:
  void SetUp() override {
    Passes::SetUp();
    // These options switch on the "cpt", "hpt" and "fpt" handovers alongside "mpt".
    options->montecarlo = true;
    options->haplotype = true;
    options->forcedxovers = true;
  }
  std::vector<Handover> run(bool onerow) {
    Stores s(4, map->nmarkers, onerow, w.path(), engine);
    left(s);
    // The left pass fills lq; its "spt" handovers are dropped so that only right-pass ones are
    // compared.
    sink.got.clear();
    std::vector<double> posterior(4), forced(4);
    rightpass(engine, sink, *map, s.q.get(), s.lq.get(), family.get(), posterior.data(),
              forced.data());
    // The stored marker row keeps its probabilities.
    EXPECT_EQ(std::vector<double>(s.q->getrow(1, true), s.q->getrow(1, true) + 4),
              (std::vector<double>{0, 0.25, 0.75, 0}));
    return sink.got;
  }
};

TEST_F(RightPass, OrderAndIndicesOfTheHandovers) {
  setmarkers({0.1}, {true, true}, 1);
  engine.rows[1] = {0, 0.25, 0.75, 0};
  std::vector<Handover> got = run(false);
  std::vector<std::pair<std::string, unsigned long>> order;
  for (const Handover& h : got) order.emplace_back(h.pointtype, h.index);
  const std::vector<std::pair<std::string, unsigned long>> want = {
      {"cpt", 2}, {"cpt", 2}, {"mpt", 2}, {"hpt", 1}, {"fpt", 1}, {"mpt", 1},
      {"cpt", 0}, {"cpt", 0}, {"mpt", 0}, {"hpt", 0}, {"fpt", 0}};
  EXPECT_EQ(order, want);
  // Monte Carlo gets the left row, then the marker row.
  EXPECT_EQ(got[0].vector, (std::vector<double>{0, 0.0625, 0.28125, 0}));
  EXPECT_EQ(got[1].vector, engine.rows[1]);
  EXPECT_EQ(got[2].vector, (std::vector<double>{2, 2.0625, 2.28125, 2}));
  EXPECT_EQ(got[3].vector, (std::vector<double>{0, 0.25, 0.75, 0}));
  EXPECT_EQ(got[4].vector, (std::vector<double>{0, 1, 1, 0}));
  // Position 1 lies after informative marker 0, so it gets row 0 plus 1.
  EXPECT_EQ(got[5].vector, (std::vector<double>{1.125, 1.25, 1.375, 1.5}));
  EXPECT_EQ(got[6].vector, engine.rows[0]);
  EXPECT_EQ(got[7].vector, engine.rows[0]);
}

TEST_F(RightPass, SameHandoversWhenRowsAreRecomputedAndSwapped) {
  // Marker 1 uninformative; two positions in each interval.
  setmarkers({0.1, 0.2}, {true, false, true}, 2);
  engine.rows[1] = {0, 0.25, 0.75, 0};
  std::vector<Handover> inmemory = run(false);
  std::vector<Handover> onerow = run(true);
  // 3 markers with 2 positions per interval give 7 positions. Stores swapped to one row at a time
  // must hand over exactly what all-in-memory stores do.
  EXPECT_EQ(onerow.size(), 7u + 2 * 2 + 3 * 2);
  EXPECT_EQ(onerow, inmemory);
}

}  // namespace
