// The text handler's reads: lengths, position conversions, boundary checks,
// the text itself and the handler's readable form.
#include "dorv/internal/handler/text_handler.h"

#include <utility>

#include "dorv/base/panic.h"
#include "dorv/internal/state/doc_state.h"

namespace dorv::internal {

namespace {

// Event offsets are counted in scalars here, so converting between Event and Unicode changes no
// number and only checks the bound.
bool counts_scalars(PosType kind) {
  return kind == PosType::Unicode || kind == PosType::Event;
}

// The tree is asked for its scalar length when the caller means events, which keeps this in step
// with counts_scalars.
std::size_t tree_len(const RichtextState& text, PosType kind) {
  return text.len(kind == PosType::Event ? PosType::Unicode : kind);
}

// Steps 3 to 5 of a conversion on a text held as a tree.
std::optional<std::size_t> convert_on_tree(const RichtextState& text, std::size_t index,
                                           PosType from, PosType to) {
  // An index equal to the length passes, because it names the end of the text.
  if (index > tree_len(text, from)) {
    return std::nullopt;
  }
  // The event index is the middle step between any two kinds: bytes or UTF-16 are turned into it
  // first and converted out of it below.
  const std::size_t event = counts_scalars(from) ? index : text.index_to_event_index(index, from);
  if (counts_scalars(to)) {
    return event;
  }
  if (event > text.len_unicode()) {
    return std::nullopt;
  }
  return text.event_index_to_index(event, to);
}

// The same on a plain string.
std::optional<std::size_t> convert_on_string(std::string_view text, std::size_t index, PosType from,
                                             PosType to) {
  // A plain string has no event index, so the scalar position is the middle step here.
  const std::optional<std::size_t> unicode = text_pos_to_unicode(text, index, from);
  if (!unicode) {
    return std::nullopt;
  }
  // text_pos_to_unicode checks the count of scalars for every kind but
  // bytes and UTF-16, whose results never exceed it.
  return unicode_to_text_pos(text, *unicode, to);
}

// Panics instead of returning an error, since a text container with a value of another type breaks
// an invariant that callers cannot repair.
std::string string_of(const common::DorvValue& value) {
  const auto* text = value.get<common::DorvStringValue>();
  if (!text) {
    base::panic("a text container's value is not a string");
  }
  return text->get();
}

}  // namespace

// Works on the state the caller passes in and takes no lock, unlike get_value and
// has_decoded_state, which lock for themselves.
std::expected<state::State*, common::DorvError> BasicHandler::state_in(
    state::DocState& doc_state) const {
  auto found = doc_state.store().get_or_create_mut(idx_);
  if (!found) {
    return std::unexpected(std::move(found.error()));
  }
  return *found;
}

// A container with no stored value reads as the default value of its kind, so absence is not an
// error; an error comes from the store's lookup failing.
std::expected<common::DorvValue, common::DorvError> BasicHandler::get_value() const {
  auto locked = doc_->state->lock();
  auto value = locked->store().get_value(idx_);
  if (!value) {
    return std::unexpected(std::move(value.error()));
  }
  if (!*value) {
    return idx_.kind().default_value();
  }
  return std::move(**value);
}

// A failed lookup and a missing container both answer false, just as a lazy one does, so false
// does not tell these cases apart.
bool BasicHandler::has_decoded_state() const {
  auto locked = doc_->state->lock();
  auto wrapper = locked->store().inner().get_mut(idx_);
  return wrapper && *wrapper && !(*wrapper)->is_lazy();
}

TextHandler TextHandler::new_detached() {
  return TextHandler(std::make_shared<DetachedInner>());
}

// A detached text answers from its own tree, an attached one from the document state under its
// lock. Event is asked for as Unicode on both paths.
std::expected<std::size_t, common::DorvError> TextHandler::len(PosType kind) const {
  if (!attached_) {
    auto text = detached_->lock();
    return tree_len(*text, kind);
  }
  const PosType asked = kind == PosType::Event ? PosType::Unicode : kind;
  return attached_->doc()->state->lock()->get_text_len(attached_->container_idx(), asked);
}

// There are two ways to get no number: an empty optional means the position has no counterpart,
// while an error means that the store could not be read.
std::expected<std::optional<std::size_t>, common::DorvError> TextHandler::convert_pos(
    std::size_t index, PosType from, PosType to) const {
  // Equal kinds hand the index back without a bound check, even when it lies past the end.
  if (from == to) {
    return index;
  }
  if (from == PosType::Entity || to == PosType::Entity) {
    return std::nullopt;
  }
  if (!attached_) {
    auto text = detached_->lock();
    return convert_on_tree(*text, index, from, to);
  }
  auto locked = attached_->doc()->state->lock();
  state::ContainerStore& store = locked->store();
  const ContainerIdx idx = attached_->container_idx();
  auto wrapper = store.inner().get_mut(idx);
  if (!wrapper) {
    return std::unexpected(std::move(wrapper.error()));
  }
  // A decoded state answers from its tree. A lazy or missing one goes on to the value below and is
  // scanned as a string, so this path does not ask for a decode itself.
  if (*wrapper && !(*wrapper)->is_lazy()) {
    state::RichtextState* text = (*wrapper)->state()->as_richtext();
    if (!text) {
      base::panic("a text handler's container holds no text state");
    }
    return convert_on_tree(text->get_mut(), index, from, to);
  }
  auto value = store.get_value(idx);
  if (!value) {
    return std::unexpected(std::move(value.error()));
  }
  // A missing container counts as empty text: index 0 converts to 0 and any larger index gives an
  // empty optional. The temporary string lives until the call returns, which is long enough for
  // the view made from it.
  return convert_on_string(*value ? string_of(**value) : std::string(), index, from, to);
}

// Tests a boundary by converting to scalars and back: a position inside a character is rounded
// down and does not return to itself. On the plain-string path with "é" (two bytes, one scalar),
// byte 1 becomes scalar 0 and then byte 0, so it is refused, while byte 2 becomes scalar 1 and
// byte 2 again.
std::expected<void, common::DorvError> TextHandler::validate_text_boundary(std::size_t pos,
                                                                           PosType kind) const {
  // Bytes and UTF-16 are the kinds in which one scalar can take several units; the others pass
  // unchecked.
  if (kind != PosType::Bytes && kind != PosType::Utf16) {
    return {};
  }
  auto len_in_kind = len(kind);
  if (!len_in_kind) {
    return std::unexpected(std::move(len_in_kind.error()));
  }
  // A position past the end passes too, so success here says nothing about bounds.
  if (pos > *len_in_kind) {
    return {};
  }
  auto unicode_len = len(PosType::Unicode);
  if (!unicode_len) {
    return std::unexpected(std::move(unicode_len.error()));
  }
  // Equal lengths mean that each scalar takes exactly one unit, so no position can fall inside one
  // and the two conversions are spared.
  if (*len_in_kind == *unicode_len) {
    return {};
  }
  auto unicode = convert_pos(pos, kind, PosType::Unicode);
  if (!unicode) {
    return std::unexpected(std::move(unicode.error()));
  }
  std::optional<std::size_t> back;
  if (*unicode) {
    auto round_trip = convert_pos(**unicode, PosType::Unicode, kind);
    if (!round_trip) {
      return std::unexpected(std::move(round_trip.error()));
    }
    back = *round_trip;
  }
  // An empty optional never equals pos, so a position that could not be converted is also reported
  // as lying inside a code point.
  if (back == pos) {
    return {};
  }
  if (kind == PosType::Bytes) {
    return std::unexpected(common::DorvError::UTF8InUnicodeCodePoint{pos});
  }
  return std::unexpected(common::DorvError::UTF16InUnicodeCodePoint{pos});
}

// The attached path goes through get_value, so a container with no stored value yields the default
// of its kind, which string_of then requires to be a string.
std::expected<std::string, common::DorvError> TextHandler::to_string() const {
  if (!attached_) {
    return detached_->lock()->to_string();
  }
  auto value = attached_->get_value();
  if (!value) {
    return std::unexpected(std::move(value.error()));
  }
  return string_of(*value);
}

std::string TextHandler::debug() const {
  if (!attached_) {
    return "TextHandler(Unattached)";
  }
  return "TextHandler(" + common::to_debug_string(attached_->id()) + ")";
}

}  // namespace dorv::internal
