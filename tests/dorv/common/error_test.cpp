// Every error message and debug form, and the conversions between errors.
#include "dorv/common/error.h"

#include "dorv/common/container_id.h"

#include <gtest/gtest.h>

namespace dorv::common {
namespace {

using E = DorvError;
using T = DorvTreeError;

// Pins the exact text of the errors and the rules that turn one error into another. Most tests
// pair an error, or its debug form, with the expected string in a table and compare them in a
// loop. The main table also has to match the error variant in length and order, so a new
// alternative needs its row at the same position. The two ids declared here, one root and one
// normal, are shared by the tables that print container ids.
const ContainerID kRoot = ContainerID::new_root("doc", ContainerType::map());
// Peer 17, counter 5; it prints the other way round, as 5@17.
const ContainerID kNormal = ContainerID::new_normal({17, 5}, ContainerType::text());

TEST(DorvError, EveryMessage) {
  struct Case {
    DorvError error;
    std::string message;
  };
  // Rows stand in the order of the variant's alternatives. FrontiersNotFound and UndoInvalidIdSpan
  // print the same sentence, so the text cannot tell them apart, but the index can. Ids are given
  // as {peer, counter}, so {7, 12} prints as 12@7. A tree error keeps its own message behind the
  // prefix "Movable Tree Error: ".
  const Case cases[] = {
      {E::UnmatchedContext{1, 2}, "Context's client_id(1) does not match Container's client_id(2)"},
      {E::DecodeVersionVectorError{},
       "Decode error: Version vector error. Please provide correct version."},
      {E::DecodeError{"bad"}, "Decode error: (bad)"},
      {E::DecodeDataCorruptionError{},
       "Decode error: The data is either corrupted or originates from an older version that is "
       "incompatible due to a breaking change."},
      {E::DecodeChecksumMismatchError{}, "Decode error: Checksum mismatch. The data is corrupted."},
      {E::IncompatibleFutureEncodingError{3},
       "Decode error: Encoding version \"3\" is incompatible. Dorv's encoding is backward "
       "compatible but not forward compatible. Please upgrade the version of Dorv to support this "
       "version of the exported data."},
      {E::JsError{"x"}, "Js error (x)"},
      {E::LockError{}, "Cannot get lock or the lock is poisoned"},
      {E::DuplicatedTransactionError{}, "Each AppState can only have one transaction at a time"},
      {E::NotFoundError{"k"}, "Cannot find (k)"},
      {E::TransactionError{"t"}, "Transaction error (t)"},
      {E::OutOfBound{5, 3, "x"}, "Index out of bound. The given pos is 5, but the length is 3. x"},
      {E::UsedOpID{{7, 12}},
       "Every op id should be unique. ID 12@7 has been used. You should use a new PeerID to edit "
       "the content. "},
      {E::ConcurrentOpsWithSamePeerID{1, 2, -3},
       "Concurrent ops with the same peer id is not allowed. PeerID: 1, LastCounter: 2, "
       "CurrentCounter: -3"},
      {E::TreeError{T::IndexOutOfBound{2, 4}},
       "Movable Tree Error: The index(4) should be <= the length of children (2)"},
      {E::ArgErr{"a"}, "Invalid argument (a)"},
      {E::AutoCommitNotStarted{},
       "Auto commit has not started. The doc is readonly when detached and detached editing is "
       "not enabled."},
      {E::StyleConfigMissing{InternalString("bold")},
       "Style configuration missing for \"(InternalString(\"bold\"))\". Please provide the style "
       "configuration using `configTextStyle` on your Dorv doc."},
      {E::Unknown{"u"}, "Unknown Error (u)"},
      {E::FrontiersNotFound{{1, 0}}, "The given ID (0@1) is not contained by the doc"},
      {E::ImportWhenInTxn{}, "Cannot import when the doc is in a transaction"},
      {E::MisuseDetachedContainer{"insert"},
       "The given method (insert) is not allowed when the container is detached. You should "
       "insert the container to the doc first."},
      {E::NotImplemented{"undo"}, "Not implemented: undo"},
      {E::ReattachAttachedContainer{}, "Reattach a container that is already attached"},
      {E::EditWhenDetached{}, "Edit is not allowed when the doc is in the detached mode."},
      {E::UndoInvalidIdSpan{{1, 0}}, "The given ID (0@1) is not contained by the doc"},
      {E::UndoWithDifferentPeerId{1, 2}, "PeerID cannot be changed. Expected: 1, Actual: 2"},
      {E::UndoGroupAlreadyStarted{},
       "There is already an active undo group, call `group_end` first"},
      {E::InvalidJsonSchema{}, "There is no active undo group, call `group_start` first"},
      {E::UTF8InUnicodeCodePoint{1},
       "Cannot insert or delete utf-8 in the middle of the codepoint in Unicode"},
      {E::UTF16InUnicodeCodePoint{1},
       "Cannot insert or delete utf-16 in the middle of the codepoint in Unicode"},
      {E::EndIndexLessThanStartIndex{2, 1}, "The end index cannot be less than the start index"},
      {E::InvalidRootContainerName{}, "Invalid root container name! Don't include '/' or '\\0'"},
      {E::ImportUpdatesThatDependsOnOutdatedVersion{},
       "Import Failed: The dependencies of the importing updates are not included in the shallow "
       "history of the doc."},
      {E::SwitchToVersionBeforeShallowRoot{},
       "You cannot switch a document to a version before the shallow history's start version."},
      {E::container_deleted(kNormal),
       "The container cid:5@17:Text is deleted. You cannot apply the op on a deleted container."},
      {E::InvalidPeerID{},
       "You cannot set the `PeerID` with `PeerID::MAX`, which is an internal specific value"},
      {E::containers_not_found({kRoot, kNormal}),
       "The containers [Root(\"doc\" Map), Normal(Text 5@17)] are not found in the doc"},
      {E::ImportUnsupportedEncodingMode{}, "Import failed: Deprecated encoding mode"},
  };
  // An alternative without a row, or a row too many, ends the test here, before the loop reports a
  // mismatch for each row after the gap.
  ASSERT_EQ(std::size(cases), std::variant_size_v<DorvError::Variant>);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].error.index(), i) << "cases follow declaration order";
    EXPECT_EQ(cases[i].error.message(), cases[i].message);
  }
}

