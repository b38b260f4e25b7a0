// Keeping group mates apart. The public helpers are the plain definitions;
// separarPorGrupo runs the same search on a faster
// representation (see `Search`) and returns exactly the same arrangement.
#include <algorithm>
#include <array>
#include <bit>
#include <unordered_map>

#include "core/engine/bracket/bracket.hpp"

namespace quelvas::bracket {

int64_t bandaDeSeed(int64_t s) {
  if (s < 0) return -1;
  if (s == 0) return 0;
  return std::bit_width(static_cast<uint64_t>(s));
}

int64_t rondaDeEncuentro(int64_t i, int64_t j) {
  if (i == j) return 1;
  return std::bit_width(static_cast<uint64_t>(i ^ j));
}

int64_t penalizacion(int64_t k, int64_t rounds) { return int64_t{1} << (rounds - k); }

std::string_view grupoDe(const Entrant& e) {
  if (e.Source == kSourceGroupWinner) return e.SourceRef;
  return {};
}

namespace {
bool movable(const Entrant& e) { return e.Source == kSourceGroupWinner && !e.SourceRef.empty(); }
bool facesBye(const std::vector<Entrant>& places, size_t i) {
  const size_t o = i ^ 1;
  return o < places.size() && places[o].Source == kSourceBye;
}
int64_t tierOf(const std::vector<int64_t>& order, size_t i) { return i < order.size() ? bandaDeSeed(order[i]) : -1; }
}  // namespace

int64_t costoDePuesto(const std::vector<Entrant>& places, size_t i, int64_t rounds) {
  const auto g = grupoDe(places[i]);
  if (g.empty()) return 0;
  int64_t c = 0;
  for (size_t j = 0; j < places.size(); ++j) {
    if (j != i && grupoDe(places[j]) == g)
      c += penalizacion(rondaDeEncuentro(static_cast<int64_t>(i), static_cast<int64_t>(j)), rounds);
  }
  return c;
}

int64_t costoSeparacion(const std::vector<Entrant>& places, int64_t rounds) {
  int64_t s = 0;
  for (size_t i = 0; i < places.size(); ++i) s += costoDePuesto(places, i, rounds);
  return s / 2;
}

int64_t deltaIntercambio(const std::vector<Entrant>& places, size_t i, size_t j, int64_t rounds) {
  // Costs of i and j after the swap minus before, computed without touching
  // the arrangement: after the swap place i holds j's group and vice versa.
  auto costAs = [&](size_t at, std::string_view g, size_t other, std::string_view otherG) {
    if (g.empty()) return int64_t{0};
    int64_t c = 0;
    for (size_t y = 0; y < places.size(); ++y) {
      if (y == at) continue;
      const std::string_view gy = y == other ? otherG : grupoDe(places[y]);
      if (gy == g) c += penalizacion(rondaDeEncuentro(static_cast<int64_t>(at), static_cast<int64_t>(y)), rounds);
    }
    return c;
  };
  const auto gi = grupoDe(places[i]), gj = grupoDe(places[j]);
  const int64_t before = costAs(i, gi, j, gj) + costAs(j, gj, i, gi);
  const int64_t after = costAs(i, gj, j, gi) + costAs(j, gi, i, gj);
  return after - before;
}

bool intercambiable(const std::vector<Entrant>& places, const std::vector<int64_t>& order, size_t i, size_t j) {
  return movable(places[i]) && movable(places[j]) && tierOf(order, i) == tierOf(order, j) &&
         facesBye(places, i) == facesBye(places, j);
}

bool mejoraLocal(std::vector<Entrant>& places, const std::vector<int64_t>& order, int64_t rounds) {
  for (int pass = 0; pass < 64; ++pass) {
    bool swapped = false;
    for (size_t i = 0; i < places.size(); ++i) {
      for (size_t j = i + 1; j < places.size(); ++j) {
        if (!intercambiable(places, order, i, j)) continue;
        if (deltaIntercambio(places, i, j, rounds) < 0) {
          std::swap(places[i], places[j]);
          swapped = true;
        }
      }
    }
    if (!swapped) return true;
  }
  return false;
}

namespace {

// Lower bound of the cost of k group mates in a bracket of 2^r places: split
// as evenly as possible between the two halves, recursively (the even split
// is the best one for every k <= 2^r, r <= 8; checked against the split
// search in bracket_test).
int64_t minGroupCost(int64_t k, int64_t r) {
  if (k < 2 || r < 1) return 0;
  const int64_t a = (k + 1) / 2, b = k / 2;
  return a * b + 2 * (minGroupCost(a, r - 1) + minGroupCost(b, r - 1));
}

using Bits = std::array<uint64_t, 4>;  // one bit per place (at most 256)

// Penalties of a bracket of 256 places: kPen[x][y] = 2^(8 - rondaDeEncuentro),
// 0 on the diagonal. A bracket of 2^R places uses the top-left corner; its
// penalties are these divided by 2^(8 - R), so the search works in these
// units (a common factor changes no comparison).
const std::array<std::array<uint8_t, 256>, 256>& penTable() {
  static const auto t = [] {
    std::array<std::array<uint8_t, 256>, 256> p{};
    for (unsigned x = 0; x < 256; ++x)
      for (unsigned y = 0; y < 256; ++y) p[x][y] = x == y ? 0 : static_cast<uint8_t>(256u >> std::bit_width(x ^ y));
    return p;
  }();
  return t;
}

// The separation search over small integers. Per place: its group number
// (-1 none) and swap class (tier and bye status; -1 not movable). W[g][x] is
// the sum of penalties between place x and the places of group g other than
// x, so a swap change is four look-ups. A pair can only have a negative swap
// change when one of its two groups moved since the start of the previous
// pass (otherwise it was already found non-negative there), so each pass
// evaluates only pairs that touch such a "dirty" group; the scan order and
// every swap are those of the plain search.
class Search {
 public:
  Search(const std::vector<Entrant>& places, const std::vector<int64_t>& order, int64_t rounds)
      : N_(static_cast<int>(places.size())), R_(static_cast<int>(rounds)) {
    g_.assign(N_, -1);
    cls_.assign(N_, -1);
    who_.resize(N_);
    std::unordered_map<std::string_view, int> groupIds;
    std::vector<std::pair<int64_t, bool>> classes;
    for (int p = 0; p < N_; ++p) {
      who_[p] = p;
      if (!movable(places[p])) continue;
      auto [it, added] = groupIds.try_emplace(places[p].SourceRef, static_cast<int>(groupIds.size()));
      g_[p] = it->second;
      const std::pair<int64_t, bool> key{tierOf(order, p), facesBye(places, p)};
      auto c = std::find(classes.begin(), classes.end(), key);
      if (c == classes.end()) c = classes.insert(classes.end(), key);
      cls_[p] = static_cast<int>(c - classes.begin());
      movable_.push_back(p);
    }
    G_ = static_cast<int>(groupIds.size());
    classMask_.assign(classes.size(), Bits{});
    classPlaces_.assign(classes.size(), {});
    classIdx_.assign(N_, -1);
    for (int p : movable_) {
      classMask_[cls_[p]][p >> 6] |= uint64_t{1} << (p & 63);
      classIdx_[p] = static_cast<int>(classPlaces_[cls_[p]].size());
      classPlaces_[cls_[p]].push_back(p);
    }
    pen_ = &penTable();

    members_.assign(G_, {});
    for (int p : movable_) members_[g_[p]].push_back(p);
    W_.assign(static_cast<size_t>(G_) * N_, 0);
    for (int gr = 0; gr < G_; ++gr) {
      int32_t* w = &W_[static_cast<size_t>(gr) * N_];
      for (int y : members_[gr])
        for (int x = 0; x < N_; ++x) w[x] += pen(x, y);
    }
    total_ = 0;
    for (int p : movable_) total_ += W_[static_cast<size_t>(g_[p]) * N_ + p];
    total_ /= 2;
    for (int gr = 0; gr < G_; ++gr) lowerBound_ += minGroupCost(static_cast<int64_t>(members_[gr].size()), R_);
    lowerBound_ <<= (8 - R_);  // in the units of penTable
    gDirty_.assign(G_, 0);
    gChanged_.assign(G_, 0);
  }

