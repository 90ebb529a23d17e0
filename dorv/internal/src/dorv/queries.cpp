// Queries of the document: whether a container exists, and the handler of a
// root text by name.
#include "dorv/internal/dorv/doc.h"
#include "dorv/internal/handler/text_handler.h"

namespace dorv::internal {

std::expected<bool, common::DorvError> DorvDoc::has_container(const common::ContainerID& id) const {
  // Such a root exists by its name alone, so the answer needs neither the state nor its lock.
  if (id.is_root() && !id.is_mergeable()) {
    return true;
  }
  return inner()->state->lock()->does_container_exist(id);
}

std::expected<std::optional<TextHandler>, common::DorvError> DorvDoc::try_get_text(
    std::string_view name) const {
  const auto id = common::ContainerID::new_root(name, common::ContainerType::text());
  auto exists = has_container(id);
  if (!exists) {
    return std::unexpected(std::move(exists.error()));
  }
  if (!*exists) {
    return std::nullopt;
  }
  // The existence check above says yes to a plain root without asking the state, which may hold
  // nothing for it yet. The container is therefore created before a handler refers to it, and a
  // failure there is returned.
  if (id.is_root() && !id.is_mergeable()) {
    if (auto made = inner()->state->lock()->store().ensure_container(id); !made) {
      return std::unexpected(std::move(made.error()));
    }
  }
  return TextHandler(BasicHandler(id, *this, inner()->arena.register_container(id)));
}

}  // namespace dorv::internal