TEST(DorvError, TreeMessages) {
  struct Case {
    DorvTreeError error;
    std::string message;
  };
  // Peer 1, counter 2. A tree id is printed with its field names, not as 2@1 in the manner of an
  // op id.
  const TreeID node{1, 2};
  // "TreeID TreeID" in two of the messages is expected: the first word belongs to the sentence,
  // the second to the printed id.
  const Case cases[] = {
      {T::CyclicMoveError{}, "`Cycle move` occurs when moving tree nodes."},
      {T::InvalidParent{}, "The provided parent id is invalid"},
      {T::TreeNodeParentNotFound{node},
       "The parent of tree node is not found TreeID { peer: 1, counter: 2 }"},
      {T::TreeNodeNotExist{node}, "TreeID TreeID { peer: 1, counter: 2 } doesn't exist"},
      {T::IndexOutOfBound{2, 4}, "The index(4) should be <= the length of children (2)"},
      {T::FractionalIndexNotEnabled{},
       "Fractional index is not enabled, you should enable it first by "
       "`DorvTree::set_enable_fractional_index`"},
      {T::TreeNodeDeletedOrNotExist{node},
       "TreeID TreeID { peer: 1, counter: 2 } is deleted or does not exist"},
  };
  // Ties the number of rows to the variant. Their order is not checked here, unlike in the table
  // of DorvError.
  ASSERT_EQ(std::size(cases), std::variant_size_v<DorvTreeError::Variant>);
  for (const auto& c : cases)
    EXPECT_EQ(c.error.message(), c.message);
}

// Nothing links this list to the variant, so a new alternative needs its line added by hand.
TEST(DorvError, EncodeMessages) {
  using X = DorvEncodeError;
  EXPECT_EQ(X(X::FrontiersNotFound{"f"}).message(), "The frontiers are not found in this doc: f");
  EXPECT_EQ(X(X::ShallowSnapshotIncompatibleWithOldFormat{}).message(),
            "Shallow snapshot incompatible with old snapshot format. Use new snapshot format or "
            "avoid shallow snapshots for storage.");
  EXPECT_EQ(X(X::UnknownContainer{}).message(),
            "Cannot export shallow snapshot with unknown container type. Please upgrade the Dorv "
            "version.");
  EXPECT_EQ(X(X::Internal{"boom"}).message(), "Export failed: boom");
}

