#ifndef MORVANE_TESTS_PEDIGREE_UNTILSIGNAL_H
#define MORVANE_TESTS_PEDIGREE_UNTILSIGNAL_H

// For a death test: repeats a step that makes and removes entries of the
// run until a SIGTERM, sent by a timer after the given microseconds, ends
// the process through the run's own handler. Different delays catch the
// step at different moments; what is left afterwards is the test.

#include <csignal>
#include <ctime>

#include "pedigree/files.h"

[[noreturn]] inline void repeatuntilsignal(void (*step)(), long microseconds) {
  installexithandlers();
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGTERM;
  timer_t timer;
  itimerspec when{};
  when.it_value.tv_sec = microseconds / 1000000;
  when.it_value.tv_nsec = microseconds % 1000000 * 1000;
  if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0 || timer_settime(timer, 0, &when, nullptr) != 0)
    std::_Exit(2);
  for (;;) step();
}

#endif
