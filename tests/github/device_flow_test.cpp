// The device-flow sign-in against the fake service.
#include "server_fixture.h"
#include "tarnwick/github/github.h"

namespace tarnwick::github::testing {
namespace {

// Covers both steps of the sign-in: github_device_code asks for the codes, and github_device_token
// polls once for the outcome. Each call meets one scripted reply, so waiting between polls is not
// part of these tests.
class GitHubDeviceFlow : public ServerTest {};

TEST_F(GitHubDeviceFlow, StartSendsTheFormAndReadsTheDeviceCode) {
  // An interval of 0 is raised to 1 in the result below, so a caller that waits that many seconds
  // does not poll without pause. The unknown "extra" field is ignored.
  const Json start = {{"device_code", "dc"},
                      {"user_code", "AB-12"},
                      {"verification_uri", "https://github.com/login/device"},
                      {"expires_in", 899},
                      {"interval", 0},
                      {"extra", true}};
  server().script({{"POST /login/device/code", reply(200, start)}});
  auto code = github_device_code("client-1", "repo read:user");
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(json::dump(code->to_json()),
            R"({"deviceCode":"dc","userCode":"AB-12","verificationUri":)"
            R"("https://github.com/login/device","interval":1,"expiresIn":899})");
  const auto sent = server().requests();
  ASSERT_EQ(sent.size(), 1u);
  // Form encoding turns the space in "repo read:user" into a plus and the colon into %3A.
  EXPECT_EQ(sent[0]["body"], "client_id=client-1&scope=repo+read%3Auser");
  EXPECT_EQ(header(sent[0], "Accept"), "application/json");
  EXPECT_EQ(header(sent[0], "Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(header(sent[0], "User-Agent"), "Tarnwick");
  EXPECT_EQ(header(sent[0], "Authorization"), nullptr);

  Json slower = start;
  slower["interval"] = 5;
  server().script({{"POST /login/device/code", reply(200, slower)}});
  EXPECT_EQ(github_device_code("c", "")->interval, 5u);
  // An empty scope is still sent as a field without a value, not dropped.
  EXPECT_EQ(server().requests()[0]["body"], "client_id=c&scope=");
}

TEST_F(GitHubDeviceFlow, StartRefusalsAndBodiesThatDoNotFit) {
  Json start = {{"device_code", "dc"},
                {"user_code", "u"},
                {"verification_uri", "v"},
                {"expires_in", 900},
                {"interval", 5}};
  // Three ways for the reply not to fit: a required field missing, a number given as text, and a
  // negative interval. "5" is not converted, and -1 is refused rather than raised to 1 as 0 is.
  Json no_expiry = start;
  no_expiry.erase("expires_in");
  Json text_interval = start;
  text_interval["interval"] = "5";
  Json negative = start;
  negative["interval"] = -1;
  for (const Json& body : {no_expiry, text_interval, negative}) {
    server().script({{"POST /login/device/code", reply(200, body)}});
    EXPECT_EQ(github_device_code("c", "s"), std::unexpected("error decoding response body"))
        << body;
  }
  server().script({{"POST /login/device/code", {{"status", 200}, {"body", "<html>"}}}});
  EXPECT_EQ(github_device_code("c", "s"), std::unexpected("error decoding response body"));

  // For an error status the body is quoted as the reason instead of being decoded, so it need not
  // be JSON.
  server().script({{"POST /login/device/code", {{"status", 404}, {"body", "Not Found"}}}});
  EXPECT_EQ(github_device_code("c", "s"),
            std::unexpected("Failed to get one-time code: Not Found"));
  // Sent as Base64 because one byte is not valid UTF-8; it appears as the replacement character
  // U+FFFD. The expected text is split before the last "c" because c is a hex digit and would be
  // read as part of the escape.
  server().script({{"POST /login/device/code", {{"status", 500}, {"body_base64", "YWL/Yw=="}}}});
  EXPECT_EQ(github_device_code("c", "s"),
            std::unexpected("Failed to get one-time code: ab\xEF\xBF\xBD"
                            "c"));
}

TEST_F(GitHubDeviceFlow, PollRepliesFollowTheTokenThenTheErrorCode) {
  struct Case {
    int status;
    Json body;
    std::string expected;  // the reply's JSON, or the error text
    // False when the call itself should fail; expected then holds the error text instead of JSON.
    // A refused sign-in is still a successful poll with the status "failed".
    bool ok;
  };
  // A token wins over an error in the same body, and an empty string still counts as a token. The
  // HTTP status does not decide: a 400 with authorization_pending is pending. Codes are matched by
  // exact case, so "slow_down" is pending and "Slow_Down" fails. A missing or null description
  // falls back to the code. A null token counts as absent, while the number 5 is a decoding error.
  const Case cases[] = {
      {200,
       {{"access_token", "gho_1"}, {"token_type", "bearer"}},
       R"({"status":"ok","accessToken":"gho_1"})",
       true},
      {200,
       {{"access_token", "gho_2"}, {"error", "slow_down"}},
       R"({"status":"ok","accessToken":"gho_2"})",
       true},
      {200, {{"access_token", ""}}, R"({"status":"ok","accessToken":""})", true},
      {400, {{"error", "authorization_pending"}}, R"({"status":"pending"})", true},
      {200, {{"error", "slow_down"}, {"interval", 10}}, R"({"status":"pending"})", true},
      {200,
       {{"error", "Slow_Down"}},
       R"({"status":"failed","error":"Slow_Down","description":"Slow_Down"})",
       true},
      {200,
       {{"error", "expired_token"}, {"error_description", "The device code has expired."}},
       R"({"status":"failed","error":"expired_token","description":"The device code has expired."})",
       true},
      {400,
       {{"error", "access_denied"}, {"error_description", nullptr}},
       R"({"status":"failed","error":"access_denied","description":"access_denied"})",
       true},
      {200, Json::object(), "GitHub returned neither a token nor an error.", false},
      {200, {{"access_token", nullptr}}, "GitHub returned neither a token nor an error.", false},
      {200, {{"access_token", 5}}, "error decoding response body", false},
      {200, Json::array(), "error decoding response body", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json::dump(c.body));
    server().script({{"POST /login/oauth/access_token", reply(c.status, c.body)}});
    auto poll = github_device_token("client-1", "dc 1");
    // Checked first and fatally, so a poll of the wrong kind is shown with its content before the
    // texts are compared.
    ASSERT_EQ(poll.has_value(), c.ok) << (poll ? json::dump(poll->to_json()) : poll.error());
    EXPECT_EQ(poll ? json::dump(poll->to_json()) : poll.error(), c.expected);
  }
  // Scripting starts the record afresh, so after the loop it holds the one request of the last
  // case. Each case sends the same form, so checking one is enough.
  const auto sent = server().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["body"],
            "client_id=client-1&device_code=dc+1&grant_type=urn%3Aietf%3Aparams%3Aoauth%3A"
            "grant-type%3Adevice_code");
  EXPECT_EQ(header(sent[0], "Accept"), "application/json");
}

TEST_F(GitHubDeviceFlow, PollBodyThatCannotBeReadIsAnError) {
  server().script({{"POST /login/oauth/access_token",
                    {{"status", 200}, {"body", "{\"error\""}, {"content_length", 100}}}});
  // The body stops after 8 of the 100 bytes announced. The error is therefore about reading the
  // body and names the address, unlike the decoding error for a complete body that does not fit.
  auto poll = github_device_token("c", "d");
  ASSERT_FALSE(poll);
  EXPECT_EQ(poll.error(), "request or response body error for url (" + server().base() +
                              "/login/oauth/access_token)");
}

}  // namespace
}  // namespace tarnwick::github::testing
