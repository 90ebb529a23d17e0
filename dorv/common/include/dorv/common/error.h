// The engine's error values: `DorvError` (almost every fallible operation),
// `DorvTreeError` (tree moves, carried inside `DorvError`) and
// `DorvEncodeError` (exports). Each variant has a fixed English message
// (`message()`) and a debug form (`debug()`).
#pragma once

#include <cstddef>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "dorv/common/ids.h"
#include "dorv/common/internal_string.h"

namespace dorv::common {

class ContainerID;

namespace detail {
// True when T is one of the alternatives of the variant V. The error classes
// convert from their own variants only, so asking whether an error can be
// built from some other type (as std::expected does) has a plain answer.
template <typename T, typename V>
inline constexpr bool is_alternative_of = false;
template <typename T, typename... Ts>
inline constexpr bool is_alternative_of<T, std::variant<Ts...>> = (std::is_same_v<T, Ts> || ...);
}  // namespace detail

class DorvTreeError {
 public:
  struct CyclicMoveError {};
  struct InvalidParent {};
  struct TreeNodeParentNotFound {
    TreeID node;
  };
  struct TreeNodeNotExist {
    TreeID node;
  };
  struct IndexOutOfBound {
    std::size_t len;
    std::size_t index;
  };
  struct FractionalIndexNotEnabled {};
  struct TreeNodeDeletedOrNotExist {
    TreeID node;
  };

  using Variant =
      std::variant<CyclicMoveError, InvalidParent, TreeNodeParentNotFound, TreeNodeNotExist,
                   IndexOutOfBound, FractionalIndexNotEnabled, TreeNodeDeletedOrNotExist>;

  template <typename V>
  requires detail::is_alternative_of<V, Variant> DorvTreeError(V v)
      : v_(std::move(v)) {}  // NOLINT: each variant converts

  const Variant& variant() const { return v_; }
  template <typename V>
  const V* get() const {
    return std::get_if<V>(&v_);
  }
  std::string message() const;
  std::string debug() const;

 private:
  Variant v_;
};

class DorvError {
 public:
  struct UnmatchedContext {
    PeerID expected;
    PeerID found;
  };
  struct DecodeVersionVectorError {};
  struct DecodeError {
    std::string text;
  };
  struct DecodeDataCorruptionError {};
  struct DecodeChecksumMismatchError {};
  struct IncompatibleFutureEncodingError {
    std::size_t version;
  };
  struct JsError {
    std::string text;
  };
  struct LockError {};
  struct DuplicatedTransactionError {};
  struct NotFoundError {
    std::string text;
  };
  struct TransactionError {
    std::string text;
  };
  struct OutOfBound {
    std::size_t pos;
    std::size_t len;
    std::string info;
  };
  struct UsedOpID {
    ID id;
  };
  struct ConcurrentOpsWithSamePeerID {
    PeerID peer;
    Counter last_counter;
    Counter current;
  };
  struct TreeError {
    DorvTreeError error;
  };
  struct ArgErr {
    std::string text;
  };
  struct AutoCommitNotStarted {};
  struct StyleConfigMissing {
    InternalString key;
  };
  struct Unknown {
    std::string text;
  };
  struct FrontiersNotFound {
    ID id;
  };
  struct ImportWhenInTxn {};
  struct MisuseDetachedContainer {
    std::string_view method;
  };  // a name fixed in the program
  struct NotImplemented {
    std::string_view what;
  };  // a name fixed in the program
  struct ReattachAttachedContainer {};
  struct EditWhenDetached {};
  struct UndoInvalidIdSpan {
    ID id;
  };
  struct UndoWithDifferentPeerId {
    PeerID expected;
    PeerID actual;
  };
  struct UndoGroupAlreadyStarted {};
  struct InvalidJsonSchema {};
  struct UTF8InUnicodeCodePoint {
    std::size_t pos;
  };
  struct UTF16InUnicodeCodePoint {
    std::size_t pos;
  };
  struct EndIndexLessThanStartIndex {
    std::size_t start;
    std::size_t end;
  };
  struct InvalidRootContainerName {};
  struct ImportUpdatesThatDependsOnOutdatedVersion {};
  struct SwitchToVersionBeforeShallowRoot {};
  struct ContainerDeleted {
    std::shared_ptr<const ContainerID> container;
  };
  struct InvalidPeerID {};
  struct ContainersNotFound {
    std::shared_ptr<const std::vector<ContainerID>> containers;
  };
  struct ImportUnsupportedEncodingMode {};

