// For tests: run a piece of code with the calling thread (and so every
// thread it starts) limited to a few of the CPUs it may use, or with the
// process's CPU count set to a number of the test's.
#pragma once

#include <sched.h>

#include <cstddef>

#include "base/parallel.hpp"

namespace torvane::base::testing {

// Runs `body` with the calling thread limited to its first `n` allowed CPUs,
// then restores its mask; false (and `body` not run) when it may use fewer.
template <class F>
bool with_cpus(std::size_t n, F&& body) {
  cpu_set_t old_set, set;
  if (sched_getaffinity(0, sizeof old_set, &old_set) != 0) return false;
  CPU_ZERO(&set);
  std::size_t taken = 0;
  for (int c = 0; c < CPU_SETSIZE && taken < n; ++c)
    if (CPU_ISSET(c, &old_set)) CPU_SET(c, &set), ++taken;
  if (taken < n || sched_setaffinity(0, sizeof set, &set) != 0) return false;
  body();
  sched_setaffinity(0, sizeof old_set, &old_set);
  return true;
}

// Runs `body` with usable_cpus() answering `n` whatever the machine has (the
// threads still run on the CPUs there are), then the affinity mask again:
// for the cases of a machine shape the test machine may not have.
template <class F>
void with_cpu_count(std::size_t n, F&& body) {
  struct Restore {
    ~Restore() { set_usable_cpus_for_tests(0); }
  } const restore;
  set_usable_cpus_for_tests(n);
  body();
}

}  // namespace torvane::base::testing
