// The note merge against the engine: every edge case of merging two versions
// of a note, the device-peer rule, and properties over random notes (every
// inserted fragment kept and every deleted one gone, the same text whichever
// side is local, a second merge of the result changing nothing, the same
// bytes in another process).
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tarnwick/sync/merge/merge.h"
#include "tarnwick/sync/merge/peer_id.h"
#include "tarnwick/testing/temp_dir.h"

// POSIX leaves this declaration to the program. The test that starts child processes copies the
// environment from it.
extern char** environ;

namespace tarnwick::sync::merge {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A note document loaded from a merge state.
dorv::internal::DorvDoc load(const Bytes& state) {
  // Each call imports into a new document, so what is read from it comes from the state bytes
  // alone. On a failed import the failure is recorded and the document is still returned, since
  // the check is non-fatal.
  dorv::internal::DorvDoc doc;
  auto imported = doc->import_with(state, dorv::common::InternalString());
  EXPECT_TRUE(imported) << imported.error().message();
  return doc;
}

// Reads the text back out of the state, independently of the markdown a merge returns, so the
// tests can check that the two agree.
std::string text_of(const Bytes& state) {
  auto text = note_text(load(state)).to_string();
  EXPECT_TRUE(text) << text.error().message();
  return text.value_or("");
}

// The peers whose edits a merge state holds.
std::set<std::uint64_t> peers_of(const Bytes& state) {
  std::set<std::uint64_t> peers;
  auto doc = load(state);
  for (const auto& [peer, end] : doc->oplog->lock()->dag().vv()) {
    // An end of 0 means that the peer has no operations in the state, so it is not counted.
    if (end > 0)
      peers.insert(peer);
  }
  return peers;
}

// Unwraps a merge that is expected to succeed. On an error it records the failure and returns an
// empty result, so the checks after it fail too instead of crashing.
MergeResult merged(const MergeInput& local, const MergeInput& remote) {
  auto result = merge(local, remote);
  EXPECT_TRUE(result) << result.error().to_json().dump();
  return result.value_or(MergeResult{});
}

// The state of a note both sides agree on.
Bytes common_state(const std::string& markdown) {
  // Both sides have the same device and the same text, so the state holds operations of "laptop"
  // alone. Tests that list the peers of a later merge therefore expect "laptop" among them.
  return merged({"laptop", markdown, std::nullopt}, {"laptop", markdown, std::nullopt}).merge_state;
}

// The two edits change different paragraphs: local adds " and the pond" to the first, remote adds
// "new " to the second. The last constant holds both changes and is the expected result of a merge
// without conflict.
const std::string kNote =
    "# Plans\n\nFirst paragraph about the garden.\n\nSecond paragraph about the roof.\n";
const std::string kLocalEdit =
    "# Plans\n\nFirst paragraph about the garden and the pond.\n\nSecond paragraph about the "
    "roof.\n";
const std::string kRemoteEdit =
    "# Plans\n\nFirst paragraph about the garden.\n\nSecond paragraph about the new roof.\n";
const std::string kBoth =
    "# Plans\n\nFirst paragraph about the garden and the pond.\n\nSecond paragraph about the new "
    "roof.\n";

TEST(NoteMerge, EqualTextsWithoutStatesRepeatTheTextAndFeedBack) {
  const MergeResult first = merged({"a", kNote, std::nullopt}, {"b", kNote, std::nullopt});
  EXPECT_EQ(first.markdown, kNote);
  EXPECT_FALSE(first.requires_user_review);
  EXPECT_EQ(text_of(first.merge_state), kNote);
  // Only the local device appears: the remote text is equal and adds no operations of its own.
  EXPECT_EQ(peers_of(first.merge_state), std::set{peer_id_of("a")});

  // Feeding the result back to both sides must change neither the text nor the review flag, or
  // repeated syncing would never settle.
  const MergeResult again =
      merged({"a", kNote, first.merge_state}, {"b", kNote, first.merge_state});
  EXPECT_EQ(again.markdown, kNote);
  EXPECT_FALSE(again.requires_user_review);
  EXPECT_EQ(text_of(again.merge_state), kNote);
}

TEST(NoteMerge, OneStateServesBothSides) {
  const Bytes state = common_state(kNote);
  struct Case {
    // True gives the state to local and none to remote; false gives it the other way round.
    bool local_has_state;
  };
  for (const Case c : {Case{true}, Case{false}}) {
    // Exactly one side carries the state, and it has to serve as the common base for both. Treated
    // as unrelated texts, the two versions would not merge into one clean note.
    const MergeInput local{"a", kLocalEdit,
                           c.local_has_state ? std::optional(state) : std::nullopt};
    const MergeInput remote{"b", kRemoteEdit,
                            c.local_has_state ? std::nullopt : std::optional(state)};
    const MergeResult result = merged(local, remote);
    EXPECT_EQ(result.markdown, kBoth) << c.local_has_state;
    EXPECT_FALSE(result.requires_user_review);
    EXPECT_EQ(text_of(result.merge_state), kBoth);
  }
}

TEST(NoteMerge, WithoutStatesAnEmptySideGivesTheOther) {
  for (const bool local_empty : {true, false}) {
    const MergeInput empty{"a", "", std::nullopt};
    const MergeInput full{"b", kNote, std::nullopt};
    // Without a common state an empty side is not read as having deleted everything, so the full
    // text wins whichever side it is on, and no review is asked for.
    const MergeResult result = local_empty ? merged(empty, full) : merged(full, empty);
    EXPECT_EQ(result.markdown, kNote);
    EXPECT_FALSE(result.requires_user_review);
  }
}

TEST(NoteMerge, TwoUnrelatedTextsAreBothKeptForReview) {
  const MergeResult result =
      merged({"a", "alpha text\n", std::nullopt}, {"b", "beta words\n", std::nullopt});
  EXPECT_TRUE(result.requires_user_review);
  EXPECT_NE(result.markdown.find("alpha text\n"), std::string::npos) << result.markdown;
  EXPECT_NE(result.markdown.find("beta words\n"), std::string::npos) << result.markdown;
  // Each text is 11 bytes, so the result must be 22: nothing lost, nothing doubled and no
  // separator added. The order of the two is left open.
  EXPECT_EQ(result.markdown.size(), std::string("alpha text\nbeta words\n").size());
}

TEST(NoteMerge, EditsInDifferentParagraphsSinceACommonStateBothSurvive) {
  const Bytes state = common_state(kNote);
  const MergeResult result = merged({"a", kLocalEdit, state}, {"b", kRemoteEdit, state});
  EXPECT_EQ(result.markdown, kBoth);
  EXPECT_FALSE(result.requires_user_review);
  // "laptop" comes from the common state, and each device adds its own edit under its own peer.
  EXPECT_EQ(peers_of(result.merge_state),
            (std::set{peer_id_of("laptop"), peer_id_of("a"), peer_id_of("b")}));
}

TEST(NoteMerge, ADeviceIdMakesItsPeer) {
  const MergeResult result = merged({"", kNote, std::nullopt}, {"", kNote, std::nullopt});
  // An empty device id is accepted and has a fixed peer. The number is written out because a
  // comparison with peer_id_of would not notice if the mapping changed.
  EXPECT_EQ(peers_of(result.merge_state), std::set<std::uint64_t>{0x4bf29ce484222325ULL});
}

TEST(NoteMerge, OneDeviceOnBothSidesKeepsBothSidesEdits) {
  const Bytes state = common_state(kNote);
  // Both sides edited separately under one device id. Operations are told apart by peer and
  // position, so two different edits under one peer would collide. The second side therefore gets
  // another peer, which the set below expects.
  const MergeResult result = merged({"phone", kLocalEdit, state}, {"phone", kRemoteEdit, state});
  EXPECT_EQ(result.markdown, kBoth);
  EXPECT_EQ(peers_of(result.merge_state),
            (std::set{peer_id_of("laptop"), peer_id_of("phone"), second_peer_id_of("phone")}));
  // Without a common state too: both texts are there.
  const MergeResult apart =
      merged({"phone", "alpha text\n", std::nullopt}, {"phone", "beta words\n", std::nullopt});
  EXPECT_NE(apart.markdown.find("alpha text\n"), std::string::npos) << apart.markdown;
  EXPECT_NE(apart.markdown.find("beta words\n"), std::string::npos) << apart.markdown;
}

TEST(NoteMerge, UnreadableStatesAreReportedLocalFirst) {
  // The seed is fixed and the generator's output is set by the C++ standard, so the noise is the
  // same in each run.
  std::mt19937 random(7);
  Bytes noise(64);
  for (auto& b : noise)
    b = static_cast<std::uint8_t>(random());
  noise[0] = 'x';  // never the magic
  const Bytes short_state{1, 2, 3};
  const Bytes good = common_state(kNote);
  struct Case {
    std::optional<Bytes> local, remote;
    std::string detail;
  };
  // The two kinds of damage give different details, which shows which side was read first. In the
  // last two cases both states are bad and the detail is the local one's.
  const Case cases[] = {
      {noise, std::nullopt, "Decode error: (Invalid magic bytes)"},
      {std::nullopt, noise, "Decode error: (Invalid magic bytes)"},
      {noise, good, "Decode error: (Invalid magic bytes)"},
      {good, short_state, "Decode error: (Invalid import data)"},
      {short_state, noise, "Decode error: (Invalid import data)"},
      {noise, short_state, "Decode error: (Invalid magic bytes)"},
  };
  for (const Case& c : cases) {
    // Calls merge directly, since merged would record the expected error as a test failure.
    auto result = merge({"a", kLocalEdit, c.local}, {"b", kRemoteEdit, c.remote});
    ASSERT_FALSE(result) << c.detail;
    EXPECT_EQ(result.error().to_json(),
              (json::Json{{"kind", "unreadableState"}, {"detail", c.detail}}));
  }
}

// --- Properties over random notes ---

// A note of many lines, some long, with astral and combining characters;
// every line carries a token no other line has.
std::vector<std::string> random_lines(std::mt19937& random, int count) {
  // Each piece is made of whole UTF-8 sequences, so the lines stay valid text however the pieces
  // are combined.
  static const char* const pieces[] = {"word ",
                                       "the ",
                                       "\xF0\x9F\x8C\xB2 ",
                                       "\xF0\x9D\x94\xB8",
                                       "e\xCC\x81",
                                       "\xE2\x80\x94",
                                       "**bold** ",
                                       "`x` ",
                                       "\xE4\xB8\xAD\xE6\x96\x87 ",
                                       "- "};
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    std::string line = "\xC2\xABL" + std::to_string(i) + "\xC2\xBB ";
    // About one line in seven gets 400 pieces, the others 0 to 11. Plain remainders are used
    // instead of the library's distributions, whose results differ between implementations, so a
    // seed gives the same note everywhere.
    const int words = random() % 7 == 0 ? 400 : static_cast<int>(random() % 12);
    for (int w = 0; w < words; ++w)
      line += pieces[random() % std::size(pieces)];
    // edit_region counts on every line ending in a newline.
    lines.push_back(line + "\n");
  }
  return lines;
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines)
    out += line;
  return out;
}

