// The Secret Service store: one item per (service, account), found by those two
// attributes alone, kept in the default collection. The synchronous libsecret
// calls run their own main context, so any thread may call them.
#include "tarnwick/platform/secret_service.h"

#include <libsecret/secret.h>

#include <memory>

#include "tarnwick/platform/glib/owned.h"

namespace tarnwick::platform {
namespace {

// Matched by attributes only, so items written under this schema by another
// version of the application are found as well.
const SecretSchema* password_schema() {
  static const SecretSchema schema = {
      "com.tarnwick.app.Password",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &schema;
}

using Password = glib::Handle<gchar, secret_password_free>;

// The service's message, or a fallback when it gave none.
std::string error_text(const glib::Error& error) {
  return error.message("the secret service failed");
}

// The service keeps attributes and passwords as C text: a NUL would cut them
// short, so that one account could reach another's item.
bool holds_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}
constexpr const char* kNulRefusal = "the secret service cannot keep text holding a NUL character";

// The attribute table owns copies of both strings.
glib::HashTable attributes(std::string_view service, std::string_view account) {
  glib::HashTable table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(table.get(), g_strdup("service"), g_strndup(service.data(), service.size()));
  g_hash_table_insert(table.get(), g_strdup("account"), g_strndup(account.data(), account.size()));
  return table;
}

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(glib::Object<SecretService> service) : service_(std::move(service)) {}

  std::expected<std::optional<std::string>, std::string> read_password(
      std::string_view service, std::string_view account) override {
    if (holds_nul(service) || holds_nul(account))
      return std::unexpected(kNulRefusal);
    glib::HashTable table = attributes(service, account);
    glib::Error error;
    Password password(
        secret_password_lookupv_sync(password_schema(), table.get(), nullptr, error.out()));
    if (error)
      return std::unexpected(error_text(error));
    if (!password)
      return std::optional<std::string>{};
    return std::optional<std::string>{std::string(password.get())};
  }

  std::expected<void, std::string> write_password(std::string_view service,
                                                  std::string_view account,
                                                  std::string_view password) override {
    if (holds_nul(service) || holds_nul(account) || holds_nul(password))
      return std::unexpected(kNulRefusal);
    glib::HashTable table = attributes(service, account);
    const std::string label = std::string(service) + ": " + std::string(account);
    const std::string text(password);
    glib::Error error;
    const gboolean stored =
        secret_password_storev_sync(password_schema(), table.get(), SECRET_COLLECTION_DEFAULT,
                                    label.c_str(), text.c_str(), nullptr, error.out());
    if (!stored || error)
      return std::unexpected(error_text(error));
    return {};
  }

  std::expected<bool, std::string> delete_password(std::string_view service,
                                                   std::string_view account) override {
    if (holds_nul(service) || holds_nul(account))
      return std::unexpected(kNulRefusal);
    glib::HashTable table = attributes(service, account);
    glib::Error error;
    const gboolean removed =
        secret_password_clearv_sync(password_schema(), table.get(), nullptr, error.out());
    if (error)
      return std::unexpected(error_text(error));
    return removed != FALSE;
  }

 private:
  // Held so that the connection to the service lives as long as the store.
  glib::Object<SecretService> service_;
};

}  // namespace

std::expected<std::shared_ptr<CredentialStore>, std::string> open_secret_service() {
  glib::Error error;
  auto service = glib::adopt(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, error.out()));
  if (!service || error)
    return std::unexpected(error_text(error));
  return std::make_shared<SecretServiceStore>(std::move(service));
}

}  // namespace tarnwick::platform
