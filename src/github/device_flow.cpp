// The device-flow sign-in: the start request for a device code and one poll
// for the access token. Nothing is kept between the two.
#include "detail/clients.h"
#include "tarnwick/github/github.h"
#include "tarnwick/json/read.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::github {

using namespace detail;

namespace {

// Sends the two requests of the device-flow sign-in to the web base address and turns each reply
// into a record or an error text. Both public functions build a client, post a form and pass the
// body through json_body, which reports a failed or oversized body before it tries to parse. The
// caller carries device_code from the first result into github_device_token and repeats that call
// while the status is pending; no waiting is done here.
std::expected<json::Json, std::string> json_body(const HttpResponse& response) {
  if (auto problem = body_problem(response))
    return std::unexpected(std::move(*problem));
  auto parsed = json::parse_strict(response.body);
  if (!parsed)
    return std::unexpected(decode_error());
  return std::move(*parsed);
}

// One missing or unusable field fails the whole reply, so the values are dereferenced only after
// all five have been checked.
std::expected<DeviceCode, std::string> read_device_code(const json::Json& body) {
  auto object = json::ObjectReader::open(body, "struct DeviceCodeReply");
  if (!object)
    return std::unexpected(decode_error());
  auto device = object->required<std::string>("device_code");
  auto user = object->required<std::string>("user_code");
  auto uri = object->required<std::string>("verification_uri");
  auto expires = object->required<std::uint64_t>("expires_in");
  auto interval = object->required<std::uint64_t>("interval");
  if (!device || !user || !uri || !expires || !interval)
    return std::unexpected(decode_error());
  // The order follows DeviceCode's fields, with interval ahead of expires_in. An interval of 0 is
  // raised to 1, which keeps the record's promise of at least one second between polls.
  return DeviceCode{std::move(*device), std::move(*user), std::move(*uri),
                    std::max<std::uint64_t>(*interval, 1), *expires};
}

}  // namespace

std::expected<DeviceCode, std::string> github_device_code(const std::string& client_id,
                                                          const std::string& scopes) {
  auto http = client();
  if (!http)
    return std::unexpected(std::move(http.error()));
  // GitHub answers these endpoints with form-encoded text unless JSON is asked for, and json_body
  // could not parse that.
  HttpRequest request{
      "POST",
      web_url("/login/device/code"),
      {{"Accept", "application/json"}, {"Content-Type", "application/x-www-form-urlencoded"}},
      form_body({{"client_id", client_id}, {"scope", scopes}})};
  auto response = http->send(request, json_reply());
  if (!response)
    return std::unexpected(response.error().text());
  // A refusal need not be JSON, so its body goes into the message as text. If the body could not
  // be read whole, the message ends after the colon.
  if (!response->success()) {
    const std::string text = body_problem(*response) ? std::string() : utf8::lossy(response->body);
    return std::unexpected("Failed to get one-time code: " + text);
  }
  auto body = json_body(*response);
  if (!body)
    return std::unexpected(std::move(body.error()));
  return read_device_code(*body);
}

std::expected<DevicePoll, std::string> github_device_token(const std::string& client_id,
                                                           const std::string& device_code) {
  auto http = client();
  if (!http)
    return std::unexpected(std::move(http.error()));
  HttpRequest request{
      "POST",
      web_url("/login/oauth/access_token"),
      {{"Accept", "application/json"}, {"Content-Type", "application/x-www-form-urlencoded"}},
      form_body({{"client_id", client_id},
                 {"device_code", device_code},
                 {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}})};
  auto response = http->send(request, json_reply());
  if (!response)
    return std::unexpected(response.error().text());
  // The status is not tested first: the body decides, so an "error" member is understood whatever
  // status came with it.
  auto body = json_body(*response);
  if (!body)
    return std::unexpected(std::move(body.error()));
  auto object = json::ObjectReader::open(*body, "struct TokenReply");
  if (!object)
    return std::unexpected(decode_error());
  // Two layers are returned: the outer one fails on an unusable member, the inner one is empty
  // when there is no value. Hence the double dereference below.
  auto token = object->optional<std::string>("access_token");
  auto error = object->optional<std::string>("error");
  auto description = object->optional<std::string>("error_description");
  if (!token || !error || !description)
    return std::unexpected(decode_error());

  DevicePoll poll;
  // A token wins over an error if a reply holds both.
  if (*token) {
    poll.status = DevicePoll::Status::ok;
    poll.access_token = std::move(**token);
  } else if (!*error) {
    return std::unexpected(std::string("GitHub returned neither a token nor an error."));
  } else if (**error == "authorization_pending" || **error == "slow_down") {
    // Both codes leave the sign-in open, so they give the same status and error stays empty.
    poll.status = DevicePoll::Status::pending;
  } else {
    poll.status = DevicePoll::Status::failed;
    // Without a description the error code is shown instead. It is copied here, so this must come
    // before the next line moves it away.
    poll.description = *description ? std::move(**description) : **error;
    poll.error = std::move(**error);
  }
  return poll;
}

}  // namespace tarnwick::github
