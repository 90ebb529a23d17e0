// Messages and debug forms of the engine's errors, and their conversions.
#include "dorv/common/error.h"

#include <execinfo.h>

#include <atomic>
#include <cstdlib>

#include "dorv/common/container_id.h"
#include "dorv/common/utf8.h"

namespace dorv::common {

// Builds the engine's errors, converts between their families and renders each one twice:
// message() as a sentence for people, debug() as the case name with its fields. Each rendering is
// a std::visit over the variant with one lambda per case, so a new case does not compile until
// both visitors take it. Container identifiers are held through shared pointers to constant data,
// so copying such an error shares them. Conversions lead from columnar failures to DorvError and
// from there to DorvEncodeError, whose internal errors can carry a source position and, behind a
// process-wide switch, a backtrace.
DorvError DorvError::container_deleted(ContainerID id) {
  return ContainerDeleted{std::make_shared<const ContainerID>(std::move(id))};
}

// Takes the list by value and moves it behind one shared pointer, so a caller can hand over its
// vector without a copy, and message() and debug() can dereference the pointer without a test.
DorvError DorvError::containers_not_found(std::vector<ContainerID> ids) {
  return ContainersNotFound{std::make_shared<const std::vector<ContainerID>>(std::move(ids))};
}

namespace {

// Joins several lambdas into one callable: it inherits from each, and the using declaration brings
// their call operators into one overload set. Without it the call would be ambiguous between the
// bases. std::visit then picks the lambda by the type held.
template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduction guide: the lambda types have no names, so Overloaded{...} has to deduce them from its
// initializers.
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

// Two exact widths only. Size fields are converted at the call, as in std::uint64_t{e.index}: the
// braces refuse a conversion that could lose digits, and the explicit type settles which overload
// is meant.
std::string num(std::uint64_t v) {
  return std::to_string(v);
}
std::string num(std::int32_t v) {
  return std::to_string(v);
}

std::string debug_list(const std::vector<ContainerID>& ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i)
      out += ", ";
    out += to_debug_string(ids[i]);
  }
  return out + "]";
}

// Shared by all threads. It is atomic because it may be switched while another thread formats an
// error; relaxed order is enough, as no other data depends on it.
std::atomic<bool> g_capture_backtrace{false};

}  // namespace

// All handlers of one visit must return the same type. Those that return a bare literal therefore
// spell out -> std::string; the concatenations already yield one.
std::string DorvTreeError::message() const {
  return std::visit(
      Overloaded{
          [](const CyclicMoveError&) -> std::string {
            return "`Cycle move` occurs when moving tree nodes.";
          },
          [](const InvalidParent&) -> std::string { return "The provided parent id is invalid"; },
          [](const TreeNodeParentNotFound& e) {
            return "The parent of tree node is not found " + to_debug_string(e.node);
          },
          [](const TreeNodeNotExist& e) {
            return "TreeID " + to_debug_string(e.node) + " doesn't exist";
          },
          [](const IndexOutOfBound& e) {
            // With index 7 and 3 children this reads: The index(7) should be <= the length of
            // children (3). debug() prints the same two fields in the other order, length first.
            return "The index(" + num(std::uint64_t{e.index}) +
                   ") should be <= the length of children (" + num(std::uint64_t{e.len}) + ")";
          },
          [](const FractionalIndexNotEnabled&) -> std::string {
            return "Fractional index is not enabled, you should enable it first by "
                   "`DorvTree::set_enable_fractional_index`";
          },
          [](const TreeNodeDeletedOrNotExist& e) {
            return "TreeID " + to_debug_string(e.node) + " is deleted or does not exist";
          },
      },
      v_);
}

std::string DorvTreeError::debug() const {
  return std::visit(Overloaded{
                        [](const CyclicMoveError&) -> std::string { return "CyclicMoveError"; },
                        [](const InvalidParent&) -> std::string { return "InvalidParent"; },
                        [](const TreeNodeParentNotFound& e) {
                          return "TreeNodeParentNotFound(" + to_debug_string(e.node) + ")";
                        },
                        [](const TreeNodeNotExist& e) {
                          return "TreeNodeNotExist(" + to_debug_string(e.node) + ")";
                        },
                        [](const IndexOutOfBound& e) {
                          return "IndexOutOfBound { len: " + num(std::uint64_t{e.len}) +
                                 ", index: " + num(std::uint64_t{e.index}) + " }";
                        },
                        [](const FractionalIndexNotEnabled&) -> std::string {
                          return "FractionalIndexNotEnabled";
                        },
                        [](const TreeNodeDeletedOrNotExist& e) {
                          return "TreeNodeDeletedOrNotExist(" + to_debug_string(e.node) + ")";
                        },
                    },
                    v_);
}

