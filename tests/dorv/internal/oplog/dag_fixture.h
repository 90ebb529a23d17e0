// A causal graph over a change store, and changes made of one text insert
// each, added to both as the history adds them. Every change gets a later
// timestamp than the one before, so the store never folds two into one.
#pragma once

#include <memory>

#include "change_store_fixture.h"
#include "dorv/internal/oplog/app_dag.h"

namespace dorv::internal::testing {

struct DagFixture : StoreFixture {
  std::unique_ptr<AppDag> dag = std::make_unique<AppDag>(store);
  std::int64_t clock = 0;

  // `len` atoms of `peer` from `counter`, the first at `lamport`.
  Change change(common::PeerID peer, common::Counter counter, common::Lamport lamport,
                std::uint32_t len, Frontiers deps) {
    Change c;
    c.id = {peer, counter};
    c.lamport = lamport;
    c.timestamp = ++clock;
    c.deps = std::move(deps);
    c.ops.push(
        Op(counter, text, InnerListOp(list_op::InsertText{buffer.slice(0, len), 0, len, 0})));
    return c;
  }

  // The change joins the graph, then the store.
  void add(const Change& c) {
    dag->handle_new_change(c, false);
    store.insert_change_inner(c, false, false, nullptr);
  }
  Change add(common::PeerID peer, common::Counter counter, common::Lamport lamport,
             std::uint32_t len, Frontiers deps) {
    Change c = change(peer, counter, lamport, len, std::move(deps));
    add(c);
    return c;
  }

  // A fresh graph over the same store, holding its history as an image
  // import leaves it: the version known, no node parsed.
  void reload() {
    const VersionVector vv = dag->vv();
    const Frontiers frontiers = dag->frontiers();
    dag = std::make_unique<AppDag>(store);
    dag->set_version_from_image(vv, frontiers);
  }
};

}  // namespace dorv::internal::testing
