// Commit avatars against the fake service: the token's choice, the two
// requests, and the size and type rules.
#include "server_fixture.h"
#include "tarnwick/github/github.h"
#include "tarnwick/json/base64.h"
#include "tarnwick/key_store/key_store.h"
#include "tarnwick/key_store/memory_store.h"

namespace tarnwick::github::testing {
namespace {

// Each test scripts the fake service's replies by method and path, calls github_commit_avatar and
// then looks at the requests that arrived. Scripting again starts a new record of requests, so
// requests()[0] belongs to the latest script.
class GitHubAvatar : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // The token cache outlives a single test, so a token remembered by an earlier one would
    // otherwise turn up in the Authorization header here.
    key_store::forget_secret(token_account());
  }

  // The avatar address is built on the fake server's own base, so the second request comes back to
  // it and can be scripted and recorded.
  Json commit_reply(const std::string& avatar_path) {
    return reply(200,
                 {{"sha", "abc"},
                  {"author", {{"login", "me"}, {"avatar_url", server().base() + avatar_path}}}});
  }
  // The bytes travel as Base64 because the script is JSON, which cannot hold arbitrary bytes. An
  // empty content type leaves the header out altogether, which differs from sending it empty.
  static Json picture(const std::string& content_type, const std::string& bytes) {
    Json out = {{"status", 200}, {"body_base64", json::base64_encode(bytes)}};
    if (!content_type.empty())
      out["headers"] = {{"Content-Type", content_type}};
    return out;
  }
};

// Starts with the eight-byte PNG signature. Its first byte is not valid UTF-8, so a picture
// handled as text on the way would come out changed.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

TEST_F(GitHubAvatar, FetchesTheCommitThenThePictureAsADataUrl) {
  // The size is added to whatever query the address has: "/u/1?v=4" is asked for as
  // "/u/1?v=4&s=40", and "/u/2" further down as "/u/2?s=40".
  server().script({{"GET /repos/me/notes/commits/abc", commit_reply("/u/1?v=4")},
                   {"GET /u/1?v=4&s=40", picture("image/png", kPng)}});
  auto avatar = github_commit_avatar(std::string("tok"), "me", "notes", "abc");
  ASSERT_TRUE(avatar) << avatar.error();
  EXPECT_EQ(*avatar,
            std::optional<std::string>("data:image/png;base64," + json::base64_encode(kPng)));
  const auto sent = server().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(header(sent[0], "Authorization"), "Bearer tok");
  EXPECT_EQ(header(sent[0], "Accept"), "application/vnd.github+json");
  EXPECT_EQ(header(sent[0], "X-GitHub-Api-Version"), nullptr);
  // The token goes with the commit request and must not follow to the picture, whose address comes
  // out of a reply and may be on another host.
  EXPECT_EQ(header(sent[1], "Authorization"), nullptr);
  EXPECT_EQ(header(sent[1], "Accept"), nullptr);
  EXPECT_EQ(header(sent[1], "User-Agent"), "Tarnwick");

  // Without a Content-Type the data URL says image/png. The GIF bytes show that the type is a
  // fixed fallback and is not worked out from the content.
  server().script({{"GET /repos/me/notes/commits/abc", commit_reply("/u/2")},
                   {"GET /u/2?s=40", picture("", "GIF89a")}});
  // value_or turns an error into an empty optional, which then fails the comparison instead of
  // being dereferenced.
  EXPECT_EQ(github_commit_avatar(std::nullopt, "me", "notes", "abc").value_or(std::nullopt),
            std::optional<std::string>("data:image/png;base64," + json::base64_encode("GIF89a")));
  EXPECT_EQ(header(server().requests()[0], "Authorization"), nullptr)
      << "no token anywhere: the commit is asked for anonymously";
}

TEST_F(GitHubAvatar, AnEmptyTokenFallsBackToTheCachedOneOnly) {
  server().script({{"GET /repos/me/notes/commits/abc", commit_reply("/u/1")},
                   {"GET /u/1?s=40", picture("image/jpeg", "jpg")}});
  key_store::remember_secret(token_account(), "cached-token");
  // An empty string counts as no token given, so the cached one is used.
  ASSERT_TRUE(github_commit_avatar(std::string(""), "me", "notes", "abc"));
  EXPECT_EQ(header(server().requests()[0], "Authorization"), "Bearer cached-token");

  // A store that holds a token but whose cache does not: the store is not read.
  auto store = std::make_shared<key_store::MemoryCredentialStore>();
  ASSERT_TRUE(store->write_password("Tarnwick", token_account(), "stored"));
  key_store::use_store(store);
  // Clears the token remembered above once the store is in place, so the store would be the one
  // source left. The read count of zero proves it was not asked.
  key_store::forget_secret(token_account());
  server().script({{"GET /repos/me/notes/commits/abc", commit_reply("/u/1")},
                   {"GET /u/1?s=40", picture("image/jpeg", "jpg")}});
  ASSERT_TRUE(github_commit_avatar(std::nullopt, "me", "notes", "abc"));
  EXPECT_EQ(header(server().requests()[0], "Authorization"), nullptr);
  EXPECT_EQ(store->calls().reads, 0);

  // Remembers that there is no token, which is a different state from having forgotten it. This
  // too must lead to a request without Authorization.
  key_store::remember_secret(token_account(), std::nullopt);
  server().script({{"GET /repos/me/notes/commits/abc", commit_reply("/u/1")},
                   {"GET /u/1?s=40", picture("image/jpeg", "jpg")}});
  ASSERT_TRUE(github_commit_avatar(std::string(""), "me", "notes", "abc"));
  EXPECT_EQ(header(server().requests()[0], "Authorization"), nullptr);
  // Takes the test's own store out of use again, as it is set for the whole process.
  key_store::use_store(nullptr);
}

