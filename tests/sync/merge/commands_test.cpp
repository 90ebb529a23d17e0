// sync_merge and sync_merge_engine through the real command table: both
// argument forms, and bad arguments refused before anything is merged.
#include <gtest/gtest.h>

#include "tarnwick/command/conformance.h"
#include "tarnwick/testing/headless_shell.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::sync::merge {
namespace {

using json::Json;
using tarnwick::testing::HeadlessShell;
using tarnwick::testing::Reply;

// A fresh shell per test, with every call going through the command table, so argument decoding is
// tested along with the merge.
class MergeCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessShell::Options options;
    options.dirs.data = temp_ / "data";
    options.dirs.cache = temp_ / "cache";
    auto started = HeadlessShell::start(std::move(options));
    // A fatal failure here keeps the test body from running with a null shell_.
    ASSERT_TRUE(started) << started.error();
    shell_ = std::move(*started);
  }

  Reply invoke(std::string_view name, Json args) { return shell_->invoke(name, std::move(args)); }
  Json ok(std::string_view name, Json args) {
    Reply reply = invoke(name, std::move(args));
    // Non-fatal because the function returns a value. The error value is returned in place of a
    // result, and the message shows it.
    EXPECT_TRUE(reply.ok) << name << ": " << reply.value.dump();
    return reply.value;
  }
  Json failure(std::string_view name, Json args) {
    Reply reply = invoke(name, std::move(args));
    EXPECT_FALSE(reply.ok) << name << ": " << reply.value.dump();
    return reply.value;
  }

  // Comes before shell_ so that it is destroyed last, after the shell that uses its directories.
  tarnwick::testing::TempDir temp_;
  std::unique_ptr<HeadlessShell> shell_;
};

TEST_F(MergeCommands, BothAreBoundAsListed) {
  for (const char* name : {"sync_merge", "sync_merge_engine"}) {
    const auto* command = shell_->table().find(name);
    ASSERT_NE(command, nullptr) << name;
    EXPECT_TRUE(command::conformance_problems(*command).empty()) << name;
  }
  EXPECT_EQ(ok("sync_merge_engine", Json::object()), Json("dorv-1"));
  EXPECT_EQ(ok("sync_merge_engine", {{"local", 5}}), Json("dorv-1")) << "the payload is not read";
}

TEST_F(MergeCommands, ObjectAndArrayFormsMergeAlike) {
  // One side is an object, the other an array in field order: device id, markdown, merge state.
  // The merge state is optional in both forms, so an array of two elements is complete, while the
  // single element tried further down is refused.
  const Json first = ok("sync_merge", {{"local", {{"deviceId", "a"}, {"markdown", "one\n"}}},
                                       {"remote", Json::array({"b", "one\n"})}});
  EXPECT_EQ(first["markdown"], "one\n");
  EXPECT_EQ(first["requiresUserReview"], false);
  ASSERT_TRUE(first["mergeState"].is_array());
  // The state is passed back exactly as received, as an array of byte values, which is the form
  // the arguments expect.
  const Json state = first["mergeState"];

  // The forms are swapped between the sides, now with the state included. From the shared "one\n",
  // local adds a line after it and remote a line before it, so both survive and no review is asked
  // for.
  const Json second =
      ok("sync_merge",
         {{"local", Json::array({"a", "one\ntwo\n", state})},
          {"remote", {{"deviceId", "b"}, {"markdown", "zero\none\n"}, {"mergeState", state}}}});
  EXPECT_EQ(second["markdown"], "zero\none\ntwo\n");
  EXPECT_EQ(second["requiresUserReview"], false);
  // The keys in their order.
  std::vector<std::string> keys;
  // Walks the reply as it was built, so a change in the order of its fields fails the test.
  for (const auto& [key, value] : second.items())
    keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"markdown", "mergeState", "requiresUserReview"}));

  // The numbers 1, 2, 3 are valid bytes, so the arguments decode and the merge itself rejects the
  // state. That gives an object with kind and detail, where a bad argument gives a plain string.
  EXPECT_EQ(
      failure("sync_merge",
              {{"local",
                {{"deviceId", "a"}, {"markdown", "x"}, {"mergeState", Json::array({1, 2, 3})}}},
               {"remote", {{"deviceId", "b"}, {"markdown", "y"}}}}),
      (Json{{"kind", "unreadableState"}, {"detail", "Decode error: (Invalid import data)"}}));
}

TEST_F(MergeCommands, BadArgumentsAreRefusedBeforeAnyMerge) {
  // The other side always carries an unreadable state: had the merge run, it
  // would have answered unreadableState.
  const Json unreadable = {{"deviceId", "b"}, {"markdown", "y"}, {"mergeState", Json::array({1})}};
  struct Case {
    Json args;
    std::string message;
  };
  // Messages name the argument at fault: a missing key, an array that is too short, a missing
  // field, a wrong type, a number below zero, a state sent as text, and a side that is no
  // structure at all. A state is accepted as a sequence of numbers and not as an encoded string.
  const Case cases[] = {
      {{{"remote", unreadable}},
       "invalid args `local` for command `sync_merge`: command sync_merge missing required key "
       "local"},
      {{{"local", unreadable}},
       "invalid args `remote` for command `sync_merge`: command sync_merge missing required key "
       "remote"},
      {{{"local", Json::array({"a"})}, {"remote", unreadable}},
       "invalid args `local` for command `sync_merge`: invalid length 1, expected struct "
       "MergeInput with 3 elements"},
      {{{"local", unreadable}, {"remote", {{"deviceId", "b"}}}},
       "invalid args `remote` for command `sync_merge`: missing field `markdown`"},
      {{{"local", unreadable}, {"remote", {{"deviceId", "b"}, {"markdown", 1}}}},
       "invalid args `remote` for command `sync_merge`: invalid type: integer `1`, expected a "
       "string"},
      {{{"local", {{"deviceId", "a"}, {"markdown", "x"}, {"mergeState", Json::array({-1})}}},
        {"remote", unreadable}},
       "invalid args `local` for command `sync_merge`: invalid value: integer `-1`, expected u8"},
      {{{"local", {{"deviceId", "a"}, {"markdown", "x"}, {"mergeState", "AQ=="}}},
        {"remote", unreadable}},
       "invalid args `local` for command `sync_merge`: invalid type: string \"AQ==\", expected a "
       "sequence"},
      {{{"local", "a"}, {"remote", unreadable}},
       "invalid args `local` for command `sync_merge`: invalid type: string \"a\", expected "
       "struct MergeInput"},
  };
  // Prints the arguments on failure, because all cases call the same command and its name would
  // not tell them apart.
  for (const Case& c : cases)
    EXPECT_EQ(failure("sync_merge", c.args), Json(c.message)) << c.args.dump();
}

}  // namespace
}  // namespace tarnwick::sync::merge
