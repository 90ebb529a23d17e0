// The secret store over an in-memory credential store: the cache rules, the
// account index and its file, and the four commands.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shown_answer.h"
#include "tarnwick/key_store/account_index.h"
#include "tarnwick/key_store/key_store.h"
#include "tarnwick/key_store/memory_store.h"
#include "tarnwick/testing/headless_shell.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::key_store {
namespace {

namespace stdfs = std::filesystem;

using json::Json;

// Binary mode keeps the bytes as they are on disk, since the tests compare whole files exactly. A
// file that cannot be opened reads as an empty string.
std::string read_file(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the bytes
// can be read back as soon as this returns.
void write_file(const stdfs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The cache lives as long as the process: every test uses its own names.
std::string fresh_account(std::string_view stem) {
  // The counter is shared by the tests of one process, so two calls with the same stem still give
  // different names.
  static int counter = 0;
  return std::string(stem) + "-" + std::to_string(++counter);
}

// Each test gets an empty in-memory store and its own folder. The test keeps a share of the store
// it hands to use_store, so it can count calls, look at items and switch on failures while the
// functions under test use the same object.
class KeyStore : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_shared<MemoryCredentialStore>();
    use_store(store_);
  }
  // use_store works on the whole process, so the store is taken out again rather than left for the
  // next test.
  void TearDown() override { use_store(nullptr); }

  stdfs::path index_file() const { return root_ / "credential-accounts.json"; }

  testing::TempDir temp_;
  // This refers into temp_, so temp_ has to stay declared above it: members are initialised in the
  // order of their declaration.
  const stdfs::path& root_ = temp_.path();
  std::shared_ptr<MemoryCredentialStore> store_;
};

TEST_F(KeyStore, AnAccountIsReadFromTheStoreOnceUntilItIsDeleted) {
  auto index = AccountIndex::at(index_file());
  const auto never_set = fresh_account("git:never");
  EXPECT_EQ(shown(secret(never_set)), "none");
  EXPECT_EQ(shown(secret(never_set)), "none");
  // The second lookup did not reach the store: finding nothing is an answer too, and it is cached
  // like a secret.
  EXPECT_EQ(store_->calls().reads, 1);
  // The result of cached has two levels. The outer one says whether the account is known at all,
  // the inner secret whether it has one. Here the account is known to have none.
  ASSERT_TRUE(cached(never_set));
  EXPECT_FALSE(cached(never_set)->secret);

  const auto account = fresh_account("git:github.com");
  ASSERT_TRUE(key_store_set(account, "token-1", *index));
  EXPECT_EQ(store_->peek(kService, account), "token-1");
  EXPECT_EQ(shown(secret(account)), "secret:token-1");
  EXPECT_EQ(store_->calls().reads, 1) << "a set account is answered from the cache";

  ASSERT_TRUE(key_store_delete(account, *index));
  EXPECT_FALSE(cached(account)) << "a delete makes the account unknown, not absent";
  EXPECT_EQ(shown(secret(account)), "none");
  // One read for the name that was never set and one for the lookup after the delete. The lookup
  // after the set added nothing.
  EXPECT_EQ(store_->calls().reads, 2);
  EXPECT_FALSE(store_->peek(kService, account));
}

TEST_F(KeyStore, ChangesMadeBehindTheCacheAreNotSeen) {
  const auto account = fresh_account("git:host");
  EXPECT_EQ(shown(secret(account)), "none");
  // This writes to the store directly, past key_store_set, so the cached "none" stays the answer.
  // Only remember_secret, which changes the cache itself, alters what secret returns.
  ASSERT_TRUE(store_->write_password(kService, account, "outside"));
  EXPECT_EQ(shown(secret(account)), "none");
  remember_secret(account, "remembered");
  EXPECT_EQ(shown(secret(account)), "secret:remembered");
}

TEST_F(KeyStore, ErrorsAreReturnedAndNeverCached) {
  auto index = AccountIndex::at(index_file());
  const auto account = fresh_account("git:broken");
  // From here on the store's operations fail with this text, until fail_with is given nullopt.
  store_->fail_with("the keyring is locked");
  EXPECT_EQ(secret(account), std::unexpected(KeyStoreError::failed("the keyring is locked")));
  EXPECT_FALSE(cached(account));
  EXPECT_EQ(key_store_set(account, "s", *index),
            std::unexpected(KeyStoreError::failed("the keyring is locked")));
  EXPECT_FALSE(cached(account)) << "a failed write leaves the cache alone";
  // The store is written before the index, so a failed write adds no name and does not even create
  // the file.
  EXPECT_TRUE(index->names().empty());
  EXPECT_FALSE(stdfs::exists(index_file()));

  store_->fail_with(std::nullopt);
  ASSERT_TRUE(key_store_set(account, "s", *index));
  store_->fail_with("no reply");
  // When the store fails to delete, the item may still be there, so its name must stay listed.
  EXPECT_EQ(key_store_delete(account, *index), std::unexpected(KeyStoreError::failed("no reply")));
  EXPECT_EQ(index->names(), std::vector<std::string>{account}) << "the index keeps the name";

  // With no store in place the error kind is unavailable, not failed. The account name has to be
  // new, because a cached one would be answered without asking for a store.
  use_store(nullptr);
  const auto unavailable = secret(fresh_account("git:none"));
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error().kind(), KeyStoreError::Kind::unavailable);
}

