// `BTreeTrait`: what a parameter type gives the tree. Each parameter type is
// a stateless struct; every operation of the tree is compiled for it, so its
// hooks are inlined, never called through a table of functions.
//
//   using Elem, Cache, CacheDiff;
//   static constexpr bool USES_DIFF;       caches kept by differences, or
//                                          only by recomputation
//   static Cache get_elem_cache(const Elem&);
//   static void calc_cache_internal(Cache&, std::span<const Child<Cache>>);
//   static CacheDiff cache_difference(const Cache& now, const Cache& before);
//   static void add_diff(Cache&, const CacheDiff&);
//   static void combine_diffs(CacheDiff&, const CacheDiff&);
//   static CacheDiff diff_of_cache(const Cache&);
//
// The default `Cache` stands for no elements. Differences of counter caches
// wrap (two's complement) rather than overflow. A parameter type without
// differences still names a `CacheDiff` (an empty struct) and its four
// difference hooks; the tree never calls them.
#pragma once

#include <concepts>
#include <span>

#include "dorv/btree/element.h"
#include "dorv/btree/records.h"

namespace dorv::btree {

template <typename P>
concept BTreeTrait = requires {
  typename P::Elem;
  typename P::Cache;
  typename P::CacheDiff;
  { P::USES_DIFF } -> std::convertible_to<bool>;
}
&&HasLength<typename P::Elem>&& std::default_initializable<typename P::Cache>&& requires(
    const typename P::Elem& e, typename P::Cache& c, const typename P::Cache& cc,
    typename P::CacheDiff& d, const typename P::CacheDiff& dd,
    std::span<const Child<typename P::Cache>> children) {
  { P::get_elem_cache(e) } -> std::same_as<typename P::Cache>;
  P::calc_cache_internal(c, children);
  { P::cache_difference(cc, cc) } -> std::same_as<typename P::CacheDiff>;
  P::add_diff(c, dd);
  P::combine_diffs(d, dd);
  { P::diff_of_cache(cc) } -> std::same_as<typename P::CacheDiff>;
};

}  // namespace dorv::btree
