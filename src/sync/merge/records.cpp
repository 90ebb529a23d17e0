// Reading a version of a note and writing the merge's answer.
#include "tarnwick/sync/merge/records.h"

#include "tarnwick/json/record.h"

namespace tarnwick::sync::merge {

using json::Json;
using json::RecordReader;

// Reads one version of a note and writes the merge's answer. Two array elements are enough because
// the merge state comes last and may be missing, in which case the merge falls back on the other
// side's.
std::expected<MergeInput, std::string> MergeInput::from_json(const Json& value) {
  auto reader = RecordReader::open(value, {.name = json_name, .fields = 3, .array_minimum = 2});
  if (!reader)
    return std::unexpected(std::move(reader.error()));
  MergeInput input;
  reader->field(0, "deviceId", input.device_id)
      .field(1, "markdown", input.markdown)
      .field(2, "mergeState", input.merge_state);
  return reader->finish(std::move(input));
}

Json MergeResult::to_json() const {
  Json object = Json::object();
  // The mergeState written here is what a caller sends back under the same key in its next
  // MergeInput.
  object["markdown"] = markdown;
  object["mergeState"] = merge_state;
  object["requiresUserReview"] = requires_user_review;
  return object;
}

}  // namespace tarnwick::sync::merge