TEST_F(KeyStore, BlankAccountNamesAreRefused) {
  auto index = AccountIndex::at(index_file());
  const auto refusal = std::unexpected(KeyStoreError::failed("an account name is required"));
  // The last name is made of a no-break space and an ideographic space: blank covers Unicode white
  // space, not just the ASCII kind.
  for (const std::string blank : {"", "   ", "\t\n", "\u00a0\u3000"}) {
    // A planted entry makes the clearing visible, since without it cached would be empty whatever
    // the delete did.
    remember_secret(blank, "stale");
    EXPECT_EQ(key_store_delete(blank, *index), refusal) << blank;
    EXPECT_FALSE(cached(blank)) << "the delete clears the cache entry first";
    EXPECT_EQ(key_store_set(blank, "x", *index), refusal);
    // set refuses before caching anything, so the lookup reaches entry() again
    EXPECT_EQ(secret(blank), refusal);
  }
  // The refusals happen before the store is called, so its three counters are still at zero after
  // all the rounds.
  EXPECT_EQ(store_->calls().reads + store_->calls().writes + store_->calls().deletes, 0);
  EXPECT_TRUE(entry(" a "));
  EXPECT_EQ(entry(" a ")->account, " a ") << "names are kept untrimmed";
}

// The credential store keeps C text: a NUL would cut a secret short, or make
// one account's name reach another's item. Both are refused before the store,
// the cache or the index is touched.
TEST_F(KeyStore, NulsInNamesAndSecretsAreRefusedBeforeAnythingIsWritten) {
  auto index = AccountIndex::at(index_file());
  const auto neighbour = fresh_account("git:host");
  ASSERT_TRUE(key_store_set(neighbour, "neighbour-secret", *index));
  // Taken after the neighbour was set, so that its write is already counted and the comparisons
  // below show only what the refused calls did.
  const MemoryCredentialStore::Calls before = store_->calls();

  // The length is needed: without it the literal would end at its leading NUL and account would
  // equal neighbour. Six counts the NUL and the five letters of "other".
  const std::string account = neighbour + std::string("\0other", 6);
  const auto name_refusal =
      std::unexpected(KeyStoreError::failed("an account name cannot hold a NUL character"));
  EXPECT_EQ(key_store_set(account, "x", *index), name_refusal);
  EXPECT_EQ(secret(account), name_refusal);
  EXPECT_EQ(key_store_delete(account, *index), name_refusal);

  const auto other = fresh_account("git:host");
  // The name is fine here and the secret is at fault, so the error text is a different one. The
  // length 6 again carries the text past the NUL: three letters, the NUL, two letters.
  EXPECT_EQ(key_store_set(other, std::string("tok\0en", 6), *index),
            std::unexpected(KeyStoreError::failed("a secret cannot hold a NUL character")));
  EXPECT_FALSE(cached(other));

  EXPECT_EQ(store_->calls().writes, before.writes);
  EXPECT_EQ(store_->calls().reads, before.reads);
  EXPECT_EQ(store_->calls().deletes, before.deletes);
  // Had the name been cut at its NUL, the set would have overwritten this secret with "x" or the
  // delete would have removed it.
  EXPECT_EQ(store_->peek(kService, neighbour), "neighbour-secret");
  EXPECT_EQ(index->names(), std::vector<std::string>{neighbour});
}

