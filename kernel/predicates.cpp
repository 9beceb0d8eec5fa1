#include "kernel/predicates.hpp"

#include <cmath>
#include <cstddef>

namespace torvane::kernel {

namespace {

// x + y = s + e exactly.
inline void two_sum(double x, double y, double& s, double& e) {
  s = x + y;
  const double bv = s - x;
  const double av = s - bv;
  e = (x - av) + (y - bv);
}

// x * y = p + e exactly (barring underflow).
inline void two_product(double x, double y, double& p, double& e) {
  p = x * y;
  e = std::fma(x, y, -p);
}

// Adds b to the expansion e[0..n) (non-overlapping, increasing magnitude),
// writing the result to h and returning its length; zeros are dropped.
inline std::size_t grow_expansion(const double* e, std::size_t n, double b, double* h) {
  double q = b;
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    double sum;
    double err;
    two_sum(q, e[i], sum, err);
    q = sum;
    if (err != 0.0) h[k++] = err;
  }
  if (q != 0.0 || k == 0) h[k++] = q;
  return k;
}

// The determinant as the exact sum of its six products, for the rare case
// where the floating-point value is too close to zero to trust its sign.
double orient2d_exact(P a, P b, P c) {
  double terms[12];
  two_product(a.x, b.y, terms[0], terms[1]);
  two_product(-a.x, c.y, terms[2], terms[3]);
  two_product(-c.x, b.y, terms[4], terms[5]);
  two_product(-a.y, b.x, terms[6], terms[7]);
  two_product(a.y, c.x, terms[8], terms[9]);
  two_product(c.y, b.x, terms[10], terms[11]);
  double buf_a[13];
  double buf_b[13];
  double* cur = buf_a;
  double* next = buf_b;
  std::size_t n = 0;
  for (double t : terms) {
    if (t == 0.0) continue;
    n = grow_expansion(cur, n, t, next);
    double* tmp = cur;
    cur = next;
    next = tmp;
  }
  // The most significant non-zero component carries the sign.
  for (std::size_t i = n; i-- > 0;) {
    if (cur[i] != 0.0) return cur[i];
  }
  return 0.0;
}

constexpr double epsilon = 0x1p-53;  // half an ulp of 1
constexpr double ccw_error_bound = (3.0 + 16.0 * epsilon) * epsilon;

}  // namespace

double orient2d(P a, P b, P c) {
  const double left = (a.x - c.x) * (b.y - c.y);
  const double right = (a.y - c.y) * (b.x - c.x);
  const double det = left - right;
  double sum;
  if (left > 0.0) {
    if (right <= 0.0) return det;
    sum = left + right;
  } else if (left < 0.0) {
    if (right >= 0.0) return det;
    sum = -left - right;
  } else {
    return det;
  }
  if (det >= ccw_error_bound * sum || -det >= ccw_error_bound * sum) return det;
  return orient2d_exact(a, b, c);
}

int orient2d_sign(P a, P b, P c) {
  const double d = orient2d(a, b, c);
  return (d > 0.0) - (d < 0.0);
}

}  // namespace torvane::kernel
