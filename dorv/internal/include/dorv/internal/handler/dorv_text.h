// `DorvText`: the text as callers outside the engine hold it (the note
// merge among them): its update by diff and its text, nothing more.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "dorv/internal/handler/text_handler.h"

namespace dorv::internal {

class DorvText {
 public:
  explicit DorvText(TextHandler handler) : handler_(std::move(handler)) {}

  const TextHandler& handler() const { return handler_; }

  std::expected<void, UpdateError> update(std::string_view new_text,
                                          const UpdateOptions& options) const {
    return handler_.update(new_text, options);
  }
  std::expected<void, UpdateError> update_by_line(std::string_view new_text,
                                                  const UpdateOptions& options) const {
    return handler_.update_by_line(new_text, options);
  }
  std::expected<std::string, common::DorvError> to_string() const { return handler_.to_string(); }

 private:
  TextHandler handler_;
};

}  // namespace dorv::internal
