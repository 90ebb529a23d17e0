// The four search commands through the real command table: vault checks,
// replies, argument refusals and start-up's search folder.
#include <gtest/gtest.h>

#include <fstream>

#include "fixture.h"
#include "tarnwick/testing/headless_shell.h"
#include "tarnwick/vault/registry.h"

namespace tarnwick::search {
namespace {

using json::Json;
using tarnwick::testing::HeadlessShell;
using tarnwick::testing::Reply;

// Sends the search commands by name to a headless shell, so argument decoding, the vault check and
// the index all take part, then examines the replies or the files under a temporary folder. The
// fixture starts a shell, registers a notes folder as a vault and keeps the id that calls must
// pass. Commands in one test share that shell's index, so later queries depend on earlier upserts,
// removals and rebuilds. document() and words() build the JSON a caller would send, and
// index_file() finds the database for a look from outside.
Json parse(std::string_view text) {
  return *json::parse_strict(text);
}

// temp_ is declared before shell_ and so destroyed after it: the shell is gone before the object
// that owns its folders.
class SearchCommands : public ::testing::Test {
 protected:
  // The registry lives in the shell's states, so start() has to come before the registration.
  void SetUp() override {
    std::filesystem::create_directories(temp_ / "notes");
    start();
    auto handle = shell_->states().get<vault::VaultRegistry>()->register_root(temp_ / "notes");
    ASSERT_TRUE(handle);
    vault_ = handle->id;
  }
  // Kept apart from SetUp so that a test can drop the shell and start another on the same data and
  // cache folders.
  void start() {
    HeadlessShell::Options options;
    options.dirs.data = temp_ / "data";
    options.dirs.cache = temp_ / "cache";
    auto started = HeadlessShell::start(std::move(options));
    ASSERT_TRUE(started) << started.error();
    shell_ = std::move(*started);
  }
  Reply invoke(std::string_view name, Json args) { return shell_->invoke(name, std::move(args)); }
  std::filesystem::path index_file(const std::string& id) const {
    return temp_ / "cache" / "search" / (id + ".sqlite");
  }

  testing::TempDir temp_;
  std::unique_ptr<HeadlessShell> shell_;
  std::string vault_;
};

// The id also goes into the path and the title: "a" gives "a.md" and "Note a". A search word meant
// to match the body alone must therefore not occur in those.
Json document(std::string id, std::string body, double updated_at) {
  return Json{
      {"id", id},         {"path", id + ".md"},      {"title", "Note " + id}, {"tags", {"work"}},
      {"body", body},     {"updatedAt", updated_at}, {"isFavorite", false},   {"isPinned", false},
      {"isLocked", false}};
}

// One plain term. The extra braces make "terms" a list holding a single object, and the text stays
// one term even if it contains spaces.
Json words(std::string text) {
  return Json{
      {"terms", {{{"text", text}, {"phrase", false}, {"negated", false}, {"connector", "AND"}}}}};
}

// No search command has run by now, so only start-up can have made the folder.
TEST_F(SearchCommands, StartUpCreatesTheSearchFolder) {
  EXPECT_TRUE(std::filesystem::is_directory(temp_ / "cache" / "search"));
}

// The steps build on each other: "beta" is in both notes and "gamma" only in b, which lets the
// same words check the match, the limit and the removal.
TEST_F(SearchCommands, IndexQueryRemoveRebuild) {
  auto reply =
      invoke("search_upsert", {{"vault", vault_}, {"document", document("a", "alpha beta", 1)}});
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_TRUE(reply.value.is_null());
  ASSERT_TRUE(
      invoke("search_upsert", {{"vault", vault_}, {"document", document("b", "beta gamma", 2)}})
          .ok);

  reply = invoke("search_query", {{"vault", vault_}, {"query", words("gamma")}});
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  ASSERT_EQ(reply.value.size(), 1u);
  const Json& hit = reply.value[0];
  EXPECT_EQ(hit["id"], "b");
  EXPECT_EQ(hit["snippet"], "beta <mark>gamma</mark>");
  // A match scores below zero, the sign that FTS5's bm25 ranking gives.
  EXPECT_LT(hit["score"].get<double>(), 0);
  std::vector<std::string> keys;
  for (const auto& [key, value] : hit.items())
    keys.push_back(key);
  // Comparing vectors checks the order of the fields too, so a field added, dropped or moved in
  // the reply fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "path", "title", "snippet", "score", "updatedAt",
                                            "isFavorite", "isPinned", "isLocked"}));

  // Both notes hold "beta", yet a limit of 0 still answers one hit, while a null limit answers
  // both.
  reply = invoke("search_query", {{"vault", vault_}, {"query", words("beta")}, {"limit", 0}});
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.value.size(), 1u);
  reply = invoke("search_query", {{"vault", vault_}, {"query", words("beta")}, {"limit", nullptr}});
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.value.size(), 2u);

  ASSERT_TRUE(invoke("search_remove", {{"vault", vault_}, {"id", "b"}}).ok);
  reply = invoke("search_query", {{"vault", vault_}, {"query", words("gamma")}});
  ASSERT_TRUE(reply.ok);
  EXPECT_TRUE(reply.value.empty());

  // The same id comes twice in one rebuild: the later document wins. The single row read back also
  // shows that note a, indexed before, is gone.
  reply = invoke(
      "search_rebuild",
      {{"vault", vault_}, {"documents", {document("c", "delta", 3), document("c", "epsilon", 4)}}});
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(testing::sqlite_cli(index_file(vault_), "SELECT document_id, body FROM documents;"),
            "c|epsilon\n");
}

