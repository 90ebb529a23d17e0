// Every operation refuses an unusable id before it touches a file, and names
// the first id it checks: the vault's, except in the snapshot list.
#include <functional>

#include "store_fixture.h"

namespace tarnwick::sync::state_store {
namespace {

// Runs one operation with the given vault and item ids; the error, if any.
using Operation = std::function<std::optional<SyncStateError>(
    const std::string& vault, const std::string& item, const SyncStateRoot& root)>;

// Puts store operations with differing parameters and results behind one signature, so a single
// loop can give them the same bad ids and compare the errors. op() keeps only the error; each
// lambda in the table passes on the ids its operation takes and supplies fixed values for the
// rest. All rows share the fixture's root, so the check for an empty folder at the end speaks for
// the whole loop.
template <class F>
Operation op(F f) {
  // f is captured by copy, since the lambda given to op() is a temporary that is gone before the
  // loop runs.
  return [f](const std::string& vault, const std::string& item,
             const SyncStateRoot& root) -> std::optional<SyncStateError> {
    auto result = f(vault, item, root);
    // This asks for success, not for content: a load that finds nothing still counts as no error.
    if (result)
      return std::nullopt;
    return result.error();
  };
}

TEST_F(StoreTest, IdsAreCheckedFirstInTheirOrder) {
  const Clock clock = fixed_clock(1);
  const struct {
    std::string_view name;
    Operation run;
    bool item_first;
  } operations[] = {
      {"state load", op([](auto& v, auto&, auto& r) { return sync_state_load(v, r); }), false},
      {"state save", op([](auto& v, auto&, auto& r) { return sync_state_save(v, "s", r); }), false},
      {"state forget", op([](auto& v, auto&, auto& r) { return sync_state_forget(v, r); }), false},
      {"pending list", op([](auto& v, auto&, auto& r) { return sync_pending_list(v, r); }), false},
      {"pending save",
       op([](auto& v, auto& i, auto& r) { return sync_pending_save(v, i, "c", r); }), false},
      {"pending remove", op([](auto& v, auto& i, auto& r) { return sync_pending_remove(v, i, r); }),
       false},
      {"prepared load", op([](auto& v, auto& i, auto& r) { return sync_prepared_load(v, i, r); }),
       false},
      {"prepared save",
       op([](auto& v, auto& i, auto& r) { return sync_prepared_save(v, i, "p", r); }), false},
      {"prepared remove",
       op([](auto& v, auto& i, auto& r) { return sync_prepared_remove(v, i, r); }), false},
      {"snapshot list", op([](auto& v, auto& i, auto& r) { return sync_snapshot_list(v, i, r); }),
       true},
      {"snapshot read",
       op([](auto& v, auto& i, auto& r) { return sync_snapshot_read(v, i, 1, r); }), false},
      {"snapshot save",
       op([&clock](auto& v, auto& i, auto& r) { return sync_snapshot_save(v, i, "b", r, clock); }),
       false},
  };
  const auto unusable = [](std::string_view id) {
    return SyncStateError::invalid_id(std::string(id) + " is not a usable record id");
  };
  const auto required = SyncStateError::invalid_id("an id is required");
  for (const auto& o : operations) {
    EXPECT_EQ(o.run("a/b", "ok", root), unusable("a/b")) << o.name;
    EXPECT_EQ(o.run("   ", "ok", root), required) << o.name;
    // These rows ignore the second id, so with the vault "ok" they would succeed, and "state save"
    // would leave a file that fails the last check.
    if (o.name.starts_with("state") || o.name == "pending list")
      continue;  // no item id
    EXPECT_EQ(o.run("ok", "../x", root), unusable("../x")) << o.name;
    // Only two bad ids at once reveal the order: "snapshot list" names "../x", the others "a/b".
    EXPECT_EQ(o.run("a/b", "../x", root), o.item_first ? unusable("../x") : unusable("a/b"))
        << o.name;
    EXPECT_EQ(o.run("ok", "", root), required) << o.name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder())) << "an operation touched the store";
}

}  // namespace
}  // namespace tarnwick::sync::state_store