// One side's edits inside its own lines [from, to): some lines dropped,
// some fragments inserted.
struct SideEdits {
  std::string markdown;
  // Fragments that must be found in the merged text.
  std::vector<std::string> inserted;
  // Tokens of the dropped lines, none of which may remain in the merged text.
  std::vector<std::string> deleted;
};

// Copies the lines outside the range unchanged. Each line inside is dropped with a chance of one
// in four, and one that stays gets a fragment with a chance of one in three. Numbers are drawn
// only for lines inside the range, so moving its ends changes the edits that follow.
SideEdits edit_region(std::mt19937& random, const std::vector<std::string>& lines, int from, int to,
                      const std::string& side) {
  SideEdits edits;
  std::vector<std::string> out;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    const bool mine = i >= from && i < to;
    if (mine && random() % 4 == 0) {
      edits.deleted.push_back("\xC2\xABL" + std::to_string(i) + "\xC2\xBB");
      // A dropped line gets no fragment, so no test looks for an insertion in a line that is gone.
      continue;
    }
    std::string line = lines[i];
    if (mine && random() % 3 == 0) {
      // The side's name and the line number make each fragment unique, so finding it proves that
      // this one insertion survived.
      const std::string fragment =
          "\xE2\x9F\xA6" + side + std::to_string(i) + " \xF0\x9F\xA6\x8A\xE2\x9F\xA7";
      line.insert(line.size() - 1, fragment);  // before the line's end
      edits.inserted.push_back(fragment);
    }
    out.push_back(line);
  }
  edits.markdown = join(out);
  return edits;
}

