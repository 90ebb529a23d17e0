// `TextHandler`: reads and edits one text container by position, in UTF-8
// bytes, Unicode scalars, UTF-16 units, event positions (which count Unicode
// scalars here) or entity positions (characters and style anchors). Every
// position is checked against the text's length in its unit and against
// character boundaries before anything changes, so a refused edit leaves the
// text as it was.
//
// An attached handler names a container of a document and works on the
// document's state; each edit runs inside the document's open transaction,
// opening the auto-commit one when none is open. A detached handler owns a
// text of its own that belongs to no document.
//
// Locks: an edit holds the transaction slot, then takes the document state
// for its reads only and releases it before the operation is applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "dorv/common/container_id.h"
#include "dorv/common/error.h"
#include "dorv/common/internal_string.h"
#include "dorv/common/value.h"
#include "dorv/internal/arena/container_idx.h"
#include "dorv/internal/container/richtext/richtext_state.h"
#include "dorv/internal/container/richtext/text_chunk.h"
#include "dorv/internal/diff/diff_impl.h"
#include "dorv/internal/dorv/doc.h"
#include "dorv/internal/state/state.h"
#include "dorv/internal/sync/lock.h"

namespace dorv::internal {

// The part every attached handler shares: the container, the document and
// the container's arena index. Copies share the document.
class BasicHandler {
 public:
  BasicHandler(common::ContainerID id, DorvDoc doc, ContainerIdx idx)
      : id_(std::move(id)), doc_(std::move(doc)), idx_(idx) {}

  const common::ContainerID& id() const { return id_; }
  const DorvDoc& doc() const { return doc_; }
  ContainerIdx container_idx() const { return idx_; }

  // The container's current value; a container the state holds nothing of
  // has its kind's empty value. A stored record that does not read is an
  // error.
  std::expected<common::DorvValue, common::DorvError> get_value() const;
  // Whether the document state holds the container decoded (not as bytes).
  bool has_decoded_state() const;
  // Runs `f(state::State&)` on the container's state (made when absent)
  // under the document-state lock.
  template <typename F>
  auto with_state(F&& f) const
      -> std::expected<decltype(f(std::declval<state::State&>())), common::DorvError>;

 private:
  std::expected<state::State*, common::DorvError> state_in(state::DocState& doc_state) const;

  common::ContainerID id_;
  DorvDoc doc_;
  ContainerIdx idx_;
};

// What an insert with attributes answers: per style key the value the new
// text must be given so that it carries exactly the attributes asked for
// (null: a style in force there that the attributes leave out).
using StyleOverrides = std::vector<std::pair<common::InternalString, common::DorvValue>>;
using TextAttributes = std::map<std::string, common::DorvValue>;

class TextHandler {
 public:
  // A detached text, empty.
  static TextHandler new_detached();
  // A handler on a text container of the handler's document.
  explicit TextHandler(BasicHandler attached) : attached_(std::move(attached)) {}

  bool is_attached() const { return attached_.has_value(); }
  const BasicHandler* attached() const { return attached_ ? &*attached_ : nullptr; }

  // Lengths; `Event` gives the Unicode length. A container the state holds
  // nothing of has length 0.
  std::expected<std::size_t, common::DorvError> len(PosType kind) const;
  std::expected<std::size_t, common::DorvError> len_unicode() const {
    return len(PosType::Unicode);
  }
  std::expected<std::size_t, common::DorvError> len_utf8() const { return len(PosType::Bytes); }
  std::expected<std::size_t, common::DorvError> len_utf16() const { return len(PosType::Utf16); }

  // The same place counted in another unit; none when `index` lies beyond
  // the text or either unit is `Entity` (unless both are).
  std::expected<std::optional<std::size_t>, common::DorvError> convert_pos(std::size_t index,
                                                                           PosType from,
                                                                           PosType to) const;
  // UTF8InUnicodeCodePoint / UTF16InUnicodeCodePoint when a byte or UTF-16
  // position falls inside a character; positions beyond the end pass (the
  // range check reports them).
  std::expected<void, common::DorvError> validate_text_boundary(std::size_t pos,
                                                                PosType kind) const;

  std::expected<void, common::DorvError> insert(std::size_t pos, std::string_view text,
                                                PosType kind) const;
  std::expected<StyleOverrides, common::DorvError> insert_with_txn_and_attr(
      Transaction& txn, std::size_t pos, std::string_view text, const TextAttributes* attributes,
      PosType kind) const;
  std::expected<void, common::DorvError> delete_(std::size_t pos, std::size_t len,
                                                 PosType kind) const;
  std::expected<void, common::DorvError> delete_with_txn_inline(Transaction& txn, std::size_t pos,
                                                                std::size_t len,
                                                                PosType kind) const;

  std::expected<std::string, common::DorvError> to_string() const;

  // Replaces the text by `new_text` through an edit script over its Unicode
  // scalars, or over its lines (each keeps its "\n"). Fails on the time
  // limit (the edits made so far stay) or when the document refuses an
  // edit, which only someone else's edit in between can cause.
  std::expected<void, UpdateError> update(std::string_view new_text,
                                          const UpdateOptions& options) const;
  std::expected<void, UpdateError> update_by_line(std::string_view new_text,
                                                  const UpdateOptions& options) const;

  // "TextHandler(Unattached)" or "TextHandler(" + the id's debug form + ")".
  std::string debug() const;

 private:
  // A detached handler's own text, shared by its copies.
  using DetachedInner = sync::Mutex<RichtextState>;
  explicit TextHandler(std::shared_ptr<DetachedInner> detached) : detached_(std::move(detached)) {}

  // Runs `txn_op(Transaction&)` in the document's open transaction, opening
  // the auto-commit one when none is open.
  template <typename F>
  std::expected<void, common::DorvError> in_txn(F&& txn_op) const;

  std::optional<BasicHandler> attached_;
  std::shared_ptr<DetachedInner> detached_;
};

// Unicode position of a place given in `kind` in a plain string: a byte or
// UTF-16 position inside a character rounds down; none beyond the end.
std::optional<std::size_t> text_pos_to_unicode(std::string_view text, std::size_t pos,
                                               PosType kind);
// The inverse: the place of Unicode position `pos` counted in `kind`.
std::optional<std::size_t> unicode_to_text_pos(std::string_view text, std::size_t pos,
                                               PosType kind);

template <typename F>
auto BasicHandler::with_state(F&& f) const
    -> std::expected<decltype(f(std::declval<state::State&>())), common::DorvError> {
  auto locked = doc_->state->lock();
  auto found = state_in(*locked);
  if (!found) {
    return std::unexpected(std::move(found.error()));
  }
  if constexpr (std::is_void_v<decltype(f(std::declval<state::State&>()))>) {
    f(**found);
    return {};
  } else {
    return f(**found);
  }
}

}  // namespace dorv::internal
