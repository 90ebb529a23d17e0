// AccountIndex: loading, changing and rewriting "credential-accounts.json".
#include "tarnwick/key_store/account_index.h"

#include <system_error>

#include "tarnwick/fs/app_files.h"
#include "tarnwick/json/read.h"

namespace tarnwick::key_store {
namespace {

// The names a file's bytes hold; nullopt when they are not a JSON array of
// strings.
std::optional<std::set<std::string>> parse_accounts(std::string_view bytes) {
  // Text that fails strict parsing and valid JSON of another shape end alike, without a reason. A
  // name listed twice in the array collapses into one entry of the set.
  auto parsed = json::parse_strict(bytes);
  if (!parsed)
    return std::nullopt;
  auto names = json::read<std::vector<std::string>>(*parsed);
  if (!names)
    return std::nullopt;
  return std::set<std::string>(names->begin(), names->end());
}

}  // namespace

// The set iterates in sorted order, so equal sets give identical text whatever order the names
// were added in.
std::string serialise_accounts(const std::set<std::string>& names) {
  json::Json array = json::Json::array();
  for (const auto& name : names)
    array.push_back(name);
  return json::dump_pretty(array);
}

// Writes the whole set each time, not just the name that changed.
std::expected<void, KeyStoreError> persist(const std::filesystem::path& path,
                                           const std::set<std::string>& names) {
  auto written = fs::write_app_file(path, serialise_accounts(names));
  if (!written)
    return std::unexpected(KeyStoreError::failed(written.error().detail()));
  return {};
}

std::expected<std::shared_ptr<AccountIndex>, std::string> AccountIndex::load(
    const platform::App& app) {
  auto data = app.data_dir();
  if (!data)
    return std::unexpected(std::string("the application's data folder cannot be found"));
  // With an error code the call reports failure instead of throwing, and a folder that already
  // exists is not an error.
  std::error_code error;
  std::filesystem::create_directories(*data, error);
  if (error)
    return std::unexpected("the application's data folder " + data->string() +
                           " cannot be created: " + error.message());
  return at(*data / kAccountIndexFile);
}

// Never reports failure: the index starts empty if the file cannot be read or parsed, and
// `unreadable` records that. A read that succeeds but yields no bytes object also starts empty,
// without that mark. Nothing is written at this point.
std::shared_ptr<AccountIndex> AccountIndex::at(std::filesystem::path file) {
  auto bytes = fs::read_app_file(file);
  std::set<std::string> names;
  bool unreadable = false;
  if (!bytes) {
    unreadable = true;
  } else if (*bytes) {
    auto parsed = parse_accounts(**bytes);
    unreadable = !parsed;
    if (parsed)
      names = std::move(*parsed);
  }
  return std::shared_ptr<AccountIndex>(
      new AccountIndex(std::move(file), std::move(names), unreadable));
}

// The caller must hold `mutex_`, as `insert` and `remove` do. An unreadable file is moved away
// before the new list is written to the same path; if the move fails, nothing is written and the
// flag stays set, so the next change tries again.
std::expected<void, KeyStoreError> AccountIndex::write_locked() {
  if (set_aside_pending_) {
    auto moved = fs::set_aside_unreadable(path_);
    if (!moved)
      return std::unexpected(KeyStoreError::failed(moved.error().detail()));
    set_aside_pending_ = false;
  }
  return persist(path_, names_);
}

std::expected<void, KeyStoreError> AccountIndex::insert(const std::string& account) {
  std::lock_guard lock(mutex_);
  // A name already present succeeds at once, without touching the file.
  if (!names_.insert(account).second)
    return {};
  return write_locked();
}

std::expected<void, KeyStoreError> AccountIndex::remove(const std::string& account) {
  std::lock_guard lock(mutex_);
  // Removing an unknown name counts as success and causes no write.
  if (names_.erase(account) == 0)
    return {};
  return write_locked();
}

// Returns a sorted copy made under the lock, so callers can go through it while other threads
// change the index.
std::vector<std::string> AccountIndex::names() const {
  std::lock_guard lock(mutex_);
  return {names_.begin(), names_.end()};
}

}  // namespace tarnwick::key_store
