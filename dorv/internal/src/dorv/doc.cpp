// The document record: construction, release, events and subscriptions.
#include "dorv/internal/dorv/doc.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "dorv/base/panic.h"

namespace dorv::internal {

// Fills the id with bytes from the system's random source and draws again if the result is the
// largest PeerID, which is therefore never returned.
common::PeerID random_peer_id() {
  while (true) {
    common::PeerID peer = 0;
    auto* out = reinterpret_cast<unsigned char*>(&peer);
    std::size_t filled = 0;
    while (filled < sizeof peer) {
      // getrandom may deliver fewer bytes than asked. If a call yields 3, the next one writes from
      // the fourth byte and asks for the remainder.
      const ssize_t n = getrandom(out + filled, sizeof peer - filled, 0);
      if (n < 0) {
        // A signal interrupted the call before it delivered anything, so filled is still right and
        // the call is simply repeated.
        if (errno == EINTR) {
          continue;
        }
        base::panic(std::string("the random source failed: ") + std::strerror(errno));
      }
      filled += static_cast<std::size_t>(n);
    }
    if (peer != std::numeric_limits<common::PeerID>::max()) {
      return peer;
    }
  }
}

std::shared_ptr<DorvDocInner> DorvDocInner::create() {
  SharedArena arena;
  Configure config;
  // The oplog, state and observer are built from the same arena and configuration objects, which
  // are moved into the document only at the end; moving them earlier would leave the later parts
  // with emptied ones.
  auto oplog = std::make_shared<sync::DorvMutex<OpLog>>(sync::LockKind::oplog, arena, config);
  auto txn = std::make_shared<TxnSlot>(sync::LockKind::txn);
  auto peer = std::make_shared<std::atomic<common::PeerID>>(random_peer_id());
  auto state = std::make_shared<sync::DorvMutex<state::DocState>>(sync::LockKind::doc_state, arena,
                                                                  config, peer);
  auto observer = std::make_shared<Observer>(arena);
  auto diff_calculator = std::make_shared<sync::DorvMutex<DiffCalculator>>(
      sync::LockKind::diff_calculator, RetainMode::persist);
  auto inner = std::make_shared<DorvDocInner>(std::move(arena), std::move(config), std::move(oplog),
                                              std::move(txn), state, std::move(observer),
                                              std::move(diff_calculator));
  // The state can be told of its document only now, since the shared_ptr does not exist until
  // construction is over. That is also why state was copied into the constructor call and not
  // moved.
  state->lock()->set_doc(inner);
  return inner;
}

// The parameters share the members' names, and inside the initialisers the plain name means the
// parameter. The operation count therefore reads this->oplog, as the parameter has been moved
// from. Members are initialised in declaration order, so oplog must stay declared before
// visible_op_count.
DorvDocInner::DorvDocInner(SharedArena arena, Configure config,
                           std::shared_ptr<sync::DorvMutex<OpLog>> oplog,
                           std::shared_ptr<TxnSlot> txn,
                           std::shared_ptr<sync::DorvMutex<state::DocState>> state,
                           std::shared_ptr<Observer> observer,
                           std::shared_ptr<sync::DorvMutex<DiffCalculator>> diff_calculator)
    : oplog(std::move(oplog)),
      state(std::move(state)),
      arena(std::move(arena)),
      config(std::move(config)),
      visible_op_count(this->oplog->lock()->visible_op_count()),
      observer(std::move(observer)),
      diff_calculator(std::move(diff_calculator)),
      txn(std::move(txn)) {}

// The parts are released in a fixed order with the transaction slot last. Weak pointers to the
// document have expired by this point. Each reset drops one reference, so a part shared elsewhere
// lives on.
DorvDocInner::~DorvDocInner() {
  oplog.reset();
  state.reset();
  visible_op_count.reset();
  observer.reset();
  diff_calculator.reset();
  // An open transaction finds its document gone and commits nothing.
  txn.reset();
}

// Attached documents can be edited; detached ones only while detached editing is switched on.
bool DorvDocInner::can_edit() const {
  return !detached.load(std::memory_order_acquire) ||
         config.detached_editing()->load(std::memory_order_acquire);
}

common::PeerID DorvDocInner::peer_id() const {
  // Takes the state lock for the read, so it should not be called by code that already holds that
  // lock.
  return state->lock()->peer()->load(std::memory_order_acquire);
}

std::vector<DocDiff> DorvDocInner::drop_pending_events() {
  auto locked = state->lock();
  if (locked->is_recording()) {
    locked->convert_current_batch_diff_into_event();
  }
  // Nothing is recorded, so there is no event to take.
  return {};
}

void DorvDocInner::emit_events() {
  std::vector<DocDiff> events = drop_pending_events();
  for (DocDiff& event : events) {
    observer->emit(std::move(event));
  }
}

DorvDoc::DorvDoc() : handle_(std::make_shared<Handle>()) {
  handle_->inner = DorvDocInner::create();
}

// Runs when the last owner of the handle lets go, and commits what is still open. This has to
// happen here and not in ~DorvDocInner, because the on-commit callback reaches the document
// through a weak pointer, which still works while inner is alive.
DorvDoc::Handle::~Handle() {
  // The handle exists before its document is created, so inner is null if creation threw.
  if (!inner) {
    return;
  }
  CommitOutcome outcome = inner->commit_internal(CommitOptions(), true);
  // commit_internal leaves the guard out only after a commit that asked for immediate renewal,
  // which must not happen during release. The guard is a local, so it is given up before inner is
  // destroyed.
  if (!outcome.guard) {
    base::panic("releasing a document: the transaction slot is not held after its commit");
  }
}

Subscription DorvDoc::subscribe_root(EventCallback callback) {
  return inner()->observer->subscribe_root(std::move(callback));
}

Subscription DorvDoc::subscribe(const common::ContainerID& container, EventCallback callback) {
  // The observer files callbacks under the arena's index, so the container id is registered first
  // to obtain one.
  const ContainerIdx idx = inner()->arena.register_container(container);
  return inner()->observer->subscribe(idx, std::move(callback));
}

Subscription DorvDoc::subscribe_local_update(LocalUpdateCallback callback) {
  // The set has a single key, NoKey, so all listeners form one group. on_commit_work checks
  // whether it is empty before it encodes anything.
  return inner()->local_update_subs.insert(NoKey{}, std::move(callback));
}

Subscription DorvDoc::subscribe_peer_id_change(PeerIdChangeCallback callback) {
  return inner()->peer_id_change_subs.insert(NoKey{}, std::move(callback));
}

Subscription DorvDoc::subscribe_first_commit_from_peer(FirstCommitFromPeerCallback callback) {
  // These callbacks are called by commit_internal before the transaction is committed, at a moment
  // when it does not hold the slot.
  return inner()->first_commit_from_peer_subs.insert(NoKey{}, std::move(callback));
}

Subscription DorvDoc::subscribe_pre_commit(PreCommitCallback callback) {
  return inner()->pre_commit_subs.insert(NoKey{}, std::move(callback));
}

}  // namespace dorv::internal
