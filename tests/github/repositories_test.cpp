// The account and repository requests, and the messages for the service's
// refusals, against the fake service.
#include "server_fixture.h"
#include "tarnwick/github/github.h"

namespace tarnwick::github::testing {
namespace {

class GitHubRepositories : public ServerTest {};

const Json kRepository = {{"id", 7},
                          {"full_name", "me/notes"},
                          {"html_url", "https://github.com/me/notes"},
                          {"clone_url", "https://github.com/me/notes.git"},
                          {"ssh_url", "git@github.com:me/notes.git"},
                          {"default_branch", "main"},
                          {"private", false}};

TEST_F(GitHubRepositories, UserSendsTheApiHeadersAndReadsTheAccount) {
  server().script({{"GET /user", reply(200, {{"login", "me"}, {"name", "Me Myself"}})}});
  auto user = github_user("tok");
  ASSERT_TRUE(user) << user.error();
  EXPECT_EQ(json::dump(user->to_json()), R"({"login":"me","name":"Me Myself"})");
  const auto sent = server().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["method"], "GET");
  EXPECT_EQ(header(sent[0], "Authorization"), "Bearer tok");
  EXPECT_EQ(header(sent[0], "Accept"), "application/vnd.github+json");
  EXPECT_EQ(header(sent[0], "X-GitHub-Api-Version"), "2022-11-28");
  EXPECT_EQ(header(sent[0], "User-Agent"), "Tarnwick");

  for (const Json& body : {Json{{"login", "me"}, {"name", nullptr}}, Json{{"login", "me"}}}) {
    server().script({{"GET /user", reply(200, body)}});
    EXPECT_EQ(json::dump(github_user("tok")->to_json()), R"({"login":"me","name":null})");
  }
  server().script({{"GET /user", reply(200, {{"name", "x"}})}});
  EXPECT_EQ(github_user("tok"), std::unexpected("error decoding response body"));
}

TEST_F(GitHubRepositories, TokensThatNoHeaderCanCarryAreRefusedBeforeSending) {
  server().script({{"GET /user", reply(200, {{"login", "me"}})}});
  for (const std::string& bad :
       {std::string("a\nb"), std::string("a\0b", 3), std::string("a\x7f")}) {
    EXPECT_EQ(github_user(bad), std::unexpected("The token is not a header value."));
    EXPECT_EQ(github_repository_exists(bad, "o", "n"),
              std::unexpected("The token is not a header value."));
    EXPECT_EQ(github_create_repository(bad, "n", true),
              std::unexpected("The token is not a header value."));
  }
  EXPECT_TRUE(server().requests().empty());
  EXPECT_TRUE(github_user("a\tb"));
  EXPECT_TRUE(github_user("t\u00f6ken"));
  EXPECT_TRUE(github_user(""));
  const auto sent = server().requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(header(sent[0], "Authorization"), "Bearer a\tb");
  EXPECT_TRUE(header(sent[2], "Authorization").get<std::string>().starts_with("Bearer"));
}

TEST_F(GitHubRepositories, RefusalsCarryTheServiceMessages) {
  struct Case {
    int status;
    std::string content_type;
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {401, "application/json", R"({"message":"Bad credentials","documentation_url":"x"})",
       "Bad credentials"},
      {422, "application/json",
       R"({"message":"Validation Failed","errors":[{"message":"name already exists on this account"},{"code":"custom"},"plain",5]})",
       "Validation Failed name already exists on this account"},
      {422, "application/json", R"({"message":"M","errors":[{"message":"A"},{"message":"B"}]})",
       "M A B"},
      {403, "application/json", R"({"message":"Forbidden","errors":[]})", "Forbidden"},
      {403, "application/json", R"({"message":"Forbidden","errors":null})", "Forbidden"},
      {502, "text/html", "<html>Bad gateway</html>", "GitHub answered 502 Bad Gateway."},
      {422, "application/json", R"({"errors":[{"message":"A"}]})",
       "GitHub answered 422 Unprocessable Entity."},
      {400, "application/json", R"({"message":5})", "GitHub answered 400 Bad Request."},
      {400, "application/json", R"({"message":"M","errors":"x"})",
       "GitHub answered 400 Bad Request."},
      {599, "text/plain", "", "GitHub answered 599 <unknown status code>."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    server().script({{"GET /user",
                      {{"status", c.status},
                       {"headers", {{"Content-Type", c.content_type}}},
                       {"body", c.body}}}});
    EXPECT_EQ(github_user("tok"), std::unexpected(c.expected));
  }
}

TEST_F(GitHubRepositories, CreateSendsExactlyNameAndPrivate) {
  server().script({{"POST /user/repos", reply(201, kRepository)}});
  auto created = github_create_repository("tok", "notes \"2\"", false);
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(
      json::dump(created->to_json()),
      R"({"fullName":"me/notes","htmlUrl":"https://github.com/me/notes",)"
      R"("cloneUrl":"https://github.com/me/notes.git","sshUrl":"git@github.com:me/notes.git",)"
      R"("defaultBranch":"main","private":false})");
  const auto sent = server().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["body"], R"({"name":"notes \"2\"","private":false})");
  EXPECT_EQ(header(sent[0], "Content-Type"), "application/json");
  EXPECT_EQ(header(sent[0], "X-GitHub-Api-Version"), "2022-11-28");