// Only a decoding failure becomes a DecodeError and gets the prefix; every other kind becomes
// Unknown with the bare text. For the text x, message() later gives Decode error: (Failed to
// decode Columnar: x) or Unknown Error (x).
DorvError DorvError::from_columnar(ColumnarFailure kind, std::string_view columnar_message) {
  if (kind == ColumnarFailure::decoding) {
    return DecodeError{"Failed to decode Columnar: " + std::string(columnar_message)};
  }
  return Unknown{std::string(columnar_message)};
}

// One lambda for each case of the variant, selected at run time by the case held. The free text of
// errors such as DecodeError goes in as it is, without the quoting that debug() applies.
std::string DorvError::message() const {
  using S = std::string;
  return std::visit(
      Overloaded{
          [](const UnmatchedContext& e) {
            return "Context's client_id(" + num(e.expected) +
                   ") does not match Container's client_id(" + num(e.found) + ")";
          },
          [](const DecodeVersionVectorError&) -> S {
            return "Decode error: Version vector error. Please provide correct version.";
          },
          [](const DecodeError& e) { return "Decode error: (" + e.text + ")"; },
          [](const DecodeDataCorruptionError&) -> S {
            return "Decode error: The data is either corrupted or originates from an older "
                   "version that is incompatible due to a breaking change.";
          },
          [](const DecodeChecksumMismatchError&) -> S {
            return "Decode error: Checksum mismatch. The data is corrupted.";
          },
          [](const IncompatibleFutureEncodingError& e) {
            return "Decode error: Encoding version \"" + num(std::uint64_t{e.version}) +
                   "\" is incompatible. Dorv's encoding is backward compatible but not forward "
                   "compatible. Please upgrade the version of Dorv to support this version of the "
                   "exported data.";
          },
          [](const JsError& e) { return "Js error (" + e.text + ")"; },
          [](const LockError&) -> S { return "Cannot get lock or the lock is poisoned"; },
          [](const DuplicatedTransactionError&) -> S {
            return "Each AppState can only have one transaction at a time";
          },
          [](const NotFoundError& e) { return "Cannot find (" + e.text + ")"; },
          [](const TransactionError& e) { return "Transaction error (" + e.text + ")"; },
          [](const OutOfBound& e) {
            // The info text is appended after the full stop, so an empty one leaves the message
            // ending in a space. Position 9 in a length of 4 reads: The given pos is 9, but the
            // length is 4.
            return "Index out of bound. The given pos is " + num(std::uint64_t{e.pos}) +
                   ", but the length is " + num(std::uint64_t{e.len}) + ". " + e.info;
          },
          [](const UsedOpID& e) {
            return "Every op id should be unique. ID " + to_string(e.id) +
                   " has been used. You should use a new PeerID to edit the content. ";
          },
          [](const ConcurrentOpsWithSamePeerID& e) {
            return "Concurrent ops with the same peer id is not allowed. PeerID: " + num(e.peer) +
                   ", LastCounter: " + num(e.last_counter) + ", CurrentCounter: " + num(e.current);
          },
          [](const TreeError& e) { return "Movable Tree Error: " + e.error.message(); },
          [](const ArgErr& e) { return "Invalid argument (" + e.text + ")"; },
          [](const AutoCommitNotStarted&) -> S {
            return "Auto commit has not started. The doc is readonly when detached and detached "
                   "editing is not enabled.";
          },
          [](const StyleConfigMissing& e) {
            // The key appears in its debug form, not as bare text.
            return "Style configuration missing for \"(" + to_debug_string(e.key) +
                   ")\". Please provide the style configuration using `configTextStyle` on your "
                   "Dorv doc.";
          },
          [](const Unknown& e) { return "Unknown Error (" + e.text + ")"; },
          [](const FrontiersNotFound& e) {
            // UndoInvalidIdSpan below produces the same sentence, so callers that need to tell the
            // two apart must look at the case or at debug().
            return "The given ID (" + to_string(e.id) + ") is not contained by the doc";
          },
          [](const ImportWhenInTxn&) -> S {
            return "Cannot import when the doc is in a transaction";
          },
          [](const MisuseDetachedContainer& e) {
            return "The given method (" + S(e.method) +
                   ") is not allowed when the container is detached. You should insert the "
                   "container to the doc first.";
          },
          [](const NotImplemented& e) { return "Not implemented: " + S(e.what); },
          [](const ReattachAttachedContainer&) -> S {
            return "Reattach a container that is already attached";
          },
          [](const EditWhenDetached&) -> S {
            return "Edit is not allowed when the doc is in the detached mode.";
          },
          [](const UndoInvalidIdSpan& e) {
            return "The given ID (" + to_string(e.id) + ") is not contained by the doc";
          },
          [](const UndoWithDifferentPeerId& e) {
            return "PeerID cannot be changed. Expected: " + num(e.expected) +
                   ", Actual: " + num(e.actual);
          },
          [](const UndoGroupAlreadyStarted&) -> S {
            return "There is already an active undo group, call `group_end` first";
          },
          [](const InvalidJsonSchema&) -> S {
            return "There is no active undo group, call `group_start` first";
          },
          [](const UTF8InUnicodeCodePoint&) -> S {
            // The offending position is left out of this sentence; debug() prints it as pos.
            return "Cannot insert or delete utf-8 in the middle of the codepoint in Unicode";
          },
          [](const UTF16InUnicodeCodePoint&) -> S {
            return "Cannot insert or delete utf-16 in the middle of the codepoint in Unicode";
          },
          [](const EndIndexLessThanStartIndex&) -> S {
            return "The end index cannot be less than the start index";
          },
          [](const InvalidRootContainerName&) -> S {
            return "Invalid root container name! Don't include '/' or '\\0'";
          },
          [](const ImportUpdatesThatDependsOnOutdatedVersion&) -> S {
            return "Import Failed: The dependencies of the importing updates are not included in "
                   "the shallow history of the doc.";
          },
          [](const SwitchToVersionBeforeShallowRoot&) -> S {
            return "You cannot switch a document to a version before the shallow history's start "
                   "version.";
          },
          [](const ContainerDeleted& e) {
            // Dereferences the shared pointer without a test, so a ContainerDeleted has to be
            // built with a container, as container_deleted does.
            return "The container " + to_string(*e.container) +
                   " is deleted. You cannot apply the op on a deleted container.";
          },
          [](const InvalidPeerID&) -> S {
            return "You cannot set the `PeerID` with `PeerID::MAX`, which is an internal specific "
                   "value";
          },
          [](const ContainersNotFound& e) {
            return "The containers " + debug_list(*e.containers) + " are not found in the doc";
          },
          [](const ImportUnsupportedEncodingMode&) -> S {
            return "Import failed: Deprecated encoding mode";
          },
      },
      v_);
}

