// Fuzzes the import of a history image: whatever its entries, opening them
// into an empty history (decode_change_store, through the change store's
// import_all) answers an error or a history every question can be asked of
// without a stop: each operation's change, lamport and version, the lamport
// search back to it, the version of the frontiers and back, the common
// ancestor of the frontiers and an operation, a walk of its ancestors, the
// replay from nothing up to the frontiers, the changes of each peer, a walk
// over every change. The history's new image opens again and answers every
// lamport and version question as before.
//
// The input is the image's entries (image_entries.h).
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "dorv/internal/dag/common_ancestor.h"
#include "dorv/internal/oplog/oplog.h"
#include "image_entries.h"

using namespace dorv;
using internal::OpLog;

namespace {

constexpr std::size_t kMaxSteps = 4096;

// What the history answers for one operation.
struct Answers {
  std::optional<common::Lamport> lamport;
  common::Lamport max_lamport = 0;
  std::optional<internal::ImVersionVector> vv;
  friend bool operator==(const Answers&, const Answers&) = default;
};

Answers ask(const OpLog& log, common::ID id) {
  const auto lamport = log.get_lamport_at(id);
  if (lamport && log.idlp_to_id({id.peer, *lamport}) != id) {
    std::abort();  // the lamport search must find what it was asked for
  }
  if (lamport) {
    const auto change = log.change_store().get_change(id);
    if (!change || change->change().id.peer != id.peer ||
        change->change().id.counter > id.counter || change->change().end_counter() <= id.counter) {
      std::abort();  // an operation with a lamport lies in a change that holds it
    }
  }
  return {lamport, log.get_max_lamport_at(id), log.dag().get_vv(id)};
}

// At most 64 operations a peer the history holds (none a shallow start cut
// off), its last always.
std::vector<common::ID> sample(const OpLog& log) {
  std::vector<common::ID> ids;
  const auto start = internal::VersionVector::from_im_vv(log.dag().shallow_root_vv());
  for (const auto& [peer, end] : log.vv()) {
    const common::Counter from = start.get_clamped(peer);
    const common::Counter step = std::max<common::Counter>(1, (end - from) / 64);
    for (common::Counter c = end - 1; c >= from; c -= step) {
      ids.push_back({peer, c});
    }
  }
  return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  OpLog log{internal::SharedArena(), internal::Configure()};
  if (!log.decode_change_store(fuzzing::image_of_entries(data, size))) {
    return 0;
  }
  const std::vector<common::ID> ids = sample(log);
  std::vector<Answers> answers;
  for (const common::ID id : ids) {
    answers.push_back(ask(log, id));
    (void)internal::find_common_ancestor(log.dag(), log.frontiers(), internal::Frontiers(id));
    std::size_t walked = 0;
    log.dag().travel_ancestors(id, [&](const internal::AncestorNode&) {
      return ++walked < kMaxSteps ? internal::AncestorWalk::go_on : internal::AncestorWalk::stop;
    });
  }
  for (const auto& [peer, end] : log.vv()) {
    (void)log.change_store().iter_changes({peer, {0, end}});
  }
  (void)log.get_greatest_timestamp(log.frontiers());
  (void)log.dag().frontiers_to_vv(log.frontiers());
  (void)log.dag().vv_to_frontiers(log.vv());
  (void)log.calc_visible_op_count();
  auto replay = log.iter_from_replay_base_causally({}, {}, log.vv(), log.frontiers());
  for (std::size_t steps = 0; steps < kMaxSteps && replay.iter.next(); ++steps) {
  }
  log.change_store().visit_all_changes([](const internal::Change&) {});

  auto image = log.change_store().encode_all(log.vv(), log.frontiers());
  if (!image) {
    std::abort();  // an opened history writes its image
  }
  OpLog reopened{internal::SharedArena(), internal::Configure()};
  if (!reopened.decode_change_store(*image) || !(reopened.vv() == log.vv())) {
    std::abort();
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!(ask(reopened, ids[i]) == answers[i])) {
      std::abort();
    }
  }
  return 0;
}
