#include "geometry/join.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "base/numbers.hpp"

namespace torvane::geometry {
namespace {

using kernel::P;
using kernel::Pline;
using kernel::PlineVertex;

constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
constexpr double join_tolerance_sq = join_tolerance * join_tolerance;

struct Cell {
  std::int64_t x = 0;
  std::int64_t y = 0;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Cell -> the last endpoint placed in it: an open-addressing table with
// linear probing, sized once for every endpoint. Only probed, never listed.
class CellTable {
 public:
  explicit CellTable(std::size_t entries) {
    std::size_t capacity = 16;
    while (capacity < entries * 2) capacity *= 2;
    slots_.resize(capacity);
    mask_ = capacity - 1;
  }

  // The endpoint stored for the cell, or none.
  std::size_t find(const Cell& c) const {
    for (std::size_t k = hash(c) & mask_;; k = (k + 1) & mask_) {
      const Slot& s = slots_[k];
      if (s.endpoint == none) return none;
      if (s.cell == c) return s.endpoint;
    }
  }

  // Stores e for the cell and returns the endpoint stored before, or none.
  std::size_t replace(const Cell& c, std::size_t e) {
    for (std::size_t k = hash(c) & mask_;; k = (k + 1) & mask_) {
      Slot& s = slots_[k];
      if (s.endpoint == none) {
        s = {c, e};
        return none;
      }
      if (s.cell == c) return std::exchange(s.endpoint, e);
    }
  }

 private:
  struct Slot {
    Cell cell;
    std::size_t endpoint = none;
  };

  static std::size_t hash(const Cell& c) {
    // SplitMix64's finaliser over both coordinates.
    std::uint64_t h = static_cast<std::uint64_t>(c.x) * 0x9E3779B97F4A7C15ULL ^
                      static_cast<std::uint64_t>(c.y);
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBULL;
    h ^= h >> 31;
    return static_cast<std::size_t>(h);
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

Cell cell_of(P p) {
  return {base::saturating_cast<std::int64_t>(std::floor(p.x / join_tolerance)),
          base::saturating_cast<std::int64_t>(std::floor(p.y / join_tolerance))};
}

// A neighbouring cell; wraps at the ends of the integer range, where the
// distance test then finds nothing near.
std::int64_t offset_cell(std::int64_t c, int d) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(c) + static_cast<std::uint64_t>(d));
}

// Root of i's set, pointing each visited entry at its grandparent.
std::size_t find_root(std::vector<std::size_t>& parent, std::size_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// Unites two sets; the smaller root stays the root.
void unite(std::vector<std::size_t>& parent, std::size_t a, std::size_t b) {
  const std::size_t ra = find_root(parent, a);
  const std::size_t rb = find_root(parent, b);
  if (ra < rb) {
    parent[rb] = ra;
  } else if (rb < ra) {
    parent[ra] = rb;
  }
}

P endpoint_position(const std::vector<Pline>& paths, std::size_t e) {
  const Pline& pl = paths[e / 2];
  return kernel::vertex_point(e % 2 == 0 ? pl.vertices.front() : pl.vertices.back());
}

std::size_t partner(std::size_t e) { return e % 2 == 1 ? e - 1 : e + 1; }

// The endpoints grouped into junctions. Arrays indexed by a root hold that
// junction's data.
struct Junctions {
  std::vector<std::size_t> root;      // per endpoint
  std::vector<P> position;            // per root: mean of its endpoints
  std::vector<std::size_t> begin;     // per root: its incidence list in `ends`
  std::vector<std::size_t> end;
  std::vector<std::size_t> ends;      // incidence lists, each ascending
  std::vector<std::size_t> next_free; // per root: no untaken path before this entry
};

Junctions group_endpoints(const std::vector<Pline>& paths) {
  const std::size_t count = paths.size() * 2;
  std::vector<P> points(count);
  for (std::size_t e = 0; e < count; ++e) points[e] = endpoint_position(paths, e);

  std::vector<std::size_t> parent(count);
  for (std::size_t e = 0; e < count; ++e) parent[e] = e;

  // Each cell's endpoints as a linked list: the table holds the last one
  // placed and `earlier` links to the one placed before it in the same cell.
  CellTable last_in_cell(count);
  std::vector<std::size_t> earlier(count, none);
  for (std::size_t i = 0; i < count; ++i) {
    const P pi = points[i];
    const Cell ci = cell_of(pi);
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        const std::size_t last = last_in_cell.find({offset_cell(ci.x, dx), offset_cell(ci.y, dy)});
        for (std::size_t j = last; j != none; j = earlier[j]) {
          const double ex = points[j].x - pi.x;
          const double ey = points[j].y - pi.y;
          if (ex * ex + ey * ey <= join_tolerance_sq) unite(parent, i, j);
        }
      }
    }
    earlier[i] = last_in_cell.replace(ci, i);
  }