// Prints the case name and its fields. Free text passes through debug_quoted, so quotes, line
// breaks and control characters inside it are escaped and cannot be confused with the structure
// around them: a DecodeError holding a"b prints as DecodeError("a\"b").
std::string DorvError::debug() const {
  using S = std::string;
  return std::visit(
      Overloaded{
          [](const UnmatchedContext& e) {
            return "UnmatchedContext { expected: " + num(e.expected) + ", found: " + num(e.found) +
                   " }";
          },
          [](const DecodeVersionVectorError&) -> S { return "DecodeVersionVectorError"; },
          [](const DecodeError& e) { return "DecodeError(" + debug_quoted(e.text) + ")"; },
          [](const DecodeDataCorruptionError&) -> S { return "DecodeDataCorruptionError"; },
          [](const DecodeChecksumMismatchError&) -> S { return "DecodeChecksumMismatchError"; },
          [](const IncompatibleFutureEncodingError& e) {
            return "IncompatibleFutureEncodingError(" + num(std::uint64_t{e.version}) + ")";
          },
          [](const JsError& e) { return "JsError(" + debug_quoted(e.text) + ")"; },
          [](const LockError&) -> S { return "LockError"; },
          [](const DuplicatedTransactionError&) -> S { return "DuplicatedTransactionError"; },
          [](const NotFoundError& e) { return "NotFoundError(" + debug_quoted(e.text) + ")"; },
          [](const TransactionError& e) {
            return "TransactionError(" + debug_quoted(e.text) + ")";
          },
          [](const OutOfBound& e) {
            return "OutOfBound { pos: " + num(std::uint64_t{e.pos}) +
                   ", len: " + num(std::uint64_t{e.len}) + ", info: " + debug_quoted(e.info) + " }";
          },
          [](const UsedOpID& e) { return "UsedOpID { id: " + to_debug_string(e.id) + " }"; },
          [](const ConcurrentOpsWithSamePeerID& e) {
            return "ConcurrentOpsWithSamePeerID { peer: " + num(e.peer) +
                   ", last_counter: " + num(e.last_counter) + ", current: " + num(e.current) + " }";
          },
          [](const TreeError& e) { return "TreeError(" + e.error.debug() + ")"; },
          [](const ArgErr& e) { return "ArgErr(" + debug_quoted(e.text) + ")"; },
          [](const AutoCommitNotStarted&) -> S { return "AutoCommitNotStarted"; },
          [](const StyleConfigMissing& e) {
            return "StyleConfigMissing(" + to_debug_string(e.key) + ")";
          },
          [](const Unknown& e) { return "Unknown(" + debug_quoted(e.text) + ")"; },
          [](const FrontiersNotFound& e) {
            return "FrontiersNotFound(" + to_debug_string(e.id) + ")";
          },
          [](const ImportWhenInTxn&) -> S { return "ImportWhenInTxn"; },
          [](const MisuseDetachedContainer& e) {
            return "MisuseDetachedContainer { method: " + debug_quoted(e.method) + " }";
          },
          [](const NotImplemented& e) { return "NotImplemented(" + debug_quoted(e.what) + ")"; },
          [](const ReattachAttachedContainer&) -> S { return "ReattachAttachedContainer"; },
          [](const EditWhenDetached&) -> S { return "EditWhenDetached"; },
          [](const UndoInvalidIdSpan& e) {
            return "UndoInvalidIdSpan(" + to_debug_string(e.id) + ")";
          },
          [](const UndoWithDifferentPeerId& e) {
            return "UndoWithDifferentPeerId { expected: " + num(e.expected) +
                   ", actual: " + num(e.actual) + " }";
          },
          [](const UndoGroupAlreadyStarted&) -> S { return "UndoGroupAlreadyStarted"; },
          [](const InvalidJsonSchema&) -> S { return "InvalidJsonSchema"; },
          [](const UTF8InUnicodeCodePoint& e) {
            return "UTF8InUnicodeCodePoint { pos: " + num(std::uint64_t{e.pos}) + " }";
          },
          [](const UTF16InUnicodeCodePoint& e) {
            return "UTF16InUnicodeCodePoint { pos: " + num(std::uint64_t{e.pos}) + " }";
          },
          [](const EndIndexLessThanStartIndex& e) {
            return "EndIndexLessThanStartIndex { start: " + num(std::uint64_t{e.start}) +
                   ", end: " + num(std::uint64_t{e.end}) + " }";
          },
          [](const InvalidRootContainerName&) -> S { return "InvalidRootContainerName"; },
          [](const ImportUpdatesThatDependsOnOutdatedVersion&) -> S {
            return "ImportUpdatesThatDependsOnOutdatedVersion";
          },
          [](const SwitchToVersionBeforeShallowRoot&) -> S {
            return "SwitchToVersionBeforeShallowRoot";
          },
          [](const ContainerDeleted& e) {
            // Uses the debug form of the identifier, which shows counter 3 of peer 5 as 3@5, where
            // message() uses the cid: form.
            return "ContainerDeleted { container: " + to_debug_string(*e.container) + " }";
          },
          [](const InvalidPeerID&) -> S { return "InvalidPeerID"; },
          [](const ContainersNotFound& e) {
            return "ContainersNotFound { containers: " + debug_list(*e.containers) + " }";
          },
          [](const ImportUnsupportedEncodingMode&) -> S { return "ImportUnsupportedEncodingMode"; },
      },
      v_);
}

