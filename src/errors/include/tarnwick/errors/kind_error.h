// KindError: the error shape most modules share, a kind out of a short list
// and one text detail, crossing to the page as {"kind": …, "detail": …} with a
// camelCase kind. A module's error derives from it and adds its named
// constructors and conversions; the kinds and their wire names live in a
// small traits struct:
//
//   struct FsErrorKinds {
//     enum class Kind { vault_unavailable, not_found, invalid_path, io };
//     static constexpr std::string_view json_name = "FsError";
//     static constexpr std::string_view kind_names[] = {"vaultUnavailable", …};
//   };
//   class FsError : public errors::KindError<FsErrorKinds> { … };
//
// A traits struct may also say which kinds carry no detail
// (`static constexpr bool has_detail(Kind)`); their JSON has only "kind".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "tarnwick/json/json.h"

namespace tarnwick::errors {

template <class Kinds>
class KindError {
 public:
  using Kind = typename Kinds::Kind;

  static constexpr std::string_view json_name = Kinds::json_name;

  KindError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }

  // The kind's camelCase wire name.
  static std::string_view kind_name(Kind kind) {
    return Kinds::kind_names[static_cast<std::size_t>(kind)];
  }

  // {"kind": "…", "detail": "…"}, in that order; "detail" only for kinds that
  // carry one.
  json::Json to_json() const {
    json::Json object = json::Json::object();
    object["kind"] = kind_name(kind_);
    if (carries_detail(kind_))
      object["detail"] = detail_;
    return object;
  }

  friend bool operator==(const KindError&, const KindError&) = default;

 private:
  static constexpr bool carries_detail(Kind kind) {
    if constexpr (requires { Kinds::has_detail(Kind{}); })
      return Kinds::has_detail(kind);
    else
      return true;
  }

  Kind kind_;
  std::string detail_;
};

}  // namespace tarnwick::errors