  using Variant = std::variant<
      UnmatchedContext, DecodeVersionVectorError, DecodeError, DecodeDataCorruptionError,
      DecodeChecksumMismatchError, IncompatibleFutureEncodingError, JsError, LockError,
      DuplicatedTransactionError, NotFoundError, TransactionError, OutOfBound, UsedOpID,
      ConcurrentOpsWithSamePeerID, TreeError, ArgErr, AutoCommitNotStarted, StyleConfigMissing,
      Unknown, FrontiersNotFound, ImportWhenInTxn, MisuseDetachedContainer, NotImplemented,
      ReattachAttachedContainer, EditWhenDetached, UndoInvalidIdSpan, UndoWithDifferentPeerId,
      UndoGroupAlreadyStarted, InvalidJsonSchema, UTF8InUnicodeCodePoint, UTF16InUnicodeCodePoint,
      EndIndexLessThanStartIndex, InvalidRootContainerName,
      ImportUpdatesThatDependsOnOutdatedVersion, SwitchToVersionBeforeShallowRoot, ContainerDeleted,
      InvalidPeerID, ContainersNotFound, ImportUnsupportedEncodingMode>;

  template <typename V>
  requires detail::is_alternative_of<V, Variant> DorvError(V v)
      : v_(std::move(v)) {}  // NOLINT: each variant converts

  static DorvError container_deleted(ContainerID id);
  static DorvError containers_not_found(std::vector<ContainerID> ids);

  // The error of a columnar codec failure: a decoding, run-length or
  // overflow failure becomes DecodeError("Failed to decode Columnar: {message}"),
  // any other kind Unknown(message).
  enum class ColumnarFailure : std::uint8_t { decoding, other };
  static DorvError from_columnar(ColumnarFailure kind, std::string_view columnar_message);

  const Variant& variant() const { return v_; }
  std::size_t index() const { return v_.index(); }
  template <typename V>
  const V* get() const {
    return std::get_if<V>(&v_);
  }
  template <typename V>
  bool is() const {
    return std::holds_alternative<V>(v_);
  }

  std::string message() const;
  std::string debug() const;

 private:
  Variant v_;
};

class DorvEncodeError {
 public:
  struct FrontiersNotFound {
    std::string text;
  };
  struct ShallowSnapshotIncompatibleWithOldFormat {};
  struct UnknownContainer {};
  struct Internal {
    std::string text;
  };

  using Variant = std::variant<FrontiersNotFound, ShallowSnapshotIncompatibleWithOldFormat,
                               UnknownContainer, Internal>;

  template <typename V>
  requires detail::is_alternative_of<V, Variant> DorvEncodeError(V v)
      : v_(std::move(v)) {}  // NOLINT: each variant converts

  // NotFoundError(t) -> FrontiersNotFound(t); Unknown(t) -> Internal(t);
  // FrontiersNotFound(id) -> FrontiersNotFound("{counter}@{peer}"); every
  // other error -> Internal(its message).
  static DorvEncodeError from(const DorvError& error);
  // Internal with the message and the location of the caller.
  static DorvEncodeError internal(std::string_view message,
                                  std::source_location where = std::source_location::current());

  const Variant& variant() const { return v_; }
  template <typename V>
  const V* get() const {
    return std::get_if<V>(&v_);
  }
  std::string message() const;
  std::string debug() const;

 private:
  Variant v_;
};

// "{message} at {file}:{line}:{column}", followed by "\nBacktrace:\n" and a
// stack trace when backtrace capture is switched on.
std::string format_internal_error_message(
    std::string_view message, std::source_location where = std::source_location::current());
// Switches backtrace capture for internal error messages on or off for the
// whole process (off at start).
void set_backtrace_capture(bool on);

}  // namespace dorv::common