// Narrows a DorvError to the few cases an export can report. At most one of the tests can match,
// as an error holds a single case, and whatever none of them takes falls through to the last line,
// so no error is dropped.
DorvEncodeError DorvEncodeError::from(const DorvError& error) {
  // NotFoundError is taken as missing frontiers, with its text copied unchanged: the text v
  // becomes The frontiers are not found in this doc: v.
  if (const auto* e = error.get<DorvError::NotFoundError>())
    return FrontiersNotFound{e->text};
  // Takes the bare text, not message(), so the result reads Export failed: x and not Export
  // failed: Unknown Error (x).
  if (const auto* e = error.get<DorvError::Unknown>())
    return Internal{e->text};
  if (const auto* e = error.get<DorvError::FrontiersNotFound>()) {
    return FrontiersNotFound{to_string(e->id)};
  }
  // The case is lost here but its full sentence is kept: a DecodeError with the text x ends as
  // Export failed: Decode error: (x).
  return Internal{error.message()};
}

// The position is fixed into the text at once, together with a backtrace if capture is on, so a
// copy made later still tells the place the caller gave. Only the finished string is stored.
DorvEncodeError DorvEncodeError::internal(std::string_view message, std::source_location where) {
  return Internal{format_internal_error_message(message, where)};
}

// The text of FrontiersNotFound and Internal comes last, so whatever from() or internal() put in,
// a backtrace of many lines included, ends the message.
std::string DorvEncodeError::message() const {
  using S = std::string;
  return std::visit(
      Overloaded{
          [](const FrontiersNotFound& e) {
            return "The frontiers are not found in this doc: " + e.text;
          },
          [](const ShallowSnapshotIncompatibleWithOldFormat&) -> S {
            return "Shallow snapshot incompatible with old snapshot format. Use new snapshot "
                   "format or avoid shallow snapshots for storage.";
          },
          [](const UnknownContainer&) -> S {
            return "Cannot export shallow snapshot with unknown container type. Please upgrade the "
                   "Dorv version.";
          },
          [](const Internal& e) { return "Export failed: " + e.text; },
      },
      v_);
}

