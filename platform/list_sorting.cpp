#include "platform/list_sorting.h"

#include "platform/text_helpers.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <utility>

namespace platform {

namespace {

// The process's pivot generator. Its fixed seed makes every run draw the same pivots, so lines with
// equal keys come out in the same order in every run of the same record.
constexpr std::uint32_t kPivotSeed = 5489u;

double nextDraw() {
  static std::mt19937 generator(kPivotSeed);
  return static_cast<double>(generator()) / 4294967296.0;  // [0, 1)
}

// The nearest whole number, an exact half going to the even neighbour.
int roundHalfEven(double value) {
  double floor = std::floor(value);
  double rest = value - floor;
  auto whole = static_cast<int>(floor);
  if (rest > 0.5 || (rest == 0.5 && whole % 2 != 0)) ++whole;
  return whole;
}

// Every comparison the sorts made in this process (tests bound a sort's work by it).
std::atomic<std::uint64_t> comparisonsMade{0};

// Sorts lo..hi of `list` by `keys`, which are moved along with their elements. Each key is computed
// once up front: the order is the same as recomputing it at every comparison, and a key that cannot be
// computed fails before the list is touched. Each partition splits the range three ways, below, equal
// to and above the pivot key, and only the outer two are sorted further: a record of one group (every
// key equal) is one pass, so the sort stays O(n log n) whatever the keys. The smaller side is sorted by
// a recursive call and the larger one by the loop, so the stack depth stays logarithmic.
// `companion`, when given, is a second list whose elements move with those of `list`.
void sortRange(std::vector<std::string>& list, std::vector<std::string>& keys, int lo, int hi,
               std::uint64_t& comparisons, std::vector<std::string>* companion = nullptr) {
  auto exchange = [&](int a, int b) {
    if (a == b) return;
    swapStrings(list[static_cast<std::size_t>(a)], list[static_cast<std::size_t>(b)]);
    if (companion) swapStrings((*companion)[static_cast<std::size_t>(a)], (*companion)[static_cast<std::size_t>(b)]);
    keys[static_cast<std::size_t>(a)].swap(keys[static_cast<std::size_t>(b)]);
  };
  auto key = [&](int index) -> const std::string& { return keys[static_cast<std::size_t>(index)]; };

  while (lo < hi) {
    ++comparisons;
    if (hi - lo == 1) {
      if (key(lo) > key(hi)) exchange(lo, hi);  // equal keys stay as they are
      return;
    }
    const int pivot = roundHalfEven(nextDraw() * (hi - lo) + lo);
    const std::string pivotKey = key(pivot);

    // lo..below-1 sort before the pivot key, below..at-1 equal it, above+1..hi sort after it.
    int below = lo;
    int at = lo;
    int above = hi;
    while (at <= above) {
      ++comparisons;
      const int order = key(at).compare(pivotKey);
      if (order < 0) {
        exchange(below++, at++);
      } else if (order > 0) {
        exchange(at, above--);
      } else {
        ++at;
      }
    }

    if (below - lo < hi - above) {
      sortRange(list, keys, lo, below - 1, comparisons, companion);
      lo = above + 1;
    } else {
      sortRange(list, keys, above + 1, hi, comparisons, companion);
      hi = below - 1;
    }
  }
}

void sortByKey(std::vector<std::string>& list, int lo, int hi, const std::function<std::string(const std::string&)>& keyOf,
               std::vector<std::string>* companion = nullptr) {
  if (lo >= hi) return;
  if (lo < 0 || static_cast<std::size_t>(hi) >= list.size()) throw std::out_of_range("Subscript out of range");
  if (companion && static_cast<std::size_t>(hi) >= companion->size()) throw std::out_of_range("Subscript out of range");
  std::vector<std::string> keys(list.size());
  for (int index = lo; index <= hi; ++index) {
    keys[static_cast<std::size_t>(index)] = upperCase(keyOf(list[static_cast<std::size_t>(index)]));
  }
  std::uint64_t comparisons = 0;
  sortRange(list, keys, lo, hi, comparisons, companion);
  comparisonsMade += comparisons;
}

}  // namespace

void quickSortNoCase(std::vector<std::string>& list, int lo, int hi) {
  sortByKey(list, lo, hi, [](const std::string& line) { return line; });
}

void quickSortByField4(std::vector<std::string>& list, int lo, int hi) {
  sortByKey(list, lo, hi, recordField4);
}

void quickSortPair(std::vector<std::string>& keys, std::vector<std::string>& values, int lo, int hi) {
  sortByKey(keys, lo, hi, [](const std::string& key) { return key; }, &values);
}

std::string recordField4(const std::string& line) {
  if (line.empty()) return {};
  std::size_t start = 0;
  for (int field = 0; field < 3; ++field) {
    const std::size_t bar = line.find('|', start);
    if (bar == std::string::npos) throw std::out_of_range("Subscript out of range");
    start = bar + 1;
  }
  return line.substr(start, line.find('|', start) - start);
}

std::vector<std::size_t> listedOrder(const std::vector<std::string_view>& names) {
  // The keys side by side in one text: the same byte transform as fs::lessNoCase, made once per name.
  std::size_t total = 0;
  for (std::string_view name : names) total += name.size();
  std::string keys;
  keys.reserve(total);
  struct Keyed {
    std::size_t start, length, position;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(names.size());
  for (std::size_t position = 0; position < names.size(); ++position) {
    keyed.push_back({keys.size(), names[position].size(), position});
    for (char c : names[position]) keys.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  const std::string_view all = keys;
  std::sort(keyed.begin(), keyed.end(), [&](const Keyed& left, const Keyed& right) {
    // Compared as unsigned bytes, as lessNoCase compares its upper-cased characters.
    const int order = all.substr(left.start, left.length).compare(all.substr(right.start, right.length));
    return order != 0 ? order < 0 : names[left.position] < names[right.position];
  });
  std::vector<std::size_t> order;
  order.reserve(keyed.size());
  for (const Keyed& entry : keyed) order.push_back(entry.position);
  return order;
}

std::uint64_t sortComparisons() { return comparisonsMade.load(); }

void swapStrings(std::string& a, std::string& b) {
  std::string kept = std::move(a);
  a = std::move(b);
  b = std::move(kept);
}

}  // namespace platform
