// Between an op's arena-free form and the arena: the conversion of a local
// edit into a stored op, whose values and text move into the document's arena,
// and the link of the containers an op creates to the container it edits.
#pragma once

#include <expected>

#include "dorv/common/container_id.h"
#include "dorv/common/ids.h"
#include "dorv/internal/arena/container_idx.h"
#include "dorv/internal/arena/shared_arena.h"
#include "dorv/internal/op/op.h"
#include "dorv/internal/op/raw_op.h"

namespace dorv::internal {

// The stored op of `content` at `counter` on `container`. Inserted values go
// to the value arena (the op keeps their index range), inserted text to the
// string arena (the op keeps its byte slice, its Unicode start there and its
// Unicode length); every other content is carried over unchanged. A text
// whose stated Unicode length is not its own, or a text position beyond 32
// bits, stops the program: local edits never make them.
Op inner_convert_op(SharedArena& arena, RawOpContent content, common::Counter counter,
                    ContainerIdx container);

// Registers `child`, a container `op` creates, and makes the op's container
// its parent: the child's depth becomes the parent's + 1 (unknown while the
// parent's is unknown).
void register_container_and_parent_link(SharedArena& arena, const common::ContainerID& child,
                                        const Op& op);

// The link step for every container the op creates, in the op's order.
void link_created_children(SharedArena& arena, const Op& op);
// The same for an op read from another device: a registration the arena's
// limits refuse ends the links there and is answered.
std::expected<void, ArenaLimit> try_link_created_children(SharedArena& arena, const Op& op);

}  // namespace dorv::internal
