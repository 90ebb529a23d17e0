// The JSON forms of the account records: Account and its method as written
// and as read (object or positional array, the method as its string or as an
// object holding only that string as key), and CommitIdentity.
#include <array>

#include "tarnwick/git/accounts.h"
#include "tarnwick/json/read.h"
#include "tarnwick/json/record.h"

namespace tarnwick::git::accounts {
namespace {

using json::Json;

// The order has to follow the values of AuthMethod: method_named casts an index found here to the
// enum, and Account::to_json uses the enum's value as an index. Reordering one without the other
// would give saved records another method.
constexpr std::array<std::string_view, 3> kMethodNames = {"sshKey", "httpsCredentialHelper",
                                                          "none"};

constexpr std::string_view kExpectedMethods = "one of `sshKey`, `httpsCredentialHelper`, `none`";

std::expected<AuthMethod, std::string> method_named(const std::string& name) {
  for (std::size_t i = 0; i < kMethodNames.size(); ++i) {
    if (name == kMethodNames[i])
      return static_cast<AuthMethod>(i);
  }
  return std::unexpected("unknown variant `" + name + "`, expected " +
                         std::string(kExpectedMethods));
}

// An absent text becomes an explicit null, so a written record holds its keys whether or not they
// have values.
Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace
}  // namespace tarnwick::git::accounts

namespace tarnwick::json {

// "sshKey", or {"sshKey": null}: a unit variant in either of its forms.
template <>
struct Reader<git::accounts::AuthMethod> {
  static std::expected<git::accounts::AuthMethod, std::string> read(const Json& value) {
    if (value.is_string())
      return git::accounts::method_named(value.get_ref<const std::string&>());
    if (!value.is_object())
      return std::unexpected(invalid_type(value, "enum AuthMethod"));
    // This check has to come before begin(), since an empty object has no first entry to read.
    if (value.size() != 1)
      return std::unexpected(invalid_value(value, "map with a single key"));
    const auto only = value.begin();
    // The key is judged before its value, so an object with an unknown key and a non-null value is
    // refused for the key.
    auto method = git::accounts::method_named(only.key());
    if (!method)
      return method;
    if (!only.value().is_null())
      return std::unexpected(invalid_type(only.value(), "unit variant"));
    return method;
  }
};

}  // namespace tarnwick::json

namespace tarnwick::git::accounts {

Json Account::to_json() const {
  Json object = Json::object();
  object["authorName"] = text_or_null(author_name);
  object["authorEmail"] = text_or_null(author_email);
  object["remoteUsername"] = text_or_null(remote_username);
  object["sshKeyPath"] = text_or_null(ssh_key_path);
  // Written in the string form, though the reader also takes the object form.
  object["method"] = std::string(kMethodNames[static_cast<std::size_t>(method)]);
  return object;
}

std::expected<Account, std::string> Account::from_json(const Json& value) {
  auto reader = json::RecordReader::open(value, {.name = "Account", .fields = 5});
  if (!reader)
    return std::unexpected(std::move(reader.error()));
  Account account;
  // The number is the field's place in the array form, so the method is the fifth element. Moving
  // a number changes how existing arrays are read, and a new field also has to raise the count of
  // 5 given to open().
  reader->field(0, "authorName", account.author_name)
      .field(1, "authorEmail", account.author_email)
      .field(2, "remoteUsername", account.remote_username)
      .field(3, "sshKeyPath", account.ssh_key_path)
      .field(4, "method", account.method);
  return reader->finish(std::move(account));
}

Json CommitIdentity::to_json() const {
  Json object = Json::object();
  object["name"] = text_or_null(name);
  object["email"] = text_or_null(email);
  return object;
}

}  // namespace tarnwick::git::accounts
