// The vault state, pending changes and prepared mutations: what is answered
// before and after saves, the order of the pending list, removals of what
// never was, and forgetting a vault.
#include <fstream>

#include "store_fixture.h"

namespace tarnwick::sync::state_store {
namespace {

using testing::TempDir;

// Checks the store from both sides: through its functions, and through the files under folder(),
// which tests read or plant themselves. That pins the layout as well: state.json lies in the
// vault's folder, beside the folders pending, prepared and snapshots. Every test starts with a
// fixture of its own, so ids such as "v" can recur without one test seeing another's files.
TEST_F(StoreTest, StateLoadsNullBeforeASaveAndExactlyWhatWasSaved) {
  EXPECT_EQ(sync_state_load("v1", root), nothing());
  ASSERT_TRUE(sync_state_save("v1", "", root));
  // An empty text that was saved differs from no save: text("") holds a value, nothing() holds
  // none.
  EXPECT_EQ(sync_state_load("v1", root), text(""));
  // The mix of line ends, the two-byte letter and the trailing "\r\n" would expose any newline
  // translation or trimming.
  const std::string state = "{\"cursor\": 7}\n\u00E9\r\n";
  ASSERT_TRUE(sync_state_save("v1", state, root));
  EXPECT_EQ(sync_state_load("v1", root), text(state));
  EXPECT_EQ(TempDir::read(folder() / "v1" / "state.json"), state);
}

TEST_F(StoreTest, IdsThatDifferInCaseOrSurroundingSpaceShareTheirFiles) {
  ASSERT_TRUE(sync_state_save(" Vault-1 ", "state", root));
  EXPECT_TRUE(std::filesystem::exists(folder() / "vault-1" / "state.json"));
  EXPECT_EQ(sync_state_load("VAULT-1", root), text("state"));
  ASSERT_TRUE(sync_pending_save("vault-1", " Doc-A", "change", root));
  EXPECT_TRUE(std::filesystem::exists(folder() / "vault-1" / "pending" / "doc-a.json"));
}

TEST_F(StoreTest, PendingListIsInNameOrderAndLeavesOutWhatIsNoChange) {
  for (const std::string_view id : {"b", "a", "a-x"})
    ASSERT_TRUE(sync_pending_save("v", std::string(id), "change " + std::string(id), root));
  const auto pending = folder() / "v" / "pending";
  // The name fits but the content is no text. The list leaves such a file out, whereas
  // sync_state_load answers an io error for one.
  dir.write(pending / "c.json", "\xFF\xFE not UTF-8");
  dir.write(pending / "d.JSON", "wrong case");
  dir.write(pending / "e.tmp", "a temporary");
  dir.write(pending / ".json", "no name, only an extension");
  dir.write(pending / "f.json.bak", "another extension");
  dir.folder(pending / "g.json");
  // The order is that of file names with their extension: "a-x.json" precedes "a.json" because '-'
  // (0x2D) sorts before '.' (0x2E). Sorting the bare ids would put "a" first.
  const std::vector<std::string> expected = {"change a-x", "change a", "change b"};
  EXPECT_EQ(sync_pending_list("v", root), expected);
}

TEST_F(StoreTest, ListsOfAVaultThatNeverSavedAreEmpty) {
  EXPECT_EQ(sync_pending_list("v", root), std::vector<std::string>());
  EXPECT_EQ(sync_snapshot_list("v", "d", root), std::vector<SnapshotRef>());
}

TEST_F(StoreTest, PreparedMutationsLoadSaveAndRemove) {
  EXPECT_EQ(sync_prepared_load("v", "m1", root), nothing());
  ASSERT_TRUE(sync_prepared_save("v", "m1", "prepared 1", root));
  // "M1" lower-cases to "m1", so this save replaces the first one.
  ASSERT_TRUE(sync_prepared_save("v", "M1", "prepared 1 again", root));
  EXPECT_EQ(sync_prepared_load("v", "m1", root), text("prepared 1 again"));
  ASSERT_TRUE(sync_prepared_remove("v", "m1", root));
  EXPECT_EQ(sync_prepared_load("v", "m1", root), nothing());
  EXPECT_TRUE(std::filesystem::is_directory(folder() / "v" / "prepared"));  // left behind, empty
}

TEST_F(StoreTest, RemovingWhatWasNeverSavedIsDone) {
  EXPECT_TRUE(sync_pending_remove("v", "never", root));
  EXPECT_TRUE(sync_prepared_remove("v", "never", root));
  EXPECT_TRUE(sync_state_forget("v", root));
  // Now the pending folder exists and only the file is missing, a different case from the calls
  // above, where the vault has no folder at all.
  ASSERT_TRUE(sync_pending_save("v", "kept", "change", root));
  EXPECT_TRUE(sync_pending_remove("v", "never", root));
  EXPECT_EQ(sync_pending_list("v", root), std::vector<std::string>{"change"});
  ASSERT_TRUE(sync_pending_remove("v", "KEPT", root));
  EXPECT_EQ(sync_pending_list("v", root), std::vector<std::string>());
}

TEST_F(StoreTest, TextThatIsNotUtf8LoadsAsAnIoError) {
  const auto not_text = std::unexpected(SyncStateError::io("stream did not contain valid UTF-8"));
  // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte.
  dir.write(folder() / "v" / "state.json", "\xC3\x28");
  EXPECT_EQ(sync_state_load("v", root), not_text);
  dir.write(folder() / "v" / "prepared" / "m.json", "ok\xFF");
  EXPECT_EQ(sync_prepared_load("v", "m", root), not_text);
  dir.write(folder() / "v" / "snapshots" / "d" / "5.md", "\xED\xA0\x80");  // a surrogate
  EXPECT_EQ(sync_snapshot_read("v", "d", 5, root), not_text);
}

TEST_F(StoreTest, ForgettingAVaultRemovesAllOfItAndNothingElse) {
  ASSERT_TRUE(sync_state_save("v", "state", root));
  ASSERT_TRUE(sync_pending_save("v", "d", "change", root));
  ASSERT_TRUE(sync_prepared_save("v", "m", "prepared", root));
  ASSERT_TRUE(sync_snapshot_save("v", "d", "body", root, fixed_clock(1000)));
  ASSERT_TRUE(sync_state_save("other", "kept", root));

  ASSERT_TRUE(sync_state_forget(" V ", root));
  EXPECT_FALSE(std::filesystem::exists(folder() / "v"));
  EXPECT_EQ(sync_state_load("v", root), nothing());
  EXPECT_EQ(sync_pending_list("v", root), std::vector<std::string>());
  EXPECT_EQ(sync_prepared_load("v", "m", root), nothing());
  EXPECT_EQ(sync_snapshot_list("v", "d", root), std::vector<SnapshotRef>());
  EXPECT_EQ(sync_state_load("other", root), text("kept"));
}

TEST_F(StoreTest, ForgettingFollowsNoLinkOutOfTheStore) {
  const auto outside = dir.write("outside/keep.txt", "not the store's");
  dir.folder(folder() / "v");
  // pending is now a link to the folder of keep.txt. Forgetting has to remove the link itself;
  // descending through it would delete the file outside.
  dir.link(folder() / "v" / "pending", outside.parent_path());
  ASSERT_TRUE(sync_state_forget("v", root));
  // symlink_status looks at the path itself, so even a dangling link left there would count as
  // existing.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder() / "v")));
  EXPECT_EQ(TempDir::read(outside), "not the store's");
}

}  // namespace
}  // namespace tarnwick::sync::state_store
