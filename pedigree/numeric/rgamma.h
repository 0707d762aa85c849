#ifndef MORVANE_PEDIGREE_NUMERIC_RGAMMA_H
#define MORVANE_PEDIGREE_NUMERIC_RGAMMA_H

// The program's one random stream and the gamma variates drawn from it.
// The state is options->seed; a fixed SEED repeats every draw.

// Uniform on [0, 1): erand48 on options->seed.
double runif();
// Non-negative 31-bit integer from the same state (nrand48).
long nrunif();

// Gamma variates, scale 1 unless stated.
double gsl_ran_gamma_int(unsigned int n);
double gamma_large(double a);  // a >= 12
double gamma_frac(double a);   // 0 < a < 1
double gsl_ran_gamma(double a, double b);  // shape a, scale b
double rgamma(double a, double b);         // shape a, rate b

// Crossover process with interference parameter f > 0, distances in Morgans:
// one inter-crossover distance, and the distance from a point to the next
// crossover.
double rgammamix(double f);
double rgammamix_end(double f);

#endif