TEST_F(KeyStore, TheIndexFileIsWrittenOnlyWhenTheSetChanges) {
  auto index = AccountIndex::at(index_file());
  // Fixed names are used here because the exact bytes of the file are compared. "b" goes in first
  // to show that the names are written sorted, not in order of arrival.
  ASSERT_TRUE(key_store_set("b", "1", *index));
  EXPECT_EQ(read_file(index_file()), "[\n  \"b\"\n]");
  ASSERT_TRUE(key_store_set("a", "2", *index));
  EXPECT_EQ(read_file(index_file()), "[\n  \"a\",\n  \"b\"\n]");
  EXPECT_EQ(key_store_list_accounts(*index), (std::vector<std::string>{"a", "b"}));

  // Setting an indexed account, or deleting an unindexed one, leaves the file.
  write_file(index_file(), "marker");
  // The marker is not a valid index, so the calls must be working from the names in memory, and it
  // survives only if neither of them writes the file. The secret itself is still replaced in the
  // store.
  ASSERT_TRUE(key_store_set("a", "3", *index));
  EXPECT_EQ(store_->peek(kService, "a"), "3");
  ASSERT_TRUE(key_store_delete("never-indexed", *index));
  EXPECT_EQ(read_file(index_file()), "marker");

  // Removing the last name leaves a file holding an empty list, not a missing file.
  ASSERT_TRUE(key_store_delete("a", *index));
  ASSERT_TRUE(key_store_delete("b", *index));
  EXPECT_EQ(read_file(index_file()), "[]");
  // The names stand in byte order: "Z" (0x5A) comes before "a" (0x61), and the accented letter,
  // whose first byte is 0xC3, comes last. It is written as UTF-8, not as a JSON escape.
  EXPECT_EQ(serialise_accounts({"Z", "a", "\u00e9"}), "[\n  \"Z\",\n  \"a\",\n  \"\u00e9\"\n]");
}

TEST_F(KeyStore, AnIndexFileThatCannotBeWrittenKeepsTheNameInMemory) {
  // The index's folder is taken by a plain file: nothing can be written there.
  const auto blocked = root_ / "blocked";
  write_file(blocked, "a file");
  auto index = AccountIndex::at(blocked / "credential-accounts.json");
  // The set goes to the store first, then to the names in memory, then to the file. When the last
  // step fails the caller gets an error, but the first two are not undone.
  const auto first = key_store_set("git:a", "s", *index);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind(), KeyStoreError::Kind::failed);
  EXPECT_EQ(store_->peek(kService, "git:a"), "s");
  EXPECT_EQ(index->names(), std::vector<std::string>{"git:a"});
  EXPECT_TRUE(key_store_set("git:a", "s", *index)) << "the name is known: no second write";
}

