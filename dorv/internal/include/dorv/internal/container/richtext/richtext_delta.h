// The delta of a rich text container: a delta rope over text chunks and
// style anchors, without attributes. A chunk counts its characters, an
// anchor 1; chunks that continue each other in one buffer join.
#pragma once

#include "dorv/delta/delta_rope.h"
#include "dorv/internal/container/richtext/text_chunk.h"

namespace dorv::internal {

using RichtextDelta = delta::DeltaRope<RichtextStateChunk>;
using RichtextDeltaItem = RichtextDelta::Item;

}  // namespace dorv::internal