  std::vector<Entrant> run(const std::vector<Entrant>& places) {
    if (G_ > 0) separate();
    std::vector<Entrant> out;
    out.reserve(N_);
    for (int p = 0; p < N_; ++p) out.push_back(places[who_[p]]);
    return out;
  }

 private:
  int32_t pen(int x, int y) const { return (*pen_)[x][y]; }
  int32_t& W(int gr, int x) { return W_[static_cast<size_t>(gr) * N_ + x]; }

  int64_t delta(int i, int j) {
    const int gi = g_[i], gj = g_[j];
    if (gi == gj) return 0;
    return int64_t{W(gj, i)} + W(gi, j) - W(gi, i) - W(gj, j) - 2 * int64_t{pen(i, j)};
  }

  void markChanged(int gr) {
    if (!gChanged_[gr]) {
      gChanged_[gr] = 1;
      changedList_.push_back(gr);
    }
    if (!gDirty_[gr]) {
      gDirty_[gr] = 1;
      for (int p : members_[gr]) dirtyPlaces_[p >> 6] |= uint64_t{1} << (p & 63);
    }
  }

  // Marks every group as moved (before a search from an arrangement that is
  // not known to be a local optimum).
  void allDirty() {
    clearDirty();
    for (int gr = 0; gr < G_; ++gr) markChanged(gr);
  }
  void clearDirty() {
    std::fill(gDirty_.begin(), gDirty_.end(), 0);
    for (int gr : changedList_) gChanged_[gr] = 0;
    changedList_.clear();
    dirtyPlaces_ = Bits{};
  }

