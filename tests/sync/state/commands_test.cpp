// The twelve state-store commands through the command table: arguments by
// their keys, replies in their JSON forms, errors as {"kind", "detail"}.
#include <gtest/gtest.h>

#include "tarnwick/testing/headless_shell.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::sync::state_store {
namespace {

using json::Json;
using testing::HeadlessShell;
using testing::TempDir;

// Runs the state-store commands through a headless shell whose data folder lies in a temporary
// directory, fresh for each test. Tests call ok or error, which invoke a command, check that it
// succeeded or failed as expected, and hand back the reply's value for comparison. Where the reply
// alone proves too little, a test looks at or prepares the files under store() directly.
class StateCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessShell::Options options;
    options.dirs.data = dir.folder("data");
    auto started = HeadlessShell::start(options);
    // A fatal failure in SetUp keeps the test body from running, so no test uses a null shell.
    ASSERT_TRUE(started) << started.error();
    shell = std::move(*started);
  }
  // The reply's value, failing the test when the command failed.
  Json ok(std::string_view command, Json args) {
    const auto reply = shell->invoke(command, std::move(args));
    // EXPECT, because the ASSERT macros cannot be used in a function that returns a value. After a
    // failure the error value is still returned, and the caller's comparison shows it too.
    EXPECT_TRUE(reply.ok) << command << ": " << reply.value.dump();
    return reply.value;
  }
  Json error(std::string_view command, Json args) {
    const auto reply = shell->invoke(command, std::move(args));
    EXPECT_FALSE(reply.ok) << command << ": " << reply.value.dump();
    return reply.value;
  }
  std::filesystem::path store() const { return dir / "data" / "sync"; }

  // Declared before shell and so destroyed after it: the shell is gone before its data folder's
  // owner is.
  TempDir dir;
  std::unique_ptr<HeadlessShell> shell;
};

TEST_F(StateCommands, StateAndPreparedRoundTrip) {
  EXPECT_EQ(ok("sync_state_load", {{"vaultId", "V1"}}), Json(nullptr));
  // Ids are trimmed and lower-cased, so " V1 ", "V1" and "v1" all name the folder v1. The state is
  // an opaque string and reaches the file unchanged.
  EXPECT_EQ(ok("sync_state_save", {{"vaultId", " V1 "}, {"state", "{\"a\":1}"}}), Json(nullptr));
  EXPECT_EQ(ok("sync_state_load", {{"vaultId", "v1"}}), Json("{\"a\":1}"));
  EXPECT_EQ(TempDir::read(store() / "v1" / "state.json"), "{\"a\":1}");

  const Json mutation = {{"vaultId", "v1"}, {"mutationId", "m-1"}};
  EXPECT_EQ(ok("sync_prepared_load", mutation), Json(nullptr));
  Json save = mutation;
  save["prepared"] = "prepared text";
  EXPECT_EQ(ok("sync_prepared_save", save), Json(nullptr));
  EXPECT_EQ(ok("sync_prepared_load", mutation), Json("prepared text"));
  EXPECT_EQ(ok("sync_prepared_remove", mutation), Json(nullptr));
  // Removing what is already gone succeeds, so a caller may repeat a removal.
  EXPECT_EQ(ok("sync_prepared_remove", mutation), Json(nullptr));
  EXPECT_EQ(ok("sync_prepared_load", mutation), Json(nullptr));

  EXPECT_EQ(ok("sync_state_forget", {{"vaultId", "V1"}}), Json(nullptr));
  EXPECT_FALSE(std::filesystem::exists(store() / "v1"));
}

TEST_F(StateCommands, PendingChangesListInNameOrder) {
  for (const std::string id : {"b", "a", "a-x"})
    ok("sync_pending_save", {{"vaultId", "v"}, {"documentId", id}, {"change", "c " + id}});
  // This is the order of file names, not of bare ids: "a-x.json" sorts before "a.json" because '-'
  // (0x2d) is below '.' (0x2e).
  EXPECT_EQ(ok("sync_pending_list", {{"vaultId", "v"}}), Json({"c a-x", "c a", "c b"}));
  EXPECT_EQ(ok("sync_pending_remove", {{"vaultId", "v"}, {"documentId", "A"}}), Json(nullptr));
  EXPECT_EQ(ok("sync_pending_list", {{"vaultId", "v"}}), Json({"c a-x", "c b"}));
}