  Json without_ssh = kRepository;
  without_ssh.erase("ssh_url");
  server().script({{"POST /user/repos", reply(201, without_ssh)}});
  EXPECT_EQ(github_create_repository("tok", "notes", true),
            std::unexpected("error decoding response body"));
  EXPECT_EQ(server().requests()[0]["body"], R"({"name":"notes","private":true})");

  server().script({{"POST /user/repos",
                    reply(422, {{"message", "Repository creation failed."},
                                {"errors",
                                 {{{"resource", "Repository"},
                                   {"message", "name already exists on this account"}}}}})}});
  EXPECT_EQ(github_create_repository("tok", "notes", false),
            std::unexpected("Repository creation failed. name already exists on this account"));
}

TEST_F(GitHubRepositories, ExistsComparesTheFullNameIgnoringAsciiCaseOnly) {
  struct Case {
    std::string owner, name, full_name;
    bool expected;
  };
  const Case cases[] = {
      {"Me", "Notes", "me/notes", true},  {"me", "notes", "me/notes", true},
      {"me", "notes", "me/other", false}, {"me", "caf\u00c9", "me/caf\u00e9", false},
      {"me", "n", "me/nn", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.full_name);
    server().script(
        {{"GET /repos/" + c.owner + "/" + c.name, reply(200, {{"full_name", c.full_name}})}});
    auto exists = github_repository_exists("tok", c.owner, c.name);
    ASSERT_TRUE(exists) << exists.error();
    EXPECT_EQ(*exists, c.expected);
  }
  server().script(
      {{"GET /repos/me/gone", {{"status", 404}, {"body", "{\"message\":\"Not Found\"}"}}},
       {"GET /repos/me/odd", {{"status", 404}, {"body", "anything"}}}});
  EXPECT_EQ(github_repository_exists("tok", "me", "gone"), false);
  EXPECT_EQ(github_repository_exists("tok", "me", "odd"), false);
  for (int status : {401, 403, 500}) {
    server().script({{"GET /repos/me/notes",
                      reply(status, {{"message", "refused " + std::to_string(status)}})}});
    EXPECT_EQ(github_repository_exists("tok", "me", "notes"),
              std::unexpected("refused " + std::to_string(status)));
  }
  server().script({{"GET /repos/me/notes", reply(200, {{"name", "notes"}})}});
  EXPECT_EQ(github_repository_exists("tok", "me", "notes"),
            std::unexpected("error decoding response body"));
}

TEST_F(GitHubRepositories, ArgumentsStayInsideTheirPathSegments) {
  server().script(Json::object());
  EXPECT_EQ(github_repository_exists("tok", "a/b", "c?d#e%f g"), false);
  EXPECT_EQ(github_repository_exists("tok", "..", ".."), false);
  EXPECT_EQ(github_repository_exists("tok", "me", "caf\u00e9"), false);
  const auto sent = server().requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]["path"], "/repos/a%2Fb/c%3Fd%23e%25f%20g");
  EXPECT_EQ(sent[1]["path"], "/repos/%2E%2E/%2E%2E");
  EXPECT_EQ(sent[2]["path"], "/repos/me/caf%C3%A9");
}

}  // namespace
}  // namespace tarnwick::github::testing
