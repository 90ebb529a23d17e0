// A diff handler that applies the script to a copy of the old sequence, as
// the text's own handler does (a cursor into the text as edited so far), and
// keeps the script as text for comparison: "-p,c" for a delete of c elements
// at old position p, "+p,q,c" for an insert of new elements [q, q+c) at p.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dorv/internal/diff/diff_impl.h"

namespace dorv::internal::test {

class ScriptRecorder : public DiffHandler {
 public:
  ScriptRecorder(std::span<const std::uint32_t> old_seq, std::span<const std::uint32_t> new_seq)
      : text_(old_seq.begin(), old_seq.end()), new_(new_seq) {}

  std::expected<void, common::DorvError> delete_(std::size_t old_pos, std::size_t count) override {
    check_order(old_pos);
    current_ += old_pos - last_old_;
    text_.erase(text_.begin() + static_cast<std::ptrdiff_t>(current_),
                text_.begin() + static_cast<std::ptrdiff_t>(current_ + count));
    last_old_ = old_pos + count;
    script_ += "-" + std::to_string(old_pos) + "," + std::to_string(count) + " ";
    deleted_ += count;
    return {};
  }

  std::expected<void, common::DorvError> insert(std::size_t old_pos, std::size_t new_pos,
                                                std::size_t count) override {
    check_order(old_pos);
    if (old_pos > last_old_) {
      current_ += old_pos - last_old_;
      last_old_ = old_pos;
    }
    text_.insert(text_.begin() + static_cast<std::ptrdiff_t>(current_),
                 new_.begin() + static_cast<std::ptrdiff_t>(new_pos),
                 new_.begin() + static_cast<std::ptrdiff_t>(new_pos + count));
    current_ += count;
    script_ += "+" + std::to_string(old_pos) + "," + std::to_string(new_pos) + "," +
               std::to_string(count) + " ";
    inserted_ += count;
    return {};
  }

  const std::vector<std::uint32_t>& text() const { return text_; }
  std::string script() const {
    return script_.empty() ? script_ : script_.substr(0, script_.size() - 1);
  }
  std::size_t edits() const { return inserted_ + deleted_; }

 private:
  void check_order(std::size_t old_pos) {
    EXPECT_GE(old_pos, last_old_) << "edits out of order after " << script_;
  }

  std::vector<std::uint32_t> text_;
  std::span<const std::uint32_t> new_;
  std::size_t last_old_ = 0;
  std::size_t current_ = 0;
  std::string script_;
  std::size_t inserted_ = 0;
  std::size_t deleted_ = 0;
};

}  // namespace dorv::internal::test