// Quoting matters for Internal: its text can hold the line breaks of a backtrace, and debug_quoted
// turns these into escapes so that the result stays on one line.
std::string DorvEncodeError::debug() const {
  using S = std::string;
  return std::visit(Overloaded{
                        [](const FrontiersNotFound& e) {
                          return "FrontiersNotFound(" + debug_quoted(e.text) + ")";
                        },
                        [](const ShallowSnapshotIncompatibleWithOldFormat&) -> S {
                          return "ShallowSnapshotIncompatibleWithOldFormat";
                        },
                        [](const UnknownContainer&) -> S { return "UnknownContainer"; },
                        [](const Internal& e) { return "Internal(" + debug_quoted(e.text) + ")"; },
                    },
                    v_);
}

// Writes the message, then the position as file:line:column, for example boom at a.cpp:12:5, and
// adds the call stack when capture is on.
std::string format_internal_error_message(std::string_view message, std::source_location where) {
  std::string out(message);
  out += " at ";
  out += where.file_name();
  out += ":" + std::to_string(where.line()) + ":" + std::to_string(where.column());
  if (g_capture_backtrace.load(std::memory_order_relaxed)) {
    void* frames[64];
    // Deeper stacks are cut to the 64 innermost frames; n is the number actually stored.
    const int n = backtrace(frames, 64);
    // backtrace_symbols allocates the array and returns null when it cannot; the message then goes
    // out without the backtrace part.
    if (char** symbols = backtrace_symbols(frames, n)) {
      out += "\nBacktrace:\n";
      for (int i = 0; i < n; ++i) {
        out += symbols[i];
        if (i + 1 < n)
          out += '\n';
      }
      // One call releases everything: the strings live in the same allocation as the array and
      // must not be freed one by one.
      std::free(symbols);
    }
  }
  return out;
}

// Applies to the whole process, not just the calling thread, and to messages formatted from then
// on. Capture is off until this is called with true.
void set_backtrace_capture(bool on) {
  g_capture_backtrace.store(on, std::memory_order_relaxed);
}

}  // namespace dorv::common
