// The depth sort of the show: a partition exchange with the first key of each
// range as pivot. Its exact result, including where equal keys end up, decides
// the drawing order, so every depth sort uses this one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace partition_exchange {

// One exchange over lo..hi around the pivot keys[lo]; returns the pivot's
// final position. Records move with their keys.
template <typename Record>
int Exchange(int32_t* keys, Record* records, int lo, int hi) {
  const int32_t pivot = keys[lo];
  const Record pivot_record = records[lo];
  int i = lo;
  int j = hi;
  while (i != j) {
    while (j > i && keys[j] >= pivot) --j;
    keys[i] = keys[j];
    records[i] = records[j];
    while (i < j && keys[i] <= pivot) ++i;
    keys[j] = keys[i];
    records[j] = records[i];
  }
  keys[i] = pivot;
  records[i] = pivot_record;
  return i;
}

// The first position from `from` to `to` − 1 whose value is not below
// `value` in the ascending values[from..to), or `to`. The search gallops
// from `from` in doubling steps, as the position is mostly near it, then
// halves the last step with a binary search that adds a masked half instead
// of branching, as no branch predictor can learn where the searches end.
inline int FirstNotBelow(const int32_t* values, int from, int to, int32_t value) {
  int below = from - 1;  // the last position known to be below `value`
  int step = 1;
  while (below + step < to && values[below + step] < value) {
    below += step;
    step *= 2;
  }
  const int32_t* first = values + below + 1;
  int count = std::min(below + step, to) - (below + 1);
  while (count > 1) {
    const int half = count / 2;
    first += half & -static_cast<int>(first[half - 1] < value);
    count -= half;
  }
  return static_cast<int>(first - values) + (count == 1 && *first < value ? 1 : 0);
}

// Sorts lo..hi as "exchange, then sort lo..i−1, then i+1..hi" does, recursing
// only into the smaller side. An exchange only passes over the keys after the
// last key below its pivot, so it is run on lo..end alone, and not at all when
// no key below the pivot follows it. low[x] is the smallest key from x to hi
// for every x from valid_from on: positions that no exchange has reached yet.
template <typename Record>
void SortRange(int32_t* keys, Record* records, const int32_t* low, int lo, int hi, int valid_from) {
  while (lo < hi) {
    valid_from = std::max(valid_from, lo);
    const int32_t pivot = keys[lo];
    // The last key below the pivot lies at `end` or before it.
    int end = valid_from - 1;
    if (valid_from <= hi && low[valid_from] < pivot) {
      end = FirstNotBelow(low, valid_from, hi + 1, pivot) - 1;
    }
    if (end <= lo) {
      ++lo;
      continue;
    }
    const int i = Exchange(keys, records, lo, end);
    if (i - lo < hi - i) {
      SortRange(keys, records, low, lo, i - 1, i);
      lo = i + 1;
      valid_from = end + 1;
    } else {
      SortRange(keys, records, low, i + 1, hi, end + 1);
      hi = i - 1;
      valid_from = i;
    }
  }
}

// Suffix minima of the keys, kept between calls.
inline std::vector<int32_t>& SuffixMinima() {
  static std::vector<int32_t> low;
  return low;
}

}  // namespace partition_exchange

// Sorts keys[0..count) in ascending order, moving records[i] with keys[i].
// Input already in order is left as it is after one pass over the keys; input
// nearly in order costs little more than two.
template <typename Record>
void PartitionExchangeSort(int32_t* keys, Record* records, int count) {
  int in_order = 1;
  while (in_order < count && keys[in_order - 1] <= keys[in_order]) ++in_order;
  if (in_order >= count) return;

  std::vector<int32_t>& low = partition_exchange::SuffixMinima();
  if (low.size() < static_cast<size_t>(count)) low.resize(static_cast<size_t>(count));
  low[count - 1] = keys[count - 1];
  for (int x = count - 2; x >= 0; --x) low[x] = std::min(keys[x], low[x + 1]);
  partition_exchange::SortRange(keys, records, low.data(), 0, count - 1, 0);
}
