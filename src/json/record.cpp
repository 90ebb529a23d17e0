// The two forms of a record: length checks of the array form, lookup of a
// field in either form.
#include "tarnwick/json/record.h"

namespace tarnwick::json {

// An object passes without any check of its members; missing ones come to light when `field` looks
// them up. The array form is checked by length here. The reader refers to `value`, which must
// outlive it.
std::expected<RecordReader, std::string> RecordReader::open(const Json& value, const Shape& shape) {
  const std::string name = "struct " + std::string(shape.name);
  if (value.is_object())
    return RecordReader(value, false, shape.leading);
  if (!value.is_array())
    return std::unexpected(invalid_type(value, name));
  const std::size_t all = shape.leading + shape.fields;
  // With 3 fields, an array minimum of 2 and 1 leading element, arrays of 3 or 4 elements pass.
  // The message for a shorter one names the full length, 4.
  const std::size_t minimum = shape.leading + shape.array_minimum.value_or(shape.fields);
  if (value.size() < minimum) {
    return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected " + name +
                           " with " + std::to_string(all) + " elements");
  }
  if (value.size() > all) {
    return std::unexpected("invalid length " + std::to_string(value.size()) +
                           ", expected fewer elements in array");
  }
  return RecordReader(value, true, shape.leading);
}

const Json* RecordReader::find(std::size_t position, std::string_view key) const {
  if (positional_) {
    // Positions count from the record's first field: with one leading element, position 0 reads
    // element 1. An index past the end means an optional field left off.
    const std::size_t index = leading_ + position;
    return index < value_->size() ? &(*value_)[index] : nullptr;
  }
  auto it = value_->find(key);
  return it == value_->end() ? nullptr : &*it;
}

}  // namespace tarnwick::json
