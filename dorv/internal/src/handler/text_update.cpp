// A text replaced by a whole new text through an edit script: over Unicode
// scalars (`DiffHook`) or over lines (`DiffHookForLine`), each script step
// one insert or delete of the handler in the document's transaction.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dorv/base/panic.h"
#include "dorv/internal/handler/text_handler.h"
#include "handler/text_errors.h"
#include "handler/utf8.h"

namespace dorv::internal {

namespace {

// Replays a script written in old-text positions on a text that changes as it goes. last_old_pos_
// is the old position handled so far and current_index_ is the matching place in the edited text.
// From "abcd" to "aXd": delete_(1, 2) removes at 1 and sets last_old_pos_ to 3; insert(3, 1, 1)
// then puts "X" at 1 and moves the index to 2, in front of "d".
class DiffHook : public DiffHandler {
 public:
  DiffHook(const TextHandler& text, const std::vector<std::uint32_t>& new_seq)
      : text_(text), new_(new_seq) {}

  std::expected<void, common::DorvError> delete_(std::size_t old_pos, std::size_t count) override {
    // The scalars between the previous step and this one are kept text, so the index moves over
    // them. It stays put after the delete, because the following text closes up to it.
    current_index_ += old_pos - last_old_pos_;
    last_old_pos_ = old_pos + count;
    return text_.delete_(current_index_, count, PosType::Unicode);
  }

  std::expected<void, common::DorvError> insert(std::size_t old_pos, std::size_t new_pos,
                                                std::size_t count) override {
    // An insert uses up no old text, so last_old_pos_ moves just over kept scalars, and not at all
    // when a delete has already reached old_pos.
    if (old_pos > last_old_pos_) {
      current_index_ += old_pos - last_old_pos_;
      last_old_pos_ = old_pos;
    }
    std::string piece;
    for (std::size_t i = new_pos; i < new_pos + count; ++i) {
      utf8::append(piece, new_[i]);
    }
    auto r = text_.insert(current_index_, piece, PosType::Unicode);
    // Steps past the new piece, so that the next step lands behind it.
    current_index_ += count;
    return r;
  }

 private:
  // Both members are references: the handler and the new sequence must outlive the hook.
  const TextHandler& text_;
  const std::vector<std::uint32_t>& new_;
  std::size_t last_old_pos_ = 0;
  std::size_t current_index_ = 0;
};

// A text cut after every "\n"; the rest after the last one is a line too.
std::vector<std::string_view> lines_of(std::string_view text) {
  // "a\nb" gives "a\n" and "b", "a\n" gives one line, and an empty text gives none. The lines are
  // views into the caller's buffer, not copies.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t take = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, take));
    text.remove_prefix(take);
  }
  return lines;
}

// Gives each distinct line a number so that the diff can compare numbers in place of strings, then
// turns line steps back into scalar edits. Old "a\nb\n" and new "a\nc\n" become the ids 0, 1 and
// 0, 2. The hook keeps views into both texts, so both must outlive it.
class DiffHookForLine : public DiffHandler {
 public:
  DiffHookForLine(const TextHandler& text, std::string_view old_text, std::string_view new_text)
      : text_(text) {
    for (std::string_view line : lines_of(old_text)) {
      old_ids_.push_back(register_line(line));
      // A running sum with one entry more than there are lines: "ab\nc" gives 0, 3, 4. Entry i is
      // the number of scalars before old line i.
      old_prefix_len_.push_back(old_prefix_len_.back() + utf8::count_scalars(line));
    }
    for (std::string_view line : lines_of(new_text)) {
      new_ids_.push_back(register_line(line));
    }
  }

  const std::vector<std::uint32_t>& old_ids() const { return old_ids_; }
  const std::vector<std::uint32_t>& new_ids() const { return new_ids_; }

  // The line's id: the one it was given, else the next one.
  std::uint32_t register_line(std::string_view line) {
    // The new id is the current size of lines_, so the push below must follow each added entry for
    // lines_[id] to be the line itself.
    const auto [it, added] = ids_.try_emplace(line, static_cast<std::uint32_t>(lines_.size()));
    if (added) {
      lines_.push_back(line);
    }
    return it->second;
  }