TEST_F(SearchCommands, UnknownOrMissingVaultsTouchNoIndex) {
  // The vault is left out here and added in the loop, so each command is tried with the same
  // unregistered id.
  const Json calls[] = {
      Json{{"cmd", "search_upsert"}, {"args", {{"document", document("a", "x", 1)}}}},
      Json{{"cmd", "search_remove"}, {"args", {{"id", "a"}}}},
      Json{{"cmd", "search_rebuild"}, {"args", {{"documents", Json::array()}}}},
      Json{{"cmd", "search_query"}, {"args", {{"query", words("x")}}}},
  };
  for (const Json& call : calls) {
    Json args = call["args"];
    args["vault"] = "0e0d6c7a-0000-4000-8000-000000000000";
    auto reply = invoke(call["cmd"].get<std::string>(), args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, parse(R"({"kind": "unavailable",
        "detail": "vault unavailable: 0e0d6c7a-0000-4000-8000-000000000000"})"))
        << call.dump();
  }
  // A vault whose folder has gone.
  std::filesystem::remove(temp_ / "notes");
  // The id is still registered, so this call fails on the missing folder and not on an unknown id.
  auto reply = invoke("search_remove", {{"vault", vault_}, {"id", "a"}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value["detail"], "vault unavailable: " + vault_);
  // Neither the refused calls above nor SetUp may leave an index file behind.
  EXPECT_TRUE(std::filesystem::is_empty(temp_ / "cache" / "search"));
}

TEST_F(SearchCommands, ARegisteredIdThatIsNoIndexName) {
  // The running shell has to go before its vault file is replaced, and the stream is a temporary
  // that closes at the end of its statement, so the next start reads the complete file.
  shell_.reset();
  std::ofstream(temp_ / "data" / "vaults.json")
      << R"({"vaults": [{"id": "../x", "display_name": "notes", "root": ")"
      << (temp_ / "notes").string() << R"("}]})";
  start();
  // The notes folder exists and the id is registered, so what is refused is the id itself. Used as
  // a file name, "../x" would lead out of the search folder to "x.sqlite" in the cache folder.
  auto reply = invoke("search_remove", {{"vault", "../x"}, {"id", "a"}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, parse(R"({"kind": "unavailable", "detail": "not a vault id: ../x"})"));
}

TEST_F(SearchCommands, MalformedArgumentsNeverReachTheIndex) {
  struct Case {
    const char* command;
    Json args;
    const char* reply;
  };
  // "v" is no registered vault, yet the replies complain about the arguments: decoding comes
  // before the vault check. Expected texts that end in a colon leave the rest of the message open.
  const Case cases[] = {
      {"search_query",
       {{"vault", "v"},
        {"query", parse(R"({"terms": [{"text": "a", "phrase": false, "negated": false,
                                        "connector": "or"}]})")}},
       "invalid args `query` for command `search_query`: unknown variant `or`, expected `AND` or "
       "`OR`"},
      {"search_query",
       {{"vault", "v"}, {"query", Json::object()}, {"limit", -1}},
       "invalid args `limit` for command `search_query`: "},
      {"search_upsert",
       {{"vault", "v"}, {"document", parse(R"({"id": "a", "path": "a.md", "body": "",
         "updatedAt": 1, "isFavorite": true, "isPinned": false, "isLocked": false})")}},
       "invalid args `document` for command `search_upsert`: missing field `title`"},
      {"search_rebuild",
       {{"vault", "v"}},
       "invalid args `documents` for command `search_rebuild`: "},
      {"search_remove",
       {{"vault", 5}, {"id", "a"}},
       "invalid args `vault` for command `search_remove`: "},
  };
  for (const Case& c : cases) {
    auto reply = invoke(c.command, c.args);
    EXPECT_FALSE(reply.ok);
    // Argument refusals are plain strings, unlike the objects with "kind" and "detail" for vault
    // errors. The assertion stops the test before get() would meet another type.
    ASSERT_TRUE(reply.value.is_string()) << reply.value.dump();
    EXPECT_TRUE(reply.value.get<std::string>().starts_with(c.reply)) << reply.value.dump();
  }
}

// Stands outside the fixture, whose SetUp needs a start that succeeds. A regular file takes the
// folder's name, so the folder cannot be created.
TEST(SearchStartUp, AnUncreatableSearchFolderEndsStartUp) {
  testing::TempDir temp;
  std::filesystem::create_directories(temp / "cache");
  std::ofstream(temp / "cache" / "search") << "a file";
  HeadlessShell::Options options;
  options.dirs.data = temp / "data";
  options.dirs.cache = temp / "cache";
  auto started = HeadlessShell::start(std::move(options));
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find("search index folder"), std::string::npos) << started.error();
}

}  // namespace
}  // namespace tarnwick::search