TEST(DorvError, DebugForms) {
  // Holds finished strings instead of errors, so that DorvError and DorvEncodeError, two separate
  // types, can share one table.
  struct Case {
    std::string debug, want;
  };
  // The form follows the shape of the alternative: a bare name without data, parentheses around a
  // single unnamed value, and braces with field names otherwise, even for one field as in
  // UsedOpID. Strings are quoted and escaped, so a"b prints as "a\"b". Nested errors and ids use
  // their own debug or id form, as in TreeError.
  const Case cases[] = {
      {E(E::UnmatchedContext{1, 2}).debug(), "UnmatchedContext { expected: 1, found: 2 }"},
      {E(E::DecodeError{"a\"b"}).debug(), "DecodeError(\"a\\\"b\")"},
      {E(E::LockError{}).debug(), "LockError"},
      {E(E::IncompatibleFutureEncodingError{3}).debug(), "IncompatibleFutureEncodingError(3)"},
      {E(E::OutOfBound{5, 3, "x"}).debug(), "OutOfBound { pos: 5, len: 3, info: \"x\" }"},
      {E(E::UsedOpID{{7, 12}}).debug(), "UsedOpID { id: 12@7 }"},
      {E(E::TreeError{T::TreeNodeNotExist{{1, 2}}}).debug(),
       "TreeError(TreeNodeNotExist(TreeID { peer: 1, counter: 2 }))"},
      {E(E::TreeError{T::IndexOutOfBound{2, 4}}).debug(),
       "TreeError(IndexOutOfBound { len: 2, index: 4 })"},
      {E(E::StyleConfigMissing{InternalString("b")}).debug(),
       "StyleConfigMissing(InternalString(\"b\"))"},
      {E(E::FrontiersNotFound{{1, 0}}).debug(), "FrontiersNotFound(0@1)"},
      {E(E::MisuseDetachedContainer{"m"}).debug(), "MisuseDetachedContainer { method: \"m\" }"},
      {E::container_deleted(kRoot).debug(), "ContainerDeleted { container: Root(\"doc\" Map) }"},
      {E::containers_not_found({kNormal}).debug(),
       "ContainersNotFound { containers: [Normal(Text 5@17)] }"},
      {DorvEncodeError(DorvEncodeError::Internal{"x"}).debug(), "Internal(\"x\")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.debug, c.want);
}

TEST(DorvError, Conversions) {
  struct Case {
    DorvError from;
    std::string want;
  };
  // Three alternatives are mapped by kind. NotFoundError and FrontiersNotFound become the
  // frontiers error, with the text or the printed id as its detail. Unknown passes on its bare
  // text, without the "Unknown Error (" wrapper. LockError stands for the fallback: its whole
  // message goes behind "Export failed: ".
  const Case cases[] = {
      {E::NotFoundError{"v1"}, "The frontiers are not found in this doc: v1"},
      {E::Unknown{"u"}, "Export failed: u"},
      {E::FrontiersNotFound{{1, 0}}, "The frontiers are not found in this doc: 0@1"},
      {E::LockError{}, "Export failed: Cannot get lock or the lock is poisoned"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DorvEncodeError::from(c.from).message(), c.want);
  // The prefix "Export failed: " shows the kind only through its text; this checks the alternative
  // itself.
  EXPECT_TRUE(DorvEncodeError::from(E::Unknown{"u"}).get<DorvEncodeError::Internal>());

  // A decoding failure is wrapped twice: the columnar text goes into "Failed to decode Columnar:
  // ", and that into the decode error.
  const auto decode = E::from_columnar(E::ColumnarFailure::decoding, "short column");
  EXPECT_EQ(decode.message(), "Decode error: (Failed to decode Columnar: short column)");
  // A columnar failure of the other kind becomes Unknown, so callers that look for decode errors
  // do not see it as one.
  const auto other = E::from_columnar(E::ColumnarFailure::other, "Invalid strategy");
  EXPECT_TRUE(other.is<E::Unknown>());
  // rfind with position 0 can match at the start alone, so this is a prefix test. The rest of the
  // message is left open.
  EXPECT_EQ(other.message().rfind("Unknown Error (", 0), 0u);
}

TEST(DorvError, InternalMessageNamesTheCaller) {
  // Taken once and passed in explicitly, so the expected file, line and column come from the same
  // object as the message. Moving this code around does not break the comparison.
  const auto here = std::source_location::current();
  const auto e = DorvEncodeError::internal("boom", here);
  // An exact match, which holds only while backtrace capture is off; a trace would add text after
  // the column.
  EXPECT_EQ(e.message(), "Export failed: boom at " + std::string(here.file_name()) + ":" +
                             std::to_string(here.line()) + ":" + std::to_string(here.column()));
  // The switch outlives the call, so it is turned off again right after the one message that needs
  // it and before the check. A failing check then cannot leave it on for later tests that compare
  // whole messages.
  set_backtrace_capture(true);
  // Calls the formatter directly, without building an error, since the text is all that matters
  // here.
  const auto traced = format_internal_error_message("m", here);
  set_backtrace_capture(false);
  // Looks for the heading alone, because the frames below it depend on the build and the platform.
  EXPECT_NE(traced.find("\nBacktrace:\n"), std::string::npos);
}

}  // namespace
}  // namespace dorv::common
