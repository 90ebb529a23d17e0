// The plugin's settings and its four commands as the page calls them.
#include <array>

#include "detail/address.h"
#include "tarnwick/json/read.h"
#include "tarnwick/updater/updater.h"

namespace tarnwick::updater {
namespace {

// Builds the plugin from its settings and turns a command name with JSON arguments into a call of
// the matching method. from_settings checks the endpoint, the key and the running version in that
// order and constructs nothing unless they all pass. run_command answers a check with an offer or
// null; the other three commands need the rid of an offer and answer null on success.
constexpr std::array<std::string_view, 4> kCommands = {"check", "download", "download_and_install",
                                                       "install"};

UpdaterError settings_error(std::string text) {
  return {UpdaterError::Kind::settings, "The updater's settings are not valid: " + std::move(text)};
}

// The "rid" of a download or install command's arguments.
std::expected<std::uint64_t, UpdaterError> rid_argument(const json::Json& args) {
  // Arguments that do not open as an object and a missing rid give the same error as a rid of the
  // wrong type.
  auto reader = json::ObjectReader::open(args, "a map");
  const json::Json* rid = reader ? reader->find("rid") : nullptr;
  if (rid == nullptr || !rid->is_number_unsigned())
    return std::unexpected(UpdaterError{UpdaterError::Kind::arguments,
                                        "invalid args `rid`: expected an unsigned integer"});
  return rid->get<std::uint64_t>();
}

}  // namespace

std::expected<std::shared_ptr<UpdaterPlugin>, UpdaterError> UpdaterPlugin::from_settings(
    const json::Json& settings, std::string_view current_version, UpdaterOptions options) {
  if (!settings.is_object())
    return std::unexpected(settings_error("expected an object"));
  const auto endpoints = settings.find("endpoints");
  if (endpoints == settings.end() || !endpoints->is_array() || endpoints->size() != 1 ||
      !(*endpoints)[0].is_string())
    return std::unexpected(settings_error("\"endpoints\" is not a list of one address"));
  std::string endpoint = (*endpoints)[0].get<std::string>();
  if (auto allowed = detail::allowed_address(endpoint); !allowed)
    return std::unexpected(settings_error("the endpoint " + allowed.error()));
  const auto pubkey = settings.find("pubkey");
  if (pubkey == settings.end() || !pubkey->is_string())
    return std::unexpected(settings_error("\"pubkey\" is not text"));
  std::optional<PublicKey> key;
  // Empty text skips decoding and leaves the key without a value, so the plugin is still built;
  // text that does not decode ends the setup.
  if (const auto text = pubkey->get<std::string>(); !text.empty()) {
    auto decoded = decode_public_key(text);
    if (!decoded)
      return std::unexpected(settings_error(decoded.error().message));
    key = *decoded;
  }
  auto current = config::parse_semantic_version(current_version);
  if (!current)
    return std::unexpected(settings_error("the running version \"" + std::string(current_version) +
                                          "\" is not a semantic version"));
  // The constructor is private, so std::make_shared could not reach it. The version is passed both
  // parsed, for comparing, and as its own copy of the text.
  return std::shared_ptr<UpdaterPlugin>(new UpdaterPlugin(
      std::move(endpoint), key, *current, std::string(current_version), std::move(options)));
}

bool UpdaterPlugin::is_command(std::string_view command) {
  for (auto name : kCommands)
    if (name == command)
      return true;
  return false;
}

std::expected<json::Json, UpdaterError> UpdaterPlugin::run_command(std::string_view command,
                                                                   const json::Json& args,
                                                                   const ProgressSink& progress) {
  // Handled before the rid is read, because a check needs no arguments and args is ignored here.
  if (command == "check") {
    auto offer = check();
    if (!offer)
      return std::unexpected(offer.error());
    // Finding nothing newer is a success with a null result, not an error.
    return *offer ? (*offer)->to_json() : json::Json(nullptr);
  }
  // Tested before the arguments, so an unknown name is reported as such even when its rid is
  // malformed too. It also lets the last branch below stand for download_and_install: a name added
  // to kCommands without a branch of its own would run that.
  if (!is_command(command))
    return std::unexpected(UpdaterError{UpdaterError::Kind::arguments,
                                        "unknown command `" + std::string(command) + "`"});
  auto rid = rid_argument(args);
  if (!rid)
    return std::unexpected(rid.error());
  std::expected<void, UpdaterError> done;
  if (command == "download")
    done = download(*rid, progress);
  else if (command == "install")
    done = install(*rid);
  else
    done = download_and_install(*rid, progress);
  if (!done)
    return std::unexpected(done.error());
  return json::Json(nullptr);
}

}  // namespace tarnwick::updater
