// The quit guard's rounds, row by row of their state tables.
#include <gtest/gtest.h>

#include "tarnwick/exit_guard/rounds.h"

namespace tarnwick::exit_guard {
namespace {

using Maybe = std::optional<Resolution>;

TEST(ExitGuardRounds, CloseRound) {
  Rounds rounds;
  // Tokens start at 1, so a last_token of 0 means that no round was ever opened.
  EXPECT_EQ(rounds.begin_close("main"), 1u);
  EXPECT_EQ(rounds.begin_close("main"), std::nullopt);  // swallowed, no new token
  EXPECT_EQ(rounds.last_token(), 1u);

  rounds.ack("main", 1);
  EXPECT_EQ(rounds.ack_deadline(1), Maybe{});  // acknowledged: waited for without limit
  // The answer both resolves the round and removes it, which is why the same call made again finds
  // nothing.
  EXPECT_EQ(rounds.done("main", 1, true), Maybe(Close{"main", true}));
  EXPECT_TRUE(rounds.closing().empty());
  EXPECT_EQ(rounds.done("main", 1, true), Maybe{});  // stale token
}

TEST(ExitGuardRounds, SilentCloseRoundEndsAtTheDeadline) {
  Rounds rounds;
  const auto token = *rounds.begin_close("vault-1");
  // Without an acknowledgement the deadline counts as a yes. It also removes the round, so a
  // second deadline for the token has no effect.
  EXPECT_EQ(rounds.ack_deadline(token), Maybe(Close{"vault-1", true}));
  EXPECT_EQ(rounds.ack_deadline(token), Maybe{});
}

TEST(ExitGuardRounds, NoKeepsTheWindowAndTheNextRequestGetsANewToken) {
  Rounds rounds;
  const auto first = *rounds.begin_close("main");
  EXPECT_EQ(rounds.done("main", first, false), Maybe(Close{"main", false}));
  // A no ends the round as well, and the token is not used again: the first round had 1, this one
  // gets 2.
  EXPECT_EQ(rounds.begin_close("main"), first + 1);
}

TEST(ExitGuardRounds, AWindowAnswersOnlyItsOwnCloseRound) {
  Rounds rounds;
  const auto token = *rounds.begin_close("vault-1");
  // The token is right but the window is not, so neither this answer nor the acknowledgement below
  // reaches the round of vault-1.
  EXPECT_EQ(rounds.done("main", token, true), Maybe{});
  rounds.ack("main", token);
  EXPECT_TRUE(rounds.closing().at("vault-1").acked.empty());
}

TEST(ExitGuardRounds, QuitRound) {
  Rounds rounds;
  // With no windows the quit goes ahead at once and uses up no token.
  EXPECT_TRUE(std::holds_alternative<Now>(rounds.begin_quit({})));
  EXPECT_EQ(rounds.last_token(), 0u);

  auto begin = rounds.begin_quit({"main", "vault-1", "vault-2"});
  ASSERT_TRUE(std::holds_alternative<Ask>(begin));
  const auto token = std::get<Ask>(begin).token;
  EXPECT_EQ(token, 1u);
  // Only one quit round runs at a time; a second request learns of it and gets no token of its
  // own.
  EXPECT_TRUE(std::holds_alternative<Running>(rounds.begin_quit({"main"})));

  rounds.ack("main", token);
  rounds.ack("vault-1", token);
  rounds.ack("elsewhere", token);  // not pending: ignored
  // The deadline drops vault-2, the one window that stayed silent. The two that acknowledged keep
  // the round open, so nothing is resolved yet.
  EXPECT_EQ(rounds.ack_deadline(token), Maybe{});
  EXPECT_EQ(rounds.quit()->pending, (std::set<std::string>{"main", "vault-1"}));
  EXPECT_EQ(rounds.done("vault-2", token, true), Maybe{});  // dropped window's yes changes nothing
  EXPECT_EQ(rounds.done("main", token, true), Maybe{});
  // This is the last pending yes, so the round resolves and is cleared.
  EXPECT_EQ(rounds.done("vault-1", token, true), Maybe(Terminate{true}));
  EXPECT_FALSE(rounds.quit());
}

TEST(ExitGuardRounds, OneNoEndsTheQuitRoundFromAnyWindow) {
  Rounds rounds;
  const auto token = std::get<Ask>(rounds.begin_quit({"main", "vault-1"})).token;
  rounds.ack("main", token);
  rounds.ack_deadline(token);  // vault-1 dropped
  // Unlike its yes, the no of a dropped window still counts as long as the round is open. The
  // later yes from main then finds no round.
  EXPECT_EQ(rounds.done("vault-1", token, false), Maybe(Terminate{false}));
  EXPECT_EQ(rounds.done("main", token, true), Maybe{});
}

TEST(ExitGuardRounds, NobodyAcknowledgesSoTheDeadlineSaysYes) {
  Rounds rounds;
  const auto token = std::get<Ask>(rounds.begin_quit({"main", "vault-1"})).token;
  // The deadline drops both windows, nobody is left to wait for, and the round ends as a yes.
  EXPECT_EQ(rounds.ack_deadline(token), Maybe(Terminate{true}));
}

TEST(ExitGuardRounds, CloseAndQuitRoundsAreResolvedApart) {
  Rounds rounds;
  // Both kinds of round draw from one counter, here 1 for the close and 2 for the quit. The token
  // alone therefore tells which round an answer belongs to, even when one window is in both.
  const auto close = *rounds.begin_close("main");
  const auto quit = std::get<Ask>(rounds.begin_quit({"main"})).token;
  EXPECT_NE(close, quit);
  rounds.ack("main", close);
  EXPECT_TRUE(rounds.quit()->acked.empty());
  // Ending the quit round leaves the close round of the same window open.
  EXPECT_EQ(rounds.done("main", quit, true), Maybe(Terminate{true}));
  EXPECT_EQ(rounds.closing().size(), 1u);
  EXPECT_EQ(rounds.done("main", close, true), Maybe(Close{"main", true}));
}

TEST(ExitGuardRounds, UnknownTokensChangeNothing) {
  Rounds rounds;
  const auto token = std::get<Ask>(rounds.begin_quit({"main"})).token;
  // The only token given out is 1, so 8 names no round, and even a no sent with it must not end
  // the quit.
  rounds.ack("main", token + 7);
  EXPECT_EQ(rounds.done("main", token + 7, false), Maybe{});
  EXPECT_EQ(rounds.ack_deadline(token + 7), Maybe{});
  EXPECT_TRUE(rounds.quit().has_value());
}

TEST(ExitGuardRounds, GoneWindowsNeverHoldARoundOpen) {
  Rounds rounds;
  rounds.begin_close("vault-1");
  const auto quit = std::get<Ask>(rounds.begin_quit({"main", "vault-1"})).token;
  rounds.ack("main", quit);
  rounds.ack("vault-1", quit);
  // vault-1 acknowledged and then went away: its close round and its place in
  // the quit round go with it.
  EXPECT_EQ(rounds.window_destroyed("vault-1"), Maybe{});
  EXPECT_TRUE(rounds.closing().empty());
  // main's page reloads before it answers: it counts as a yes.
  EXPECT_EQ(rounds.page_lost("main"), (std::vector<Resolution>{Terminate{true}}));
  EXPECT_FALSE(rounds.quit());

  rounds.begin_close("main");
  // A lost page in a close round also counts as a yes, so the window may be destroyed.
  EXPECT_EQ(rounds.page_lost("main"), (std::vector<Resolution>{Close{"main", true}}));
}

}  // namespace
}  // namespace tarnwick::exit_guard