  void swapPlaces(int i, int j) {
    const int gi = g_[i], gj = g_[j];
    std::swap(who_[i], who_[j]);
    if (gi == gj) return;
    total_ += delta(i, j);
    int32_t* wi = &W_[static_cast<size_t>(gi) * N_];
    int32_t* wj = &W_[static_cast<size_t>(gj) * N_];
    const uint8_t* pj = (*pen_)[j].data();
    const uint8_t* pi = (*pen_)[i].data();
    for (int x = 0; x < N_; ++x) {
      const int32_t d = int32_t{pj[x]} - int32_t{pi[x]};
      wi[x] += d;
      wj[x] -= d;
    }
    std::replace(members_[gi].begin(), members_[gi].end(), i, j);
    std::replace(members_[gj].begin(), members_[gj].end(), j, i);
    g_[i] = gj;
    g_[j] = gi;
    markChanged(gi);
    markChanged(gj);
    dirtyPlaces_[i >> 6] |= uint64_t{1} << (i & 63);
    dirtyPlaces_[j >> 6] |= uint64_t{1} << (j & 63);
    if (logging_) log_.emplace_back(i, j);
  }

  // Clears the bits of places 0 .. p.
  static void clearUpTo(Bits& mask, int p) {
    for (int w = 0; w < (p >> 6); ++w) mask[w] = 0;
    const int b = (p & 63) + 1;
    mask[p >> 6] &= b == 64 ? 0 : ~uint64_t{0} << b;
  }

  // One step of the scan: swaps i and j when that lowers the cost.
  bool tryPair(int i, int j) {
    if (delta(i, j) < 0) {
      swapPlaces(i, j);
      return true;
    }
    return false;
  }