TEST_F(StateCommands, SnapshotsAnswerTheirTimes) {
  const Json document = {{"vaultId", "v"}, {"documentId", "Doc"}};
  EXPECT_EQ(ok("sync_snapshot_list", document), Json::array());
  Json save = document;
  save["body"] = "first";
  const Json first = ok("sync_snapshot_save", save);
  save["body"] = "second";
  const Json second = ok("sync_snapshot_save", save);
  ASSERT_TRUE(first.is_number_unsigned() && second.is_number_unsigned());
  // The time is what a snapshot is read back by, so two saves must get different times however
  // quickly they follow each other.
  EXPECT_GT(second.get<std::uint64_t>(), first.get<std::uint64_t>());
  // Newest first, with the document id in its stored lower-case form.
  const Json expected = Json::array({{{"documentId", "doc"}, {"recordedAt", second}},
                                     {{"documentId", "doc"}, {"recordedAt", first}}});
  EXPECT_EQ(ok("sync_snapshot_list", document), expected);
  Json read = document;
  read["recordedAt"] = first;
  EXPECT_EQ(ok("sync_snapshot_read", read), Json("first"));
  // A time with no snapshot answers null, not an error.
  read["recordedAt"] = 7;
  EXPECT_EQ(ok("sync_snapshot_read", read), Json(nullptr));
}

TEST_F(StateCommands, ErrorsAreRecordsAndArgumentsAreChecked) {
  EXPECT_EQ(error("sync_state_load", {{"vaultId", "a/b"}}),
            Json({{"kind", "invalidId"}, {"detail", "a/b is not a usable record id"}}));
  // Both ids are bad here, and the blank document id is the one reported. Spaces alone count as no
  // id.
  EXPECT_EQ(error("sync_snapshot_list", {{"vaultId", "a/b"}, {"documentId", "   "}}),
            Json({{"kind", "invalidId"}, {"detail", "an id is required"}}));
  // Writing a file below state.json turns that name into a folder, which the save cannot replace.
  dir.write(store() / "v" / "state.json" / "in", "x");
  EXPECT_EQ(error("sync_state_save", {{"vaultId", "v"}, {"state", "s"}}),
            Json({{"kind", "io"}, {"detail", "Is a directory (os error 21)"}}));

  // Bad arguments answer with a plain string instead of a kind and detail record. The text
  // separates a wrong type ("5" as a string) from a number out of range (-1 for u64).
  const struct {
    std::string_view command;
    Json args;
    std::string_view text;
  } invalid[] = {
      {"sync_state_save",
       {{"vaultId", "v"}},
       "invalid args `state` for command `sync_state_save`: command sync_state_save missing "
       "required key state"},
      {"sync_pending_save",
       {{"vaultId", 5}, {"documentId", "d"}, {"change", "c"}},
       "invalid args `vaultId` for command `sync_pending_save`: invalid type: integer `5`, "
       "expected a string"},
      {"sync_snapshot_read",
       {{"vaultId", "v"}, {"documentId", "d"}, {"recordedAt", -1}},
       "invalid args `recordedAt` for command `sync_snapshot_read`: invalid value: integer `-1`, "
       "expected u64"},
      {"sync_snapshot_read",
       {{"vaultId", "v"}, {"documentId", "d"}, {"recordedAt", "5"}},
       "invalid args `recordedAt` for command `sync_snapshot_read`: invalid type: string "
       "\"5\", expected u64"},
  };
  for (const auto& c : invalid)
    EXPECT_EQ(error(c.command, c.args), Json(std::string(c.text))) << c.command;
}

}  // namespace
}  // namespace tarnwick::sync::state_store
