// The table of held objects: ids counted per run, typed lookups, closing one
// id or every id of a window.
#include "tarnwick/platform/objects/resource_table.h"

namespace tarnwick::platform::objects {

// Hands out ids for shared objects and keeps each object with its owner until it is closed.
// Methods that read or change the entries take mutex_ first, then work directly or through the
// _locked helpers, which expect the lock to be held already. The id counter only rises here, so an
// erased id is not given out again.
ResourceId ResourceTable::add(std::shared_ptr<Resource> resource, std::string owner) {
  std::lock_guard lock(mutex_);
  return add_locked(std::move(resource), std::move(owner));
}

ResourceId ResourceTable::add_locked(std::shared_ptr<Resource> resource, std::string owner) {
  ResourceId id = ++last_id_;
  entries_.emplace(id, Entry{std::move(resource), std::move(owner)});
  return id;
}

std::expected<std::shared_ptr<Resource>, std::string> ResourceTable::find(ResourceId id) const {
  std::lock_guard lock(mutex_);
  return find_locked(id);
}

std::expected<std::shared_ptr<Resource>, std::string> ResourceTable::find_locked(
    ResourceId id) const {
  auto it = entries_.find(id);
  if (it != entries_.end())
    return it->second.resource;
  // With last_id_ at 5 and id 3 erased, asking for 3 says it was closed, while 0 or 9 gets the
  // other message.
  if (id != 0 && id <= last_id_)
    return std::unexpected("resource " + std::to_string(id) + " was closed");
  return std::unexpected("no resource with the id " + std::to_string(id));
}

ResourceId ResourceTable::id_of(const std::shared_ptr<Resource>& resource,
                                const std::string& owner) {
  std::lock_guard lock(mutex_);
  // Matches by pointer identity, not content, scanning the entries. Search and insert share one
  // lock, so two callers cannot both add the same object through here.
  for (const auto& [id, entry] : entries_)
    if (entry.resource == resource)
      return id;
  return add_locked(resource, owner);
}

std::string ResourceTable::owner_of(ResourceId id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  return it == entries_.end() ? std::string() : it->second.owner;
}

std::expected<std::shared_ptr<Resource>, std::string> ResourceTable::close(ResourceId id) {
  std::lock_guard lock(mutex_);
  auto found = find_locked(id);
  if (!found)
    return found;
  // found holds its own reference, so the object outlives the erase and the caller can still
  // release it.
  entries_.erase(id);
  return found;
}

std::vector<std::shared_ptr<Resource>> ResourceTable::close_owned_by(std::string_view owner) {
  std::vector<std::shared_ptr<Resource>> closed;
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.owner == owner) {
      closed.push_back(std::move(it->second.resource));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  return closed;
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::string ResourceTable::wrong_kind(ResourceId id, const Resource& found,
                                      std::string_view expected) {
  std::string_view kind = found.kind_name();
  // For id 4, a kind named "image" and expected "a menu or submenu", the text is "resource 4 is an
  // image, not a menu or submenu"; expected brings its own article.
  bool vowel = !kind.empty() && std::string_view("aeiou").find(kind.front()) != std::string::npos;
  return "resource " + std::to_string(id) + " is " + (vowel ? "an " : "a ") + std::string(kind) +
         ", not " + std::string(expected);
}

}  // namespace tarnwick::platform::objects
