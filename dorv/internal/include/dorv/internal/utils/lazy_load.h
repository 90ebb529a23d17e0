// `LazyLoad<Src, Dst>`: a value held in a cheap source form until it is first
// changed: `get_mut` turns the source into the built value (`Src::into_state`)
// once and keeps the built value from then on. Readers look at whichever
// form it holds.
#pragma once

#include <utility>
#include <variant>

namespace dorv::internal {

template <typename Src, typename Dst>
class LazyLoad {
 public:
  explicit LazyLoad(Src src) : v_(std::move(src)) {}

  bool is_loaded() const { return std::holds_alternative<Dst>(v_); }
  const Src* src() const { return std::get_if<Src>(&v_); }
  Src* src_mut() { return std::get_if<Src>(&v_); }
  const Dst* dst() const { return std::get_if<Dst>(&v_); }
  Dst* dst_mut() { return std::get_if<Dst>(&v_); }

  Dst& get_mut() {
    if (Src* s = std::get_if<Src>(&v_)) {
      Dst built = std::move(*s).into_state();
      v_ = std::move(built);
    }
    return std::get<Dst>(v_);
  }
  void set(Dst value) { v_ = std::move(value); }

 private:
  std::variant<Src, Dst> v_;
};

}  // namespace dorv::internal