struct RandomCase {
  std::string base;
  SideEdits local, remote;
};

RandomCase random_case(unsigned seed) {
  // One generator feeds the lines, the split and both sides' edits, so the order of the draws is
  // part of what a seed means. The braces of the return run left to right, which fixes local
  // before remote; arguments of an ordinary call would not have that guarantee.
  std::mt19937 random(seed);
  // Gives 20 to 79 lines, so the remainder by count - 10 below never divides by less than 10.
  const int count = 20 + static_cast<int>(random() % 60);
  const auto lines = random_lines(random, count);
  const int split = 5 + static_cast<int>(random() % (count - 10));
  // The regions are kept a line apart so no edit touches the other's lines.
  return {join(lines), edit_region(random, lines, 0, split, "local"),
          edit_region(random, lines, split + 1, count, "remote")};
}

TEST(NoteMergeProperties, DisjointEditsAllSurviveWhicheverSideIsLocal) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    const RandomCase c = random_case(seed);
    const Bytes state = common_state(c.base);
    const MergeInput local{"desk-" + std::to_string(seed), c.local.markdown, state};
    const MergeInput remote{"tablet-" + std::to_string(seed), c.remote.markdown, state};
    // Checks the case before the merge: both sides must have inserted something, and at least one
    // must have deleted something. Otherwise the loops below could pass without checking anything.
    ASSERT_FALSE(c.local.inserted.empty() || c.remote.inserted.empty()) << seed;
    ASSERT_FALSE(c.local.deleted.empty() && c.remote.deleted.empty()) << seed;
    const MergeResult result = merged(local, remote);
    for (const auto* side : {&c.local, &c.remote}) {
      for (const auto& fragment : side->inserted)
        EXPECT_NE(result.markdown.find(fragment), std::string::npos) << seed << " " << fragment;
      for (const auto& token : side->deleted)
        EXPECT_EQ(result.markdown.find(token), std::string::npos) << seed << " " << token;
    }
    EXPECT_FALSE(result.requires_user_review);
    // Swapping the sides must give the same text, or two devices that each treat themselves as
    // local would end up with different notes.
    EXPECT_EQ(merged(remote, local).markdown, result.markdown) << seed;

    // Merging the result again on both sides changes nothing.
    const MergeResult again = merged({local.device_id, result.markdown, result.merge_state},
                                     {remote.device_id, result.markdown, result.merge_state});
    EXPECT_EQ(again.markdown, result.markdown) << seed;
    EXPECT_FALSE(again.requires_user_review);
  }
}

