// A document with its root text "markdown" behind an attached handler, in
// auto-commit mode, and readers of what the open transaction holds.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "dorv/common/container_id.h"
#include "dorv/internal/dorv/doc.h"
#include "dorv/internal/handler/text_handler.h"

namespace dorv::internal::test {

inline TextHandler attached_text(const DorvDoc& doc, std::string_view name = "markdown") {
  const auto id = common::ContainerID::new_root(name, common::ContainerType::text());
  return TextHandler(BasicHandler(id, doc, doc->arena.register_container(id)));
}

// The open transaction's ops on texts, in order: "+pos:text" for an insert
// at an entity position, "-pos,len" for a delete.
inline std::string txn_ops(const DorvDoc& doc) {
  std::string out;
  auto slot = doc->txn->lock();
  if (!slot->has_value()) {
    return "no transaction";
  }
  for (const Op& op : (*slot)->local_ops()) {
    const InnerListOp* list = op.content.as_list();
    if (!list) {
      continue;
    }
    if (const auto* ins = list->get<list_op::InsertText>()) {
      const auto bytes = ins->slice.bytes();
      out += "+" + std::to_string(ins->pos) + ":" +
             std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()) + " ";
    } else if (const auto* del = list->get<DeleteSpanWithId>()) {
      out += "-" + std::to_string(del->span.pos) + "," + std::to_string(del->span.signed_len) + " ";
    }
  }
  if (!out.empty()) {
    out.pop_back();
  }
  return out;
}

// Inserted plus deleted scalars of the open transaction.
inline std::size_t txn_atoms(const DorvDoc& doc) {
  std::size_t n = 0;
  auto slot = doc->txn->lock();
  if (slot->has_value()) {
    for (const Op& op : (*slot)->local_ops()) {
      n += op.atom_len();
    }
  }
  return n;
}

inline std::string text_of(const TextHandler& text) {
  auto s = text.to_string();
  EXPECT_TRUE(s) << s.error().message();
  return s ? *s : std::string();
}

}  // namespace dorv::internal::test
