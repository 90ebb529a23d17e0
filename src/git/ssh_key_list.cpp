// The SSH key pairs of the user's ".ssh" folder.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "detail/text.h"
#include "tarnwick/git/ssh_keys.h"
#include "tarnwick/unicode/unicode.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git::accounts {
namespace {

namespace stdfs = std::filesystem;

// Answers nothing when the file cannot be opened or read or is not UTF-8; an empty file gives an
// empty string instead.
std::optional<std::string> whole_text(const stdfs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !utf8::is_valid(text))
    return std::nullopt;
  return text;
}

// What follows the second single space: the line split at every space, the
// first two pieces dropped and the rest joined again.
std::string comment_of(std::string_view line) {
  // In "ssh-ed25519 AAAA me@pc" the spaces are at 11 and 16, so `at` goes 0, 12, 17 and the rest
  // is "me@pc". Later spaces stay in the comment; a line with fewer than two spaces has none.
  std::size_t at = 0;
  for (int piece = 0; piece < 2; ++piece) {
    const auto space = line.find(' ', at);
    if (space == std::string_view::npos)
      return {};
    at = space + 1;
  }
  return std::string(line.substr(at));
}

// One pair for a "{name}.pub" entry whose private file exists.
std::optional<SshKey> pair_of(const stdfs::directory_entry& entry) {
  const std::string file_name = utf8::lossy(entry.path().filename().string());
  // "{name}.pub" with a name: a bare ".pub" would make the folder its key.
  if (file_name.size() <= 4 || !file_name.ends_with(".pub"))
    return std::nullopt;
  // Built from the original path, not the lossy name, so a file name that is not UTF-8 is still
  // found. Only the last extension goes: "work.old.pub" belongs to "work.old".
  const stdfs::path private_key = entry.path().parent_path() / entry.path().stem();
  std::error_code error;
  if (!stdfs::exists(private_key, error) || error)
    return std::nullopt;
  const auto text = whole_text(entry.path());
  if (!text)
    return std::nullopt;
  const std::string line(detail::trim(*text));
  return SshKey{utf8::lossy(private_key.string()), utf8::lossy(entry.path().string()),
                comment_of(line), line};
}

}  // namespace

json::Json SshKey::to_json() const {
  json::Json object = json::Json::object();
  object["privateKeyPath"] = private_key_path;
  object["publicKeyPath"] = public_key_path;
  object["comment"] = comment;
  object["publicKey"] = public_key;
  return object;
}

// The first variable that is set wins, so USERPROFILE counts only when HOME is absent.
std::optional<stdfs::path> ssh_directory() {
  for (const char* name : {"HOME", "USERPROFILE"}) {
    if (const char* value = std::getenv(name))
      return stdfs::path(value) / ".ssh";
  }
  return std::nullopt;
}

// A missing or unreadable folder gives an empty list rather than an error, and entries that are
// not a usable pair are skipped.
std::vector<SshKey> available_ssh_keys() {
  std::vector<SshKey> keys;
  const auto folder = ssh_directory();
  if (!folder)
    return keys;
  std::error_code error;
  stdfs::directory_iterator entries(*folder, error);
  if (error)
    return keys;
  for (; entries != stdfs::directory_iterator(); entries.increment(error)) {
    if (error)
      break;
    if (auto pair = pair_of(*entries))
      keys.push_back(std::move(*pair));
  }

  // Lower-cased paths are computed once per key here instead of in each comparison of the sort.
  std::vector<std::pair<std::string, SshKey>> keyed;
  keyed.reserve(keys.size());
  for (auto& key : keys)
    keyed.emplace_back(unicode::lower(key.private_key_path), std::move(key));
  // Paths that differ only in case compare equal, and the stable sort keeps them in the order the
  // folder gave them.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  keys.clear();
  for (auto& [ignored, key] : keyed)
    keys.push_back(std::move(key));
  return keys;
}

}  // namespace tarnwick::git::accounts
