#include "platform/list_sorting.h"

#include "platform/text_helpers.h"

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

// Sorts lo..hi of `list` by `keys`, which are moved along with their elements. Each key is computed
// once up front: the order is the same as recomputing it at every comparison, and a key that cannot be
// computed fails before the list is touched. The smaller side of each partition is sorted by a
// recursive call and the larger one by the loop, so the stack depth stays logarithmic even for a list
// of thousands of equal keys (each partition of which takes only one element off).
// `companion`, when given, is a second list whose elements move with those of `list`.
void sortRange(std::vector<std::string>& list, std::vector<std::string>& keys, int lo, int hi,
               std::vector<std::string>* companion = nullptr) {
  auto exchange = [&](int a, int b) {
    if (a == b) return;
    swapStrings(list[static_cast<std::size_t>(a)], list[static_cast<std::size_t>(b)]);
    if (companion) swapStrings((*companion)[static_cast<std::size_t>(a)], (*companion)[static_cast<std::size_t>(b)]);
    keys[static_cast<std::size_t>(a)].swap(keys[static_cast<std::size_t>(b)]);
  };
  auto key = [&](int index) -> const std::string& { return keys[static_cast<std::size_t>(index)]; };

  while (lo < hi) {
    if (hi - lo == 1) {
      if (key(lo) > key(hi)) exchange(lo, hi);  // equal keys stay as they are
      return;
    }
    int pivot = roundHalfEven(nextDraw() * (hi - lo) + lo);
    exchange(hi, pivot);
    const std::string pivotKey = key(hi);

    // Scanning on from where the last exchange left i and j reaches the same positions as starting
    // both scans again from the ends: everything already passed stays on its side.
    int i = lo;
    int j = hi;
    do {
      while (i < j && key(i) <= pivotKey) ++i;
      while (j > i && key(j) >= pivotKey) --j;
      if (i < j) exchange(i, j);
    } while (i < j);
    exchange(i, hi);

    if (i - lo < hi - i) {
      sortRange(list, keys, lo, i - 1, companion);
      lo = i + 1;
    } else {
      sortRange(list, keys, i + 1, hi, companion);
      hi = i - 1;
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
  sortRange(list, keys, lo, hi, companion);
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
  std::vector<std::string> fields = splitText(line, "|");
  if (fields.size() < 4) throw std::out_of_range("Subscript out of range");
  return fields[3];
}

void swapStrings(std::string& a, std::string& b) {
  std::string kept = std::move(a);
  a = std::move(b);
  b = std::move(kept);
}

}  // namespace platform