TEST_F(KeyStore, AnUnreadableIndexLoadsEmptyAndIsSetAsideBeforeTheFirstRewrite) {
  struct Case {
    const char* bytes;
    std::vector<std::string> names;
    bool set_aside;
  };
  // Names out of order or given twice are still a readable index and load sorted, each once. An
  // object, an element that is not a string, text after the list and a list cut short each make
  // the whole file unreadable, so even the good name in ["a", 1] is not used.
  const Case cases[] = {
      {"[\n  \"x\",\n  \"a\",\n  \"a\"\n]", {"a", "x"}, false},
      {"[]", {}, false},
      {"{\"accounts\": [\"a\"]}", {}, true},
      {"[\"a\", 1]", {}, true},
      {"[\"a\"] trailing", {}, true},
      {"[\"a\"", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Clears the copy left by the case before, so the check below sees only what this case set
    // aside. Removing a file that does not exist is not an error.
    stdfs::remove(root_ / "credential-accounts.json.unreadable");
    write_file(index_file(), c.bytes);
    auto index = AccountIndex::at(index_file());
    EXPECT_EQ(index->names(), c.names);
    EXPECT_EQ(read_file(index_file()), c.bytes) << "loading changes nothing";
    // The name is in none of the lists, so the insert has to rewrite the file. That rewrite, not
    // the loading, is when the unreadable bytes are moved to the side.
    ASSERT_TRUE(index->insert("new"));
    EXPECT_EQ(stdfs::exists(root_ / "credential-accounts.json.unreadable"), c.set_aside);
    if (c.set_aside) {
      EXPECT_EQ(read_file(root_ / "credential-accounts.json.unreadable"), c.bytes);
    }
  }
  stdfs::remove(index_file());
  EXPECT_TRUE(AccountIndex::at(index_file())->names().empty());
}

// The commands reach the same in-memory store as the direct calls, because SetUp put it in place
// for the whole process.
TEST_F(KeyStore, TheCommandsAnswerWithTheirRecords) {
  testing::HeadlessShell::Options options;
  // The folder does not exist yet, which lets the check below show that starting the shell creates
  // it.
  options.dirs.data = root_ / "data" / "com.tarnwick.app";
  auto started = testing::HeadlessShell::start(options);
  ASSERT_TRUE(started) << started.error();
  auto& shell = **started;
  EXPECT_TRUE(stdfs::is_directory(*options.dirs.data)) << "loading creates the data folder";

  const auto account = fresh_account("git:example.com");
  EXPECT_EQ(shell.invoke("key_store_get", {{"account", account}}).value, Json(nullptr));
  auto set = shell.invoke("key_store_set", {{"account", account}, {"secret", "s3cret"}});
  EXPECT_TRUE(set.ok);
  EXPECT_EQ(set.value, Json(nullptr));
  EXPECT_EQ(shell.invoke("key_store_get", {{"account", account}}).value, Json("s3cret"));
  auto listed = shell.invoke("key_store_list_accounts", Json::object());
  EXPECT_EQ(listed.value, Json::array({account}));
  EXPECT_EQ(read_file(*options.dirs.data / "credential-accounts.json"),
            "[\n  \"" + account + "\"\n]");

  auto blank = shell.invoke("key_store_delete", {{"account", "   "}});
  EXPECT_FALSE(blank.ok);
  EXPECT_EQ(blank.value, (Json{{"kind", "failed"}, {"detail", "an account name is required"}}));
  EXPECT_TRUE(shell.invoke("key_store_delete", {{"account", account}}).ok);
  EXPECT_EQ(shell.invoke("key_store_list_accounts").value, Json::array());

  use_store(nullptr);
  auto unavailable = shell.invoke("key_store_set", {{"account", "git:x"}, {"secret", "s"}});
  EXPECT_FALSE(unavailable.ok);
  EXPECT_EQ(unavailable.value["kind"], "unavailable");
  // There is still no store at this point, yet the reply is about the argument: arguments are
  // checked before the store is asked. The reply is also a plain string, not a record with kind
  // and detail.
  auto missing = shell.invoke("key_store_set", {{"account", "git:x"}});
  EXPECT_EQ(missing.value,
            Json("invalid args `secret` for command `key_store_set`: command key_store_set "
                 "missing required key secret"));
}

TEST(KeyStoreError, HasItsTextsAndJsonForm) {
  EXPECT_EQ(KeyStoreError::unavailable("no bus").display(), "secret store unavailable: no bus");
  EXPECT_EQ(KeyStoreError::failed("locked").display(), "secret store failed: locked");
  // The comparison is on the dumped text, so it fixes the order of the keys as well: kind, then
  // detail.
  EXPECT_EQ(json::dump(KeyStoreError::failed("locked").to_json()),
            R"({"kind":"failed","detail":"locked"})");
}

TEST(KeyStoreStartup, AFailedInstallationPrintsOneLineAndLeavesTheStoreUnavailable) {
  // No session bus: the Secret Service cannot be reached.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarnwick-bus", 1);
  ::unsetenv("DISPLAY");
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  install_at_startup(err);
  // The stream was just written through, so it has to be repositioned before it may be read, and
  // the reading must start at the first byte.
  std::rewind(err);
  char line[1024] = {};
  ASSERT_NE(std::fgets(line, sizeof line, err), nullptr);
  EXPECT_TRUE(std::string(line).starts_with("Tarnwick: secret store unavailable: ")) << line;
  EXPECT_EQ(std::fgets(line, sizeof line, err), nullptr) << "exactly one line";
  std::fclose(err);
  const auto refused = secret("git:after-failed-install");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), KeyStoreError::Kind::unavailable);
}

}  // namespace
}  // namespace tarnwick::key_store
