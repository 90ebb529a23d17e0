// The objects a page asks the shell to hold for it (images, menus and their
// items, tray icons), addressed by resource ids ("rid"). Ids are unsigned,
// counted per run from 1 and never reused, so a closed id stays recognisably
// closed. Each resource remembers the window whose page made it. The table
// may be used from any thread (the updater's commands hold their offers here
// from the blocking pool); the resources themselves keep to their own rules.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::platform::objects {

using ResourceId = std::uint64_t;

// Base of every held object; `kind_name` says what it is in messages
// ("image", "menu", "check menu item", "tray icon", …).
class Resource {
 public:
  virtual ~Resource() = default;
  virtual std::string_view kind_name() const = 0;
};

class ResourceTable {
 public:
  // Holds `resource` for the page of window `owner`; answers its new id.
  ResourceId add(std::shared_ptr<Resource> resource, std::string owner);

  // The resource under `id`, whatever it is; the error says whether the id
  // was never given out or has been closed.
  std::expected<std::shared_ptr<Resource>, std::string> find(ResourceId id) const;

  // The resource under `id` as a `T`; a resource of another kind is an error
  // naming both kinds (T declares `static constexpr std::string_view
  // expected_name`).
  template <class T>
  std::expected<std::shared_ptr<T>, std::string> get(ResourceId id) const {
    auto found = find(id);
    if (!found)
      return std::unexpected(std::move(found.error()));
    auto typed = std::dynamic_pointer_cast<T>(*found);
    if (!typed)
      return std::unexpected(wrong_kind(id, **found, T::expected_name));
    return typed;
  }

  // The id under which `resource` is held, holding it anew (with a new id)
  // when its id was closed while something else still kept it.
  ResourceId id_of(const std::shared_ptr<Resource>& resource, const std::string& owner);

  // The window whose page holds `id`; empty when the id is not held.
  std::string owner_of(ResourceId id) const;

  // Frees `id`; the object itself lives on while something else keeps it
  // (a menu still showing an item). Answers the freed resource.
  std::expected<std::shared_ptr<Resource>, std::string> close(ResourceId id);

  // Frees every resource of the window `owner` (its page is gone).
  std::vector<std::shared_ptr<Resource>> close_owned_by(std::string_view owner);

  std::size_t size() const;

  // "resource {id} is a {kind}, not {expected}"
  static std::string wrong_kind(ResourceId id, const Resource& found, std::string_view expected);

 private:
  struct Entry {
    std::shared_ptr<Resource> resource;
    std::string owner;
  };
  ResourceId add_locked(std::shared_ptr<Resource> resource, std::string owner);
  std::expected<std::shared_ptr<Resource>, std::string> find_locked(ResourceId id) const;

  mutable std::mutex mutex_;
  std::map<ResourceId, Entry> entries_;
  ResourceId last_id_ = 0;
};

}  // namespace tarnwick::platform::objects
