// Checkout: the state moved between versions of the history with the text
// following it, the `detached` flag through each kind of checkout, the
// refusals that leave state and flag as they were, redundant frontiers
// shrunk, nothing delivered to subscribers; and the two document queries.
#include <gtest/gtest.h>

#include <string>

#include "../handler/text_fixture.h"
#include "dorv/internal/dorv/doc.h"
#include "dorv/internal/handler/text_handler.h"

namespace dorv::internal {
namespace {

using test::attached_text;
using test::text_of;

// Three versions of "markdown": "one" by peer 1, "one two" by peer 2 and
// "one two three" by peer 1 again, each committed.
class CheckoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doc_->start_auto_commit();
    edit(1, "one");
    edit(2, "one two");
    edit(1, "one two three");
  }

  void edit(common::PeerID peer, std::string_view text) {
    ASSERT_TRUE(doc_->set_peer_id(peer));
    ASSERT_TRUE(text_.update(text, {}));
    doc_->commit_internal(CommitOptions(), false).guard.reset();
    doc_->renew_txn_if_auto_commit(std::nullopt);
    versions_.push_back(doc_->oplog->lock()->frontiers());
  }

  // Commits the open transaction and runs `checkout` with the slot held.
  template <typename F>
  std::expected<void, common::DorvError> with_slot(F&& checkout) {
    std::optional<TxnGuard> slot = doc_->commit_internal(CommitOptions(), false).guard;
    EXPECT_TRUE(slot.has_value());
    return checkout();
  }

  std::expected<void, common::DorvError> checkout(const Frontiers& target, bool shrink = true) {
    return with_slot([&] { return doc_._checkout_without_emitting(target, shrink, false); });
  }

  std::expected<void, common::DorvError> to_latest() {
    static const common::InternalString origin("checkout");
    return with_slot([&] {
      return doc_._checkout_to_latest_without_commit_with_event(false, origin,
                                                                TriggerKind::checkout);
    });
  }

  bool detached() const { return doc_->detached.load(); }
  Frontiers shown() const { return doc_->state->lock()->frontiers(); }

  DorvDoc doc_;
  TextHandler text_ = attached_text(doc_);
  std::vector<Frontiers> versions_;
};

TEST_F(CheckoutTest, MovesTheTextAndTheDetachedFlag) {
  struct Step {
    int version;  // -1: the checkout to the latest version
    std::string_view text;
    bool detached, can_edit;
  };
  const Step steps[] = {
      {2, "one two three", false, true},  // already there, the latest
      {0, "one", true, false},
      {1, "one two", true, false},
      {1, "one two", true, false},        // already there, not the latest
      {2, "one two three", true, false},  // back at the latest: still set
      {-1, "one two three", false, true},
      {0, "one", true, false},
      {-1, "one two three", false, true},
  };
  for (const Step& s : steps) {
    auto r = s.version < 0 ? to_latest() : checkout(versions_[static_cast<std::size_t>(s.version)]);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(text_of(text_), s.text) << "version " << s.version;
    EXPECT_EQ(detached(), s.detached) << "version " << s.version;
    EXPECT_EQ(doc_->can_edit(), s.can_edit) << "version " << s.version;
  }
}

TEST_F(CheckoutTest, RedundantFrontiersAreShrunk) {
  ASSERT_TRUE(checkout(versions_[0]));
  // Peer 2's change depends on peer 1's first one: naming both is naming
  // peer 2's version.
  Frontiers redundant = versions_[1];
  redundant.push(*versions_[0].as_single());
  ASSERT_EQ(redundant.size(), 2u);
  ASSERT_TRUE(checkout(redundant));
  EXPECT_EQ(text_of(text_), "one two");
  EXPECT_EQ(shown(), versions_[1]);
  // Unshrunk, the state shows the frontiers as they were named.
  ASSERT_TRUE(checkout(versions_[0]));
  ASSERT_TRUE(checkout(redundant, false));
  EXPECT_EQ(text_of(text_), "one two");
  EXPECT_EQ(shown(), redundant);
}

