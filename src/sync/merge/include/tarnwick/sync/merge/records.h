// The records of the note merge and their JSON forms. A version of a note
// comes in as an object with "deviceId", "markdown" and an optional
// "mergeState" (other keys ignored), or as an array of those fields in that
// order, the last of which may be left out. The answer and the error are
// written as compact objects with their keys in declaration order; byte
// strings are arrays of integers 0 to 255.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/errors/kind_error.h"
#include "tarnwick/json/json.h"

namespace tarnwick::sync::merge {

// One version of a note: its Markdown text and the merge state it was last
// merged with, if any, from the device that made it.
struct MergeInput {
  static constexpr std::string_view json_name = "MergeInput";

  std::string device_id;
  std::string markdown;
  std::optional<std::vector<std::uint8_t>> merge_state;

  static std::expected<MergeInput, std::string> from_json(const json::Json& value);
};

// The merged text, the state to hand back with the next merge, and whether
// the user should look at the result.
struct MergeResult {
  static constexpr std::string_view json_name = "MergeResult";

  std::string markdown;
  std::vector<std::uint8_t> merge_state;
  bool requires_user_review = false;

  json::Json to_json() const;
  friend bool operator==(const MergeResult&, const MergeResult&) = default;
};

struct SyncErrorKinds {
  enum class Kind {
    unreadable_state,  // a merge state could not be imported
    failed,            // an export, the import of the other side, or the diff failed
  };
  static constexpr std::string_view json_name = "SyncError";
  static constexpr std::string_view kind_names[] = {"unreadableState", "failed"};
};

// The error of the note merge: {"kind", "detail"}, the detail the engine's
// display text of what went wrong.
class SyncError : public errors::KindError<SyncErrorKinds> {
 public:
  static SyncError unreadable_state(std::string detail) {
    return {Kind::unreadable_state, std::move(detail)};
  }
  static SyncError failed(std::string detail) { return {Kind::failed, std::move(detail)}; }

 private:
  SyncError(Kind kind, std::string detail) : KindError(kind, std::move(detail)) {}
};

}  // namespace tarnwick::sync::merge