  // Resolved in ascending order, each entry ends up holding its root.
  for (std::size_t e = 0; e < count; ++e) parent[e] = find_root(parent, e);
  Junctions j;
  j.root = std::move(parent);

  // Sums first, then each junction's mean in place; `end` counts members
  // until it becomes the end of the incidence list.
  j.position.assign(count, P{0.0, 0.0});
  j.begin.resize(count);
  j.end.assign(count, 0);
  for (std::size_t e = 0; e < count; ++e) {
    const std::size_t r = j.root[e];
    j.position[r].x += points[e].x;
    j.position[r].y += points[e].y;
    ++j.end[r];
  }
  std::size_t offset = 0;
  for (std::size_t r = 0; r < count; ++r) {
    const std::size_t members = j.end[r];
    if (members == 0) continue;
    const double scale = 1.0 / static_cast<double>(members);
    j.position[r] = {j.position[r].x * scale, j.position[r].y * scale};
    j.begin[r] = offset;
    j.end[r] = offset;
    offset += members;
  }
  j.ends.resize(count);
  for (std::size_t e = 0; e < count; ++e) j.ends[j.end[j.root[e]]++] = e;
  j.next_free = j.begin;
  return j;
}

// The first endpoint in the junction's incidence list whose path is not
// taken, or none. Paths are never released, so the scan resumes where the
// last one stopped.
std::size_t first_free_end(Junctions& j, std::size_t root, const std::vector<char>& taken) {
  std::size_t& k = j.next_free[root];
  while (k < j.end[root] && taken[j.ends[k] / 2]) ++k;
  return k < j.end[root] ? j.ends[k] : none;
}

struct Piece {
  std::size_t path = 0;
  bool reversed = false;
};

// The chain's paths put end to end, their ends moved onto their junctions;
// a closed chain leaves out the last vertex, which is its first.
Pline assemble(std::vector<Pline>& paths, const Junctions& j, const std::vector<Piece>& pieces,
               bool closed) {
  Pline out;
  out.closed = closed;
  std::size_t total = 1;
  for (const Piece& piece : pieces) total += paths[piece.path].vertices.size() - 1;
  out.vertices.reserve(total);
  PlineVertex last{};
  for (const Piece& piece : pieces) {
    Pline pl = std::move(paths[piece.path]);
    if (piece.reversed) kernel::pline_invert(pl);
    const std::size_t from = piece.reversed ? 2 * piece.path + 1 : 2 * piece.path;
    const P a = j.position[j.root[from]];
    const P b = j.position[j.root[partner(from)]];
    pl.vertices.front().x = a.x;
    pl.vertices.front().y = a.y;
    pl.vertices.back().x = b.x;
    pl.vertices.back().y = b.y;
    out.vertices.insert(out.vertices.end(), pl.vertices.begin(), pl.vertices.end() - 1);
    last = pl.vertices.back();
  }
  if (!closed) out.vertices.push_back(last);
  return out;
}

}  // namespace

JoinedPaths join_open_paths(std::vector<Pline> paths) {
  std::erase_if(paths, [](const Pline& pl) { return pl.vertices.empty(); });
  Junctions j = group_endpoints(paths);
  std::vector<char> taken(paths.size(), 0);
  JoinedPaths result;

  std::vector<Piece> forward;
  std::vector<Piece> backward;  // front pieces, nearest to the first path first
  for (std::size_t p = 0; p < paths.size(); ++p) {
    if (taken[p]) continue;
    taken[p] = 1;
    forward.assign(1, Piece{p, false});
    backward.clear();
    std::size_t start = 2 * p;
    std::size_t end = 2 * p + 1;
    const std::size_t home = j.root[start];

    bool closed = false;
    for (;;) {
      if (j.root[end] == home) {
        closed = true;
        break;
      }
      const std::size_t e = first_free_end(j, j.root[end], taken);
      if (e == none) break;
      taken[e / 2] = 1;
      forward.push_back({e / 2, e % 2 == 1});
      end = partner(e);
    }
    if (!closed) {
      for (;;) {
        const std::size_t e = first_free_end(j, j.root[start], taken);
        if (e == none) break;
        taken[e / 2] = 1;
        backward.push_back({e / 2, e % 2 == 0});
        start = partner(e);
      }
    }

    std::vector<Piece> pieces(backward.rbegin(), backward.rend());
    pieces.insert(pieces.end(), forward.begin(), forward.end());
    Pline pl = assemble(paths, j, pieces, closed);
    if (closed) {
      result.loops.push_back(std::move(pl));
    } else {
      result.open_chains.push_back(
          {std::move(pl), j.position[j.root[start]], j.position[j.root[end]]});
    }
  }
  return result;
}

}  // namespace torvane::geometry
