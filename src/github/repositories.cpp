// The signed-in account and its repositories: who the token belongs to,
// creating a repository under that account, and whether one exists.
#include "detail/clients.h"
#include "tarnwick/github/github.h"
#include "tarnwick/json/read.h"

namespace tarnwick::github {

using namespace detail;

namespace {

// Whether a 404 is the service's answer rather than a refusal.
enum class Missing { refused, answer };

// Sends one request to the API with the token. A successful reply gives its
// body, which must be a JSON object; a failed transfer, a refusal by the
// service or a body that cannot be read gives the text of what went wrong.
// Under Missing::answer a 404 gives nullopt and its body is left unread.
std::expected<std::optional<json::Json>, std::string> call_api(const std::string& token,
                                                               const HttpRequest& request,
                                                               Missing missing = Missing::refused) {
  auto http = api(token);
  if (!http)
    return std::unexpected(std::move(http.error()));
  BodyPolicy policy = json_reply();
  if (missing == Missing::answer)
    policy.wanted = [](const HttpResponse& head) { return head.status != 404; };
  auto response = http->send(request, policy);
  if (!response)
    return std::unexpected(response.error().text());
  if (missing == Missing::answer && response->status == 404)
    return std::nullopt;
  if (!response->success())
    return std::unexpected(failure(*response));
  if (auto problem = body_problem(*response))
    return std::unexpected(std::move(*problem));
  auto parsed = json::parse_strict(response->body);
  if (!parsed || !parsed->is_object())
    return std::unexpected(decode_error());
  return std::move(*parsed);
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i]))
      return false;
  return true;
}

}  // namespace

std::expected<GitHubUser, std::string> github_user(const std::string& token) {
  auto body = call_api(token, {"GET", api_url("/user"), {}, std::nullopt});
  if (!body)
    return std::unexpected(std::move(body.error()));
  auto object = json::ObjectReader::open(**body, "struct User");
  auto login = object->required<std::string>("login");
  auto name = object->optional<std::string>("name");
  if (!login || !name)
    return std::unexpected(decode_error());
  return GitHubUser{std::move(*login), std::move(*name)};
}

std::expected<GitHubRepository, std::string> github_create_repository(const std::string& token,
                                                                      const std::string& name,
                                                                      bool is_private) {
  json::Json payload = json::Json::object();
  payload["name"] = name;
  payload["private"] = is_private;
  auto body = call_api(token, {"POST",
                               api_url("/user/repos"),
                               {{"Content-Type", "application/json"}},
                               json::dump(payload)});
  if (!body)
    return std::unexpected(std::move(body.error()));
  auto object = json::ObjectReader::open(**body, "struct Repository");
  auto full_name = object->required<std::string>("full_name");
  auto html_url = object->required<std::string>("html_url");
  auto clone_url = object->required<std::string>("clone_url");
  auto ssh_url = object->required<std::string>("ssh_url");
  auto default_branch = object->required<std::string>("default_branch");
  auto private_flag = object->required<bool>("private");
  if (!full_name || !html_url || !clone_url || !ssh_url || !default_branch || !private_flag)
    return std::unexpected(decode_error());
  return GitHubRepository{std::move(*full_name), std::move(*html_url),       std::move(*clone_url),
                          std::move(*ssh_url),   std::move(*default_branch), *private_flag};
}

std::expected<bool, std::string> github_repository_exists(const std::string& token,
                                                          const std::string& owner,
                                                          const std::string& name) {
  const std::string path = "/repos/" + path_segment(owner) + "/" + path_segment(name);
  auto body = call_api(token, {"GET", api_url(path), {}, std::nullopt}, Missing::answer);
  if (!body)
    return std::unexpected(std::move(body.error()));
  if (!*body)
    return false;  // no such repository
  auto object = json::ObjectReader::open(**body, "struct Repository");
  auto full_name = object->required<std::string>("full_name");
  if (!full_name)
    return std::unexpected(decode_error());
  return equal_ignoring_ascii_case(*full_name, owner + "/" + name);
}

}  // namespace tarnwick::github