  // mejoraLocal. The groups moved before the call are the dirty ones of the
  // first pass. Returns true when the search ended on a pass without a swap.
  bool localSearch() {
    for (int pass = 0; pass < 64; ++pass) {
      // Dirty in this pass: moved since the start of the previous pass.
      std::vector<int> prev = std::move(changedList_);
      changedList_.clear();
      for (int gr : prev) gChanged_[gr] = 0;
      bool swapped = false;
      for (int i : movable_) {
        const int c = cls_[i];
        int from = i;  // scan the places of the class after `from`
        if (!gDirty_[g_[i]]) {
          // Only pairs with a dirty place can have a negative change.
          Bits mask = classMask_[c];
          for (int w = 0; w < 4; ++w) mask[w] &= dirtyPlaces_[w];
          clearUpTo(mask, i);
          bool nowDirty = false;
          for (int w = 0; w < 4 && !nowDirty; ++w) {
            for (uint64_t bits = mask[w]; bits; bits &= bits - 1) {
              const int j = (w << 6) + std::countr_zero(bits);
              if (tryPair(i, j)) {
                swapped = true;
                nowDirty = true;  // i's group moved: every later pair counts
                from = j;
                break;
              }
            }
          }
          if (!nowDirty) continue;
        }
        const auto& list = classPlaces_[c];
        for (size_t k = static_cast<size_t>(classIdx_[from]) + 1; k < list.size(); ++k) {
          if (tryPair(i, list[k])) swapped = true;
        }
      }
      // Groups moved in the previous pass and not in this one stop being dirty.
      for (int gr : prev) {
        if (!gChanged_[gr]) gDirty_[gr] = 0;
      }
      dirtyPlaces_ = Bits{};
      for (int gr = 0; gr < G_; ++gr) {
        if (gDirty_[gr])
          for (int p : members_[gr]) dirtyPlaces_[p >> 6] |= uint64_t{1} << (p & 63);
      }
      if (!swapped) return true;
    }
    return false;
  }

  void separate() {
    allDirty();
    bool optimal = localSearch();
    int64_t b = total_;
    for (int kick = 0; kick < 32 && b > 0; ++kick) {
      if (b <= lowerBound_) break;  // no trial can go below b
      bool kept = false;
      for (int l : movable_) {
        if (W(g_[l], l) == 0) continue;
        for (int m : movable_) {
          if (m == l || cls_[m] != cls_[l]) continue;
          // Same group: the copy equals the arrangement; from a local
          // optimum the search changes nothing and c == b.
          if (optimal && g_[m] == g_[l]) continue;
          if (optimal) clearDirty(); else allDirty();
          logging_ = true;
          log_.clear();
          swapPlaces(l, m);
          const bool opt = localSearch();
          logging_ = false;
          if (total_ < b) {
            b = total_;
            optimal = opt;
            kept = true;
            break;
          }
          for (auto it = log_.rbegin(); it != log_.rend(); ++it) swapPlaces(it->first, it->second);
        }
        if (kept) break;
      }
      if (!kept) break;
    }
  }

  int N_, R_, G_ = 0;
  std::vector<int> g_, cls_, who_, movable_;
  std::vector<Bits> classMask_;
  std::vector<std::vector<int>> classPlaces_;  // movable places of each class, top first
  std::vector<int> classIdx_;                  // index of a place in its class list
  std::vector<std::vector<int>> members_;
  std::vector<int32_t> W_;
  const std::array<std::array<uint8_t, 256>, 256>* pen_ = nullptr;
  int64_t total_ = 0, lowerBound_ = 0;
  std::vector<uint8_t> gDirty_, gChanged_;
  std::vector<int> changedList_;
  Bits dirtyPlaces_{};
  bool logging_ = false;
  std::vector<std::pair<int, int>> log_;
};

}  // namespace

std::vector<Entrant> separarPorGrupo(const std::vector<Entrant>& places, const std::vector<int64_t>& order,
                                     int64_t rounds) {
  // The search needs 2^rounds places, at most 256; anything else has nothing
  // it could rearrange consistently and comes back unchanged.
  if (rounds < 1 || rounds > 8 || places.size() != (size_t{1} << rounds)) return places;
  Search s(places, order, rounds);
  return s.run(places);
}

}  // namespace quelvas::bracket