TEST_F(GitHubAvatar, OutcomesWithoutAPictureAreNull) {
  const std::string exact(kAvatarLimit, 'x');
  struct Case {
    const char* what;
    // A null avatar means no picture is scripted, for the cases in which the commit reply yields
    // no address to fetch.
    Json commit;
    Json avatar;
    std::optional<std::string> expected;
  };
  // The type must begin with "image/" in lower case: "Image/png" and a bare "image" both give no
  // picture. The limit is inclusive, so kAvatarLimit bytes pass and one more does not. Parameters
  // after the type are copied into the data URL as they came.
  const Case cases[] = {
      {"unknown commit",
       {{"status", 422}, {"body", "{\"message\":\"No commit\"}"}},
       nullptr,
       std::nullopt},
      {"author null", reply(200, {{"author", nullptr}}), nullptr, std::nullopt},
      {"no author", reply(200, {{"sha", "abc"}}), nullptr, std::nullopt},
      {"no avatar_url", reply(200, {{"author", {{"login", "me"}}}}), nullptr, std::nullopt},
      {"commit not JSON", {{"status", 200}, {"body", "<html>"}}, nullptr, std::nullopt},
      {"avatar missing",
       commit_reply("/a"),
       {{"status", 404}, {"body", "Not Found"}},
       std::nullopt},
      {"html", commit_reply("/a"), picture("text/html", "<html>"), std::nullopt},
      {"capital Image", commit_reply("/a"), picture("Image/png", kPng), std::nullopt},
      {"too short", commit_reply("/a"), picture("image", kPng), std::nullopt},
      {"one byte too many",
       commit_reply("/a"),
       {{"status", 200},
        {"headers", {{"Content-Type", "image/png"}}},
        {"body_size", kAvatarLimit + 1}},
       std::nullopt},
      {"exactly the limit",
       commit_reply("/a"),
       {{"status", 200}, {"headers", {{"Content-Type", "image/png"}}}, {"body_size", kAvatarLimit}},
       "data:image/png;base64," + json::base64_encode(exact)},
      {"parameters kept", commit_reply("/a"), picture("image/svg+xml; charset=utf-8", "<svg/>"),
       "data:image/svg+xml; charset=utf-8;base64," + json::base64_encode("<svg/>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json replies = {{"GET /repos/o/r/commits/s", c.commit}};
    if (!c.avatar.is_null())
      replies["GET /a?s=40"] = c.avatar;
    server().script(replies);
    auto avatar = github_commit_avatar(std::string("tok"), "o", "r", "s");
    // Holds for the null outcomes as well: a missing commit, author or picture is a successful
    // call with no value, not an error.
    ASSERT_TRUE(avatar) << avatar.error();
    // Compared without printing: a megabyte of Base64 helps nobody.
    EXPECT_TRUE(*avatar == c.expected) << avatar->value_or("null").substr(0, 80);
  }
}

TEST_F(GitHubAvatar, FailuresToTalkToTheServiceAreErrors) {
  // The picture's body breaks off before its announced length.
  server().script({{"GET /repos/o/r/commits/s", commit_reply("/a")},
                   {"GET /a?s=40",
                    {{"status", 200},
                     {"headers", {{"Content-Type", "image/png"}}},
                     {"body", "half"},
                     {"content_length", 1000}}}});
  EXPECT_EQ(
      github_commit_avatar(std::nullopt, "o", "r", "s"),
      std::unexpected("request or response body error for url (" + server().base() + "/a?s=40)"));

  // Addresses that are not http or https are never fetched.
  server().script({{"GET /repos/o/r/commits/s",
                    reply(200, {{"author", {{"avatar_url", "file:///etc/passwd"}}}})}});
  EXPECT_EQ(github_commit_avatar(std::nullopt, "o", "r", "s"),
            std::unexpected("builder error for url (file:///etc/passwd)"));
  // Text that does not parse as an address leaves nothing to name, so this message ends without
  // the "for url" part.
  server().script(
      {{"GET /repos/o/r/commits/s", reply(200, {{"author", {{"avatar_url", "not a url"}}}})}});
  EXPECT_EQ(github_commit_avatar(std::nullopt, "o", "r", "s"), std::unexpected("builder error"));

  // A line break cannot stand in a header value, so the request fails while it is being built, and
  // the error names the commit's address rather than the picture's.
  EXPECT_EQ(github_commit_avatar(std::string("a\nb"), "o", "r", "s"),
            std::unexpected("builder error for url (" + server().base() + "/repos/o/r/commits/s)"));
}

}  // namespace
}  // namespace tarnwick::github::testing
