#ifndef MORVANE_ENGINE_HANDOVER_H
#define MORVANE_ENGINE_HANDOVER_H

// The engine's one outlet to the per-family distributions. During the right
// pass the engine itself hands over the deleted-point vectors ("dpt") and
// the data of the crossover counts ("rpt"); everything else is handed over
// by the run driver. The distributions subsystem points these at
// Distribution::set and Recombdist::set; a null entry means nobody listens.
// The vectors stay owned by the engine and are valid only during the call.

#include <string>

using std::string;

struct Handover {
  // A vector of the current family at point index `point` for point type
  // pt; the engine sends "dpt" with the marker index.
  void (*set)(double* vector, unsigned long point, const string& pt) = nullptr;
  // The crossover data of the interval that starts at informative marker
  // `marker`: p is scratch of numiv doubles the listener may overwrite, work
  // the transform of the right vector at the next informative marker
  // (including its data), lqhat the transform of the left vector at marker
  // (including its data), theta the fraction to the next informative marker
  // (male with SEXSPECIFIC), thetaf the female fraction or -1.0; pt is "rpt".
  void (*recombset)(double* p, double* work, double* lqhat, unsigned long marker, double theta, double thetaf,
                    const string& pt) = nullptr;
};

extern Handover handover;

#endif
