// Where on a crowded sheet a part cannot go, known without its no-fit
// polygons: discs that lie inside the footprints of the placed parts and of
// the moving part cannot overlap, so wherever a disc of the moving part would
// reach deep into a disc of a placed part, its reference point has no room.
// The placer uses this to leave the surely covered parts of a sheet out of a
// free region it builds afresh (and the no-fit polygons that lie only there);
// the region it gets is the same point set, its vertices the same overlay
// crossings.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "kernel/overlay.hpp"

namespace torvane::nest {

struct NestProblem;
struct PlacedPart;

// A disc inside a footprint, about the part's reference point.
struct InteriorDisc {
  kernel::P c;
  double r = 0.0;  // the centre's distance to the footprint's boundary
};

// Discs inside a footprint: a few large ones spread over it, the largest
// first, that stand for the part when it moves, and many that together cover
// most of it, that stand for it once placed. Both empty for a footprint
// without inside.
struct PartDiscs {
  std::vector<InteriorDisc> moving;
  std::vector<InteriorDisc> cover;
};
PartDiscs interior_discs(std::span<const kernel::P> footprint);

// The discs of a part of the problem (computed once per problem).
const PartDiscs& part_discs(const NestProblem& problem, std::uint64_t part);

// Leaves the elements a vector grows by uninitialised, for the copies of a
// field's bands, which fill them at once.
template <class T>
struct FieldAllocator : std::allocator<T> {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = FieldAllocator<U>;
  };
  FieldAllocator() = default;
  template <class U>
  FieldAllocator(const FieldAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
template <class T>
using FieldVector = std::vector<T, FieldAllocator<T>>;

// A grid of values row by row, its rows kept in bands of a few rows that
// copies of the grid share: a copy costs a pointer per band and per row,
// and a band is copied only when a write meets it while shared. A placer
// cache's checkpoints each keep the field as it was, and a placement
// changes only the rows around it.
template <class T>
class BandedRows {
 public:
  // Bands of 2^band_shift rows.
  void assign(int width, int rows, int band_shift, T value) {
    width_ = width;
    band_shift_ = band_shift;
    const int band_rows = 1 << band_shift;
    const int bands = (rows + band_rows - 1) >> band_shift;
    bands_.clear();
    rows_.assign(static_cast<std::size_t>(rows), nullptr);
    for (int b = 0; b < bands; ++b) {
      const int n = std::min(band_rows, rows - b * band_rows);
      auto band = std::make_shared<FieldVector<T>>();
      band->assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(width), value);
      bands_.push_back(std::move(band));
      point_rows(b);
    }
  }
  int width() const { return width_; }
  int rows() const { return static_cast<int>(rows_.size()); }
  const T* row(int j) const { return rows_[static_cast<std::size_t>(j)]; }
  T at(int i, int j) const { return row(j)[i]; }
  // Row j for writing: its band made this grid's own first.
  T* own_row(int j) {
    const int b = j >> band_shift_;
    if (bands_[static_cast<std::size_t>(b)].use_count() > 1) [[unlikely]]
      own_band(b);
    return rows_[static_cast<std::size_t>(j)];
  }
  // Rows j0..j1 for writing through owned_row: their bands made this
  // grid's own first.
  void own_rows(int j0, int j1) {
    for (int b = j0 >> band_shift_; b <= j1 >> band_shift_; ++b)
      if (bands_[static_cast<std::size_t>(b)].use_count() > 1) own_band(b);
  }
  // Row j of a band made this grid's own before (own_row, own_rows) and not
  // shared since.
  T* owned_row(int j) { return rows_[static_cast<std::size_t>(j)]; }
  void fill(T value) {
    for (int j = 0; j < rows(); ++j) std::fill_n(own_row(j), width_, value);
  }

 private:
  [[gnu::noinline]] void own_band(int b) {
    std::shared_ptr<FieldVector<T>>& band = bands_[static_cast<std::size_t>(b)];
    auto own = std::make_shared<FieldVector<T>>();
    own->resize(band->size());
    if (!band->empty()) std::memcpy(own->data(), band->data(), band->size() * sizeof(T));
    band = std::move(own);
    point_rows(b);
  }
  void point_rows(int b) {
    T* at = bands_[static_cast<std::size_t>(b)]->data();
    const int end = std::min(rows(), (b + 1) << band_shift_);
    for (int j = b << band_shift_; j < end; ++j, at += width_) rows_[static_cast<std::size_t>(j)] = at;
  }

  int width_ = 0, band_shift_ = 0;
  std::vector<std::shared_ptr<FieldVector<T>>> bands_;
  std::vector<T*> rows_;
};

// For the centres of a square grid over the sheet: an upper bound of the
// distance to the nearest disc of a placed part (distances beyond every
// moving disc's reach are left larger). Brought up to date lazily, like the
// free regions; shared between copies of a placer cache until one changes,
// and then its copies share the bands of rows that stay the same.
struct ClearanceField {
  kernel::P origin;  // the sheet's lower left corner
  double step = 0.0;
  int nx = 0, ny = 0;
  // The bands of cell rows, and of rows of squares and of their two by two
  // groups below: eight cell rows, two rows of squares a band.
  static constexpr int band_shift = 3, square_band_shift = 1;
  BandedRows<float> clear;  // nx x ny
  std::uint64_t applied = 0;  // placed entries already taken in
  // The least and the largest value of each square of block x block cells
  // (fewer at the far sides); and the same over each two by two squares
  // (those that exist) starting one square to the left and below, with rows
  // and columns from -1 (kept from 0): whole squares of cells that are
  // surely covered or surely open are settled from these without looking at
  // their cells.
  static constexpr int block = 4;
  int bnx = 0, bny = 0;
  BandedRows<float> block_min, block_max;  // bnx x bny
  BandedRows<float> pair_min, pair_max;    // (bnx + 1) x (bny + 1)
  // One bit per cell, set where the value is below 0 (inside a placed disc),
  // `words` to a row: those cells are covered whatever else comes, and a
  // further disc passes over them a word at a time.
  int words = 0;
  BandedRows<std::uint64_t> inside;
  std::vector<double> centre_x, centre_y;  // of each column's and each row's cells
};

// The index of the grid cell along one axis that holds v, for cells of size
// `step` from `origin`: -1 below the first, n above the last (and for NaN).
int grid_cell(double v, double origin, double step, int n);

void update_clearance(std::shared_ptr<ClearanceField>& field, const NestProblem& problem,
                      std::span<const PlacedPart> placed);

// The cells of the field's grid moved back by the first disc's centre, as
// reference points of a moving part whose discs (about its reference point,
// turned into its orientation) are `moving`: flagged where the part surely
// has no room, because one of its discs would overlap some placed disc by
// more than a safety margin wherever in the cell its reference point lay.
// One flag per cell, row by row; only cells i0..i1 of rows j0..j1 are
// looked at (the others stay unflagged).
std::vector<std::uint8_t> covered_positions(const ClearanceField& field, std::span<const InteriorDisc> moving,
                                            int i0, int j0, int i1, int j1);
// The same into `out`, sized to one flag per cell of the field: only the
// cells looked at are written, the others keep what they held, so that one
// buffer serves call after call.
void covered_positions(const ClearanceField& field, std::span<const InteriorDisc> moving, int i0, int j0, int i1,
                       int j1, std::vector<std::uint8_t>& out);

}  // namespace torvane::nest
