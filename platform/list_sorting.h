#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// In-place sorts of lo..hi (inclusive) that bring the uploads of one user, or of one group, next to
// each other. Keys are upper-cased and compared byte by byte, so case is ignored and "_" sorts after
// every letter. The pivot comes from a generator that starts from the same state in every process, so
// one input always sorts to the same order; elements with equal keys end in no defined order. Nothing
// happens when lo is not below hi.
void quickSortNoCase(std::vector<std::string>& list, int lo, int hi);
// Keyed on recordField4 (the group of an upload record line). Throws std::out_of_range, with the list
// left as it was, when a non-empty element has fewer than four fields.
void quickSortByField4(std::vector<std::string>& list, int lo, int hi);

// Sorts keys lo..hi like quickSortNoCase and moves each element of `values` with its key (the two
// lists are parallel). Throws std::out_of_range, with both lists left as they were, when hi lies
// outside either list.
void quickSortPair(std::vector<std::string>& keys, std::vector<std::string>& values, int lo, int hi);

// The fourth "|"-separated field of an upload record line; empty for an empty line. Throws
// std::out_of_range for a non-empty line with fewer than four fields.
std::string recordField4(const std::string& line);

void swapStrings(std::string& a, std::string& b);

// The positions of `names` in the order of a folder's listing (fs::listedBefore: compared upper-cased
// byte by byte, names that differ only in case in byte order). Each name is upper-cased once, into
// one buffer, not twice at every comparison: a section of 80,000 releases lists 160,000 names.
std::vector<std::size_t> listedOrder(const std::vector<std::string_view>& names);
// Puts `items` in the order of a folder's listing of the names `nameOf` gives of them (listedOrder).
template <typename Item, typename NameOf>
void sortAsListed(std::vector<Item>& items, NameOf nameOf) {
  std::vector<std::string_view> names;
  names.reserve(items.size());
  for (const Item& item : items) names.push_back(nameOf(item));
  std::vector<Item> sorted;
  sorted.reserve(items.size());
  for (std::size_t position : listedOrder(names)) sorted.push_back(std::move(items[position]));
  items = std::move(sorted);
}

// The key comparisons the sorts above have made in this process so far: a sort's work, which the tests
// bound (n log n, also where every key is the same).
std::uint64_t sortComparisons();

}  // namespace platform