// The merge state of seed 3's case, as one process computes it.
Bytes reference_merge() {
  // Everything here follows from the seed and the fixed device names, so nothing that varies
  // between processes enters through the inputs.
  const RandomCase c = random_case(3);
  const Bytes state = common_state(c.base);
  return merged({"desk", c.local.markdown, state}, {"tablet", c.remote.markdown, state})
      .merge_state;
}

// Run only as a child of the test below, which names the output in
// TARNWICK_MERGE_DUMP.
TEST(NoteMergeProperties, DISABLED_WritesItsMerge) {
  const char* path = std::getenv("TARNWICK_MERGE_DUMP");
  ASSERT_NE(path, nullptr);
  const Bytes bytes = reference_merge();
  // The stream is a temporary, so it is closed at the end of this statement and the file is
  // complete before the process exits.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

TEST(NoteMergeProperties, SameBytesInAnotherProcess) {
  tarnwick::testing::TempDir temp;
  // Computed in this process and compared with two child processes. A result that depended on
  // memory addresses or on a value chosen at random per process would show up as different bytes.
  const Bytes here = reference_merge();
  for (int run = 0; run < 2; ++run) {
    // Each run has its own file, so the second cannot pass by reading what the first one left.
    const std::string out = (temp.path() / ("merge-" + std::to_string(run))).string();
    const std::string env = "TARNWICK_MERGE_DUMP=" + out;
    // Holds pointers only. The strings belong to environ and to env, which must stay alive until
    // the spawn call returns.
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e)
      envp.push_back(*e);
    envp.push_back(const_cast<char*>(env.c_str()));
    // posix_spawn finds the end of the list by this null pointer.
    envp.push_back(nullptr);
    // On Linux this path names the running program, so the child is the same test binary.
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=NoteMergeProperties.DISABLED_WritesItsMerge";
    // googletest skips tests whose name starts with DISABLED_, even when the filter selects them,
    // unless this flag is given.
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    pid_t pid = 0;
    // Returns an error number instead of setting errno, so 0 means the child was started.
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Waiting first ensures that the child has finished writing. A zero exit also means that its
    // own checks passed, so a missing output path is reported here and not as a difference in
    // bytes.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(out, std::ios::binary);
    // Reads raw characters without skipping whitespace, which formatted extraction would do and so
    // lose bytes.
    const Bytes there{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(there, here) << "run " << run;
  }
}

}  // namespace
}  // namespace tarnwick::sync::merge
