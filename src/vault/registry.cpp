// The vault registry and its file "vaults.json".
//
// The file is one JSON object with the single key "vaults": an array of
// records {"id", "display_name", "root"} (strings, in this order), written
// pretty with two spaces of indentation per level and no line break after the
// closing brace. Readers need all three keys in every record and ignore keys
// they do not know. The file is replaced whole through a temporary sibling.
#include "tarnwick/vault/registry.h"

#include "tarnwick/utf8/utf8.h"

#include <sys/stat.h>

#include <cstdlib>

#include "tarnwick/fs/app_files.h"
#include "tarnwick/fs/path_text.h"
#include "tarnwick/json/read.h"
#include "tarnwick/util/uuid.h"

namespace tarnwick::vault {
namespace {

// Keeps the list of registered vaults in memory and mirrors it to a JSON file. load finds the data
// folder and hands over to at, which reads and filters the stored records; register_root is the
// one method that adds a record later, and it rewrites the file through write_file_locked. The
// look-ups read the list under the same mutex. Parsing is all or nothing: one bad record makes the
// whole file count as unreadable, so that it is set aside instead of being rewritten with records
// lost.
std::optional<std::vector<VaultRecord>> parse_registry_file(std::string_view text) {
  if (!utf8::is_valid(text))
    return std::nullopt;
  auto document = json::parse_strict(text);
  if (!document)
    return std::nullopt;
  auto file = json::ObjectReader::open(*document, "struct RegistryFile");
  if (!file)
    return std::nullopt;
  if (!file->has("vaults") || !(*document)["vaults"].is_array())
    return std::nullopt;
  std::vector<VaultRecord> records;
  for (const auto& value : (*document)["vaults"]) {
    auto record = json::ObjectReader::open(value, "struct VaultRecord");
    if (!record)
      return std::nullopt;
    auto id = record->required<std::string>("id");
    auto display_name = record->required<std::string>("display_name");
    auto root = record->required<std::string>("root");
    if (!id || !display_name || !root)
      return std::nullopt;
    records.push_back({std::move(*id), std::move(*display_name), std::filesystem::path(*root)});
  }
  return records;
}

// Uses the last component, so /home/ann/Notes is shown as Notes. A path that ends in the root or
// in ".." has no name of its own and is shown whole.
std::string display_name_of(const std::filesystem::path& root) {
  const auto parts = fs::path_components(root);
  if (parts.empty() || parts.back() == "/" || parts.back() == "..")
    return fs::lossy_text(root);
  return utf8::lossy(parts.back());
}

// stat follows symbolic links, so a root that is a link to a folder counts as a folder. A failed
// stat counts as no folder.
bool is_folder(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::filesystem::path> home_from_environment() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset. As a path it would turn the Library check in root_refusal into
  // a comparison with the relative path "Library".
  if (home == nullptr || *home == '\0')
    return std::nullopt;
  return std::filesystem::path(home);
}

}  // namespace

json::Json VaultHandle::to_json() const {
  json::Json object = json::Json::object();
  object["id"] = id;
  object["displayName"] = display_name;
  object["location"] = location;
  return object;
}

VaultHandle VaultRecord::handle() const {
  return {id, display_name, fs::lossy_text(root)};
}

VaultRegistry::VaultRegistry(std::filesystem::path file, std::optional<std::filesystem::path> home,
                             std::vector<VaultRecord> records, bool file_unreadable)
    : file_(std::move(file)),
      home_(std::move(home)),
      records_(std::move(records)),
      file_unreadable_(file_unreadable) {}

std::expected<std::shared_ptr<VaultRegistry>, fs::FsError> VaultRegistry::load(platform::App& app) {
  const auto data = app.data_dir();
  if (!data)
    return std::unexpected(fs::FsError::io("the application data folder is unknown"));
  std::error_code error;
  std::filesystem::create_directories(*data, error);
  if (error)
    return std::unexpected(fs::FsError::from(error));
  return at(*data / "vaults.json", home_from_environment());
}

std::shared_ptr<VaultRegistry> VaultRegistry::at(std::filesystem::path file,
                                                 std::optional<std::filesystem::path> home) {
  std::vector<VaultRecord> records;
  bool unreadable = false;
  auto bytes = fs::read_app_file(file);
  if (!bytes) {
    unreadable = true;
  } else if (*bytes) {
    auto parsed = parse_registry_file(**bytes);
    unreadable = !parsed;
    for (auto& record : parsed.value_or(std::vector<VaultRecord>{})) {
      // Stored roots pass the same rule as new ones, since the home folder may differ from when
      // they were written. A refused record is skipped, and the next write leaves it out of the
      // file.
      if (root_refusal(record.root, home))
        continue;
      // Keeps ids unique: a later record replaces the earlier one in its place, so the ids a, b, a
      // load as the second a followed by b.
      auto same_id = std::find_if(records.begin(), records.end(),
                                  [&](const VaultRecord& r) { return r.id == record.id; });
      if (same_id != records.end())
        *same_id = std::move(record);
      else
        records.push_back(std::move(record));
    }
  }
  return std::make_shared<VaultRegistry>(std::move(file), std::move(home), std::move(records),
                                         unreadable);
}

std::expected<VaultHandle, fs::FsError> VaultRegistry::register_root(
    const std::filesystem::path& root) {
  if (auto refusal = root_refusal(root, home_))
    return std::unexpected(fs::FsError::io(*refusal));
  const std::string display_name = display_name_of(root);

  // One lock from the look-up to the write, so that two registrations of the
  // same new folder cannot make two vaults.
  std::lock_guard lock(mutex_);
  // A folder already registered keeps its id, and nothing is written.
  for (const auto& record : records_)
    if (fs::same_path(record.root, root))
      return record.handle();
  records_.push_back({util::random_uuid_v4(), display_name, root});
  VaultHandle handle = records_.back().handle();
  if (auto written = write_file_locked(); !written)
    return std::unexpected(written.error());
  return handle;
}

// The caller must hold mutex_. It is not locked here because one thread may not lock a std::mutex
// twice.
std::expected<void, fs::FsError> VaultRegistry::write_file_locked() {
  json::Json vaults = json::Json::array();
  for (const auto& record : records_) {
    // Checked before the old file is set aside or replaced, so text that JSON cannot hold leaves
    // the file as it was.
    if (!utf8::is_valid(record.root.native()) || !utf8::is_valid(record.id) ||
        !utf8::is_valid(record.display_name))
      return std::unexpected(fs::FsError::io("path contains invalid UTF-8 characters"));
    json::Json object = json::Json::object();
    object["id"] = record.id;
    object["display_name"] = record.display_name;
    object["root"] = record.root.native();
    vaults.push_back(std::move(object));
  }
  json::Json file = json::Json::object();
  file["vaults"] = std::move(vaults);
  if (file_unreadable_) {
    // The mark is cleared only after setting the file aside has worked. After a failure it stays
    // set, so the next write tries again before replacing the file.
    if (auto aside = fs::set_aside_unreadable(file_); !aside)
      return aside;
    file_unreadable_ = false;
  }
  return fs::write_app_file(file_, json::dump_pretty(file));
}

std::expected<std::filesystem::path, fs::FsError> VaultRegistry::root(std::string_view id) const {
  std::optional<std::filesystem::path> found;
  {
    // The root is copied out under the lock and the disk is asked after its release, so a slow
    // disk does not hold up other calls.
    std::lock_guard lock(mutex_);
    for (const auto& record : records_)
      if (record.id == id)
        found = record.root;
  }
  if (!found || !is_folder(*found))
    return std::unexpected(fs::FsError::vault_unavailable(std::string(id)));
  return *found;
}

std::optional<VaultRecord> VaultRegistry::resolve(std::string_view id) const {
  std::optional<VaultRecord> found;
  {
    std::lock_guard lock(mutex_);
    for (const auto& record : records_)
      if (record.id == id)
        found = record;
  }
  if (!found || !is_folder(found->root))
    return std::nullopt;
  return found;
}

std::vector<std::pair<std::string, std::string>> VaultRegistry::containing(
    const std::filesystem::path& path) const {
  std::vector<std::pair<std::string, std::string>> out;
  std::lock_guard lock(mutex_);
  // Vaults may be nested, so one path can yield several pairs. The roots are not checked on disk
  // here, unlike in root and resolve.
  for (const auto& record : records_) {
    if (auto rest = fs::components_below(record.root, path))
      out.emplace_back(record.id, fs::join_lossy(*rest));
  }
  return out;
}

std::vector<VaultRecord> VaultRegistry::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

}  // namespace tarnwick::vault