  std::expected<void, common::DorvError> delete_(std::size_t old_index,
                                                 std::size_t count) override {
    // Old lines between the last step and this one are kept, so the index moves over their
    // scalars. Going backwards would make the prefix difference meaningless, hence the panic.
    if (old_index != last_old_index_) {
      if (!(last_old_index_ < old_index)) {
        base::panic("assertion failed: self.last_old_index < old_index");
      }
      current_index_ += old_len(last_old_index_, old_index);
    }
    last_old_index_ = old_index + count;
    return text_.delete_(current_index_, old_len(old_index, old_index + count), PosType::Unicode);
  }

  std::expected<void, common::DorvError> insert(std::size_t old_index, std::size_t new_index,
                                                std::size_t count) override {
    // Unlike delete_, an old_index behind the last one does not panic here; the text then goes in
    // at the current index.
    if (last_old_index_ < old_index) {
      current_index_ += old_len(last_old_index_, old_index);
      last_old_index_ = old_index;
    }
    std::string joined;
    for (std::size_t i = new_index; i < new_index + count; ++i) {
      joined += lines_[new_ids_[i]];
    }
    auto r = text_.insert(current_index_, joined, PosType::Unicode);
    // Counted in scalars, not bytes, because the edits are made in Unicode positions.
    current_index_ += utf8::count_scalars(joined);
    return r;
  }

 private:
  // The Unicode length of old lines [from, to).
  std::size_t old_len(std::size_t from, std::size_t to) const {
    // Both ends may equal the number of old lines, thanks to the extra entry in the prefix sums.
    return old_prefix_len_[to] - old_prefix_len_[from];
  }

  const TextHandler& text_;
  std::vector<std::uint32_t> old_ids_;
  std::vector<std::uint32_t> new_ids_;
  std::vector<std::string_view> lines_;
  std::unordered_map<std::string_view, std::uint32_t> ids_;
  std::vector<std::size_t> old_prefix_len_{0};
  // This index counts scalars in the text as edited so far, while last_old_index_ counts lines of
  // the old text.
  std::size_t current_index_ = 0;
  std::size_t last_old_index_ = 0;
};

// Both updates call this before reading or editing anything, so a refused text leaves the document
// as it was. It also has to come before utf8::decode, which does not check its input.
std::expected<void, UpdateError> refuse_invalid(std::string_view new_text) {
  if (!utf8::is_valid(new_text)) {
    return std::unexpected(UpdateError(text_errors::invalid_utf8()));
  }
  return {};
}

}  // namespace

std::expected<void, UpdateError> TextHandler::update(std::string_view new_text,
                                                     const UpdateOptions& options) const {
  if (auto ok = refuse_invalid(new_text); !ok) {
    return ok;
  }
  auto old_text = to_string();
  if (!old_text) {
    return std::unexpected(UpdateError(std::move(old_text.error())));
  }
  // The old text is decoded in full before the first edit, so the script's old positions keep
  // referring to the starting text while the hook changes the live one.
  const std::vector<std::uint32_t> old_seq = utf8::decode(*old_text);
  const std::vector<std::uint32_t> new_seq = utf8::decode(new_text);
  DiffHook hook(*this, new_seq);
  return diff(hook, options, old_seq, new_seq);
}

std::expected<void, UpdateError> TextHandler::update_by_line(std::string_view new_text,
                                                             const UpdateOptions& options) const {
  if (auto ok = refuse_invalid(new_text); !ok) {
    return ok;
  }
  auto old_text = to_string();
  if (!old_text) {
    return std::unexpected(UpdateError(std::move(old_text.error())));
  }
  // The hook keeps views into old_text's string and new_text, so both must stay alive until diff
  // returns.
  DiffHookForLine hook(*this, *old_text, new_text);
  return diff(hook, options, hook.old_ids(), hook.new_ids());
}

}  // namespace dorv::internal
