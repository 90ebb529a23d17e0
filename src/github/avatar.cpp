// Commit avatars: finds a commit through the API and hands back its author's
// avatar picture as a "data:" URL. Every outcome without a picture is
// nothing, not an error; only a failure to talk to the service is one.
#include "detail/clients.h"
#include "tarnwick/github/github.h"
#include "tarnwick/json/base64.h"
#include "tarnwick/key_store/key_store.h"

namespace tarnwick::github {

using namespace detail;

namespace {

// The token argument when given and not empty, else the secret the store's
// cache holds for the service's account.
std::optional<std::string> choose_token(const std::optional<std::string>& given) {
  if (given && !given->empty())
    return given;
  auto known = key_store::cached(token_account());
  if (!known || !known->secret || known->secret->empty())
    return std::nullopt;
  return known->secret;
}

// "avatar_url" of the commit's linked author, when the body names one.
std::optional<std::string> avatar_address(const HttpResponse& response) {
  if (body_problem(response))
    return std::nullopt;
  auto body = json::parse_strict(response.body);
  if (!body || !body->is_object())
    return std::nullopt;
  const auto author = body->find("author");
  if (author == body->end() || author->is_null())
    return std::nullopt;
  if (!author->is_object())
    return std::nullopt;
  const auto url = author->find("avatar_url");
  if (url == author->end() || !url->is_string())
    return std::nullopt;
  return url->get<std::string>();
}

// The reply's "Content-Type" when it is visible ASCII and tabs, else
// "image/png".
std::string content_type(const HttpResponse& response) {
  auto value = response.header("Content-Type");
  if (!value)
    return "image/png";
  for (char c : *value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 32 || byte > 126))
      return "image/png";
  }
  return *value;
}

bool is_image(std::string_view type) {
  return type.size() >= 6 && type.starts_with("image/");
}

}  // namespace

std::expected<std::optional<std::string>, std::string> github_commit_avatar(
    const std::optional<std::string>& token, const std::string& owner, const std::string& repo,
    const std::string& sha) {
  const auto chosen = choose_token(token);
  auto lookup = client();
  if (!lookup)
    return std::unexpected(std::move(lookup.error()));
  HttpRequest commit{"GET",
                     api_url("/repos/" + path_segment(owner) + "/" + path_segment(repo) +
                             "/commits/" + path_segment(sha)),
                     {{"Accept", "application/vnd.github+json"}},
                     std::nullopt};
  if (chosen)
    commit.headers.push_back({"Authorization", "Bearer " + *chosen});
  auto found = lookup->send(commit, json_reply());
  if (!found)
    return std::unexpected(found.error().text());
  if (!found->success())
    return std::optional<std::string>{};
  auto address = avatar_address(*found);
  if (!address)
    return std::optional<std::string>{};

  auto fetch = client();
  if (!fetch)
    return std::unexpected(std::move(fetch.error()));
  const std::string sized =
      *address + (address->find('?') != std::string::npos ? "&" : "?") + "s=40";
  BodyPolicy policy;
  policy.limit = kAvatarLimit;
  policy.wanted = [](const HttpResponse& head) {
    return head.success() && is_image(content_type(head));
  };
  auto picture = fetch->send({"GET", sized, {}, std::nullopt}, policy);
  if (!picture)
    return std::unexpected(picture.error().text());
  if (!picture->success())
    return std::optional<std::string>{};
  const std::string type = content_type(*picture);
  if (!is_image(type))
    return std::optional<std::string>{};
  if (picture->body_error)
    return std::unexpected(picture->body_error->text());
  if (picture->body_over_limit)
    return std::optional<std::string>{};
  return std::optional<std::string>{"data:" + type + ";base64," +
                                    json::base64_encode(picture->body)};
}

}  // namespace tarnwick::github