TEST_F(CheckoutTest, RefusalsChangeNothing) {
  ASSERT_TRUE(checkout(versions_[1]));
  struct Case {
    Frontiers target;
    bool shrink;
    std::string_view message;
  };
  Frontiers unknown_peer;
  unknown_peer.push(common::ID{999, 5});
  Frontiers past_the_end;
  past_the_end.push(common::ID{1, 100});
  Frontiers one_unknown = versions_[2];
  one_unknown.push(common::ID{999, 0});
  const Case cases[] = {
      {unknown_peer, true, "The given ID (5@999) is not contained by the doc"},
      {unknown_peer, false, "The given ID (5@999) is not contained by the doc"},
      {past_the_end, false, "The given ID (100@1) is not contained by the doc"},
      {one_unknown, true, "The given ID (0@999) is not contained by the doc"},
  };
  for (const Case& c : cases) {
    auto r = checkout(c.target, c.shrink);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<common::DorvError::FrontiersNotFound>());
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(shown(), versions_[1]);
    EXPECT_EQ(text_of(text_), "one two");
    EXPECT_TRUE(detached());
  }
  ASSERT_TRUE(to_latest());
  auto r = checkout(unknown_peer);
  ASSERT_FALSE(r);
  EXPECT_FALSE(detached());
}

TEST_F(CheckoutTest, NeedsTheTransactionSlot) {
  doc_->commit_internal(CommitOptions(), false).guard.reset();
  auto r = doc_._checkout_without_emitting(versions_[0], true, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "Transaction error (checkout requires the transaction mutex to be held)");
  EXPECT_EQ(text_of(text_), "one two three");
  EXPECT_FALSE(detached());
}

TEST_F(CheckoutTest, DeliversNoEvents) {
  int events = 0;
  Subscription sub =
      doc_.subscribe_root(std::make_shared<const std::function<void(const DiffEvent&)>>(
          [&](const DiffEvent&) { ++events; }));
  ASSERT_TRUE(checkout(versions_[0]));
  ASSERT_TRUE(to_latest());
  ASSERT_TRUE(checkout(versions_[1]));
  EXPECT_EQ(events, 0);
  EXPECT_TRUE(doc_->drop_pending_events().empty());
}

TEST_F(CheckoutTest, DetachedEditingTakesANewPeer) {
  doc_->config.detached_editing()->store(true);
  ASSERT_TRUE(checkout(versions_[0]));
  EXPECT_TRUE(detached());
  EXPECT_TRUE(doc_->can_edit());
  const common::PeerID before = doc_->peer_id();
  ASSERT_TRUE(to_latest());
  EXPECT_FALSE(detached());
  EXPECT_NE(doc_->peer_id(), before);
}

TEST(DocQueries, HasContainer) {
  DorvDoc doc;
  EXPECT_TRUE(*doc.has_container(
      common::ContainerID::new_root("never written", common::ContainerType::map())));
  EXPECT_FALSE(*doc.has_container(
      common::ContainerID::new_normal(common::ID{7, 3}, common::ContainerType::text())));
}

TEST(DocQueries, TryGetTextOnANewDocument) {
  DorvDoc doc;
  EXPECT_FALSE(attached_text(doc).attached()->has_decoded_state());
  auto text = doc.try_get_text("markdown");
  ASSERT_TRUE(text);
  ASSERT_TRUE(text->has_value());
  EXPECT_EQ(text_of(**text), "");
  EXPECT_TRUE((*text)->attached()->has_decoded_state());
  EXPECT_EQ((*text)->debug(), attached_text(doc).debug());
  ASSERT_TRUE((*text)->insert(0, "seen by every handler", PosType::Unicode));
  EXPECT_EQ(text_of(attached_text(doc)), "seen by every handler");
}

}  // namespace
}  // namespace dorv::internal
