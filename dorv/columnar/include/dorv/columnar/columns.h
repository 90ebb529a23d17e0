// Column kinds, row declarations and the record container.
//
// A row type lists its columns once:
//
//   struct EncodedDeleteStartId {
//     std::uint64_t peer_index; std::int32_t counter; std::int64_t len;
//     using Columns = std::tuple<Column<&EncodedDeleteStartId::peer_index, ColumnKind::delta_rle>,
//                                Column<&EncodedDeleteStartId::counter, ColumnKind::delta_rle>,
//                                Column<&EncodedDeleteStartId::len, ColumnKind::delta_rle>>;
//   };
//
// and gets its row writer, row reader and lazy row iterator from that list
// (the engine's row types are in rows.h). A column can also be written and
// read on its own: GenericColumn, RleColumn, DeltaRleColumn, BoolRleColumn.
//
// Record container (to_vec): the field count as LEB128 (always 1: a record
// is one vector of rows), then the rows column-wise: the column count as
// LEB128, then each column as one byte string (LEB128 length and content).
// Column contents: Generic is the plain sequence (LEB128 count, then each
// value: a LEB128 integer, or a byte string); Rle an AnyRle stream; DeltaRle
// a DeltaRle stream of the values widened to 128 bits; BoolRle a BoolRle
// stream. A reader takes as many rows as the shortest column has values and
// ignores columns beyond those of the row type, and anything after the
// record. It counts and checks every column run by run before producing any
// value, so it never holds more than the rows that form.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "dorv/base/diagnostics.h"
#include "dorv/bytes/bytes.h"
#include "dorv/columnar/error.h"
#include "dorv/columnar/rle.h"
#include "dorv/columnar/serializer.h"

namespace dorv::columnar {

enum class ColumnKind { generic, rle, delta_rle, bool_rle };

namespace detail {
template <class M>
struct MemberPointerTraits;
template <class C, class T>
struct MemberPointerTraits<T C::*> {
  using Value = T;
};
}  // namespace detail

template <auto Member, ColumnKind Kind>
struct Column {
  using Value = typename detail::MemberPointerTraits<decltype(Member)>::Value;
  static constexpr auto member = Member;
  static constexpr ColumnKind kind = Kind;
};

namespace detail {

template <class T>
i128 widen(T v) {
  return static_cast<i128>(v);
}

template <class T>
void put_generic(ColumnarEncoder& out, const T& v) {
  if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
    out.put_byte_string(v);
  } else {
    static_assert(std::is_same_v<T, std::uint64_t>, "generic columns hold sizes or byte strings");
    out.put_varint(v);
  }
}

template <class T>
SerResult<T> take_generic(ColumnarDecoder& in) {
  if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
    auto bytes = in.borrow_cow_bytes();
    if (!bytes) {
      return std::unexpected(bytes.error());
    }
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
  } else {
    return in.take_u64();
  }
}

// The content of one column's byte string.
template <ColumnKind Kind, class T>
std::vector<std::uint8_t> encode_column(const std::vector<T>& values) {
  if constexpr (Kind == ColumnKind::generic) {
    ColumnarEncoder out;
    out.put_varint(values.size());
    for (const T& v : values) {
      put_generic(out, v);
    }
    return std::move(out).into_bytes();
  } else if constexpr (Kind == ColumnKind::rle) {
    AnyRleEncoder<T> enc;
    for (const T& v : values) {
      enc.append_value(v);
    }
    return std::move(enc).finish();
  } else if constexpr (Kind == ColumnKind::delta_rle) {
    DeltaRleEncoder enc;
    for (const T& v : values) {
      enc.append(widen(v));
    }
    return std::move(enc).finish();
  } else {
    static_assert(std::is_same_v<T, bool>);
    BoolRleEncoder enc;
    for (bool v : values) {
      enc.append(v);
    }
    return std::move(enc).finish();
  }
}

// Reader of a plain sequence: the count, then one value per step. Every value
// takes at least one byte, so a count above the bytes left is refused at once.
template <class T>
class GenericIter {
 public:
  explicit GenericIter(bytes::ByteView bytes) : in_(bytes) {}
  Result<std::optional<T>> try_next() {
    if (auto started = start(); !started) {
      return std::unexpected(std::move(started.error()));
    }
    if (left_ == 0) {
      return std::optional<T>{};
    }
    --left_;
    auto v = take_generic<T>(in_);
    if (!v) {
      return std::unexpected(ColumnarError::serialize(v.error()));
    }
    return std::optional<T>{std::move(*v)};
  }

  // The number of values left, each read (and a byte string borrowed) but
  // not kept.
  Result<std::uint64_t> count_rest() {
    if (auto started = start(); !started) {
      return std::unexpected(std::move(started.error()));
    }
    std::uint64_t n = left_;
    for (; left_ > 0; --left_) {
      SerializeErrorKind failure{};
      bool ok;
      if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
        auto v = in_.borrow_cow_bytes();
        ok = v.has_value();
        failure = ok ? failure : v.error();
      } else {
        auto v = in_.take_u64();
        ok = v.has_value();
        failure = ok ? failure : v.error();
      }
      if (!ok) {
        return std::unexpected(ColumnarError::serialize(failure));
      }
    }
    return n;
  }

 private:
  Result<void> start() {
    if (started_) {
      return {};
    }
    started_ = true;
    auto count = in_.take_u64();
    if (!count) {
      return std::unexpected(ColumnarError::serialize(count.error()));
    }
    if (*count > in_.finalize().size()) {
      return std::unexpected(ColumnarError::serialize(SerializeErrorKind::end_of_input));
    }
    left_ = *count;
    return {};
  }

  ColumnarDecoder in_;
  bool started_ = false;
  std::uint64_t left_ = 0;
};

class BoolIterAdapter {
 public:
  explicit BoolIterAdapter(bytes::ByteView bytes) : iter_(bytes) {}
  Result<std::optional<bool>> try_next() { return iter_.next(); }

 private:
  BoolRleIter iter_;
};

template <ColumnKind Kind, class T>
struct LazyReaderFor;
template <class T>
struct LazyReaderFor<ColumnKind::generic, T> {
  using Type = GenericIter<T>;
};
template <class T>
struct LazyReaderFor<ColumnKind::rle, T> {
  using Type = AnyRleIter<T>;
};
template <class T>
struct LazyReaderFor<ColumnKind::delta_rle, T> {
  using Type = DeltaRleIter<T>;
};
template <class T>
struct LazyReaderFor<ColumnKind::bool_rle, T> {
  using Type = BoolIterAdapter;
};

template <class Col>
using LazyReader = typename LazyReaderFor<Col::kind, typename Col::Value>::Type;

template <class Row>
inline constexpr std::size_t kColumnCount = std::tuple_size_v<typename Row::Columns>;

// A column's own failure is folded into the serializer's custom-decode kind;
// its detail goes to the diagnostics sink.
inline void report_column_error(const ColumnarError& e) {
  base::diagnose("Column Deserialize Error: " + e.debug());
}

// How a whole column is read for the rows: the reader of its strategy, which
// can also count the values left without producing them.
template <ColumnKind Kind, class T>
struct EagerReaderFor;
template <class T>
struct EagerReaderFor<ColumnKind::generic, T> {
  using Type = GenericIter<T>;
};
template <class T>
struct EagerReaderFor<ColumnKind::rle, T> {
  using Type = AnyRleCore<T>;
};
template <class T>
struct EagerReaderFor<ColumnKind::delta_rle, T> {
  using Type = DeltaRleCore<T>;
};
template <class T>
struct EagerReaderFor<ColumnKind::bool_rle, T> {
  using Type = BoolRleCore;
};

template <class Col>
using EagerReader = typename EagerReaderFor<Col::kind, typename Col::Value>::Type;

}  // namespace detail

// One column as a value of its own: written as one byte string (LEB128
// length, then the strategy's content) and read back whole. Record rows
// write each field this way; hand-written encoders use it column by column.
template <ColumnKind Kind, class T>
struct ColumnOf {
  std::vector<T> values;

  // The strategy's content alone.
  std::vector<std::uint8_t> encode() const { return detail::encode_column<Kind>(values); }

  void serialize(ColumnarEncoder& out) const { out.put_byte_string(encode()); }

  // Reads one byte string and decodes all of it; bytes left inside it after
  // the content are ignored. A strategy failure is reported to the diagnostics
  // sink and becomes the custom-decode kind.
  static SerResult<ColumnOf> deserialize(ColumnarDecoder& in) {
    auto bytes = in.borrow_cow_bytes();
    if (!bytes) {
      return std::unexpected(bytes.error());
    }
    auto count = typename detail::EagerReaderFor<Kind, T>::Type(*bytes).count_rest();
    if (!count) {
      detail::report_column_error(count.error());
      return std::unexpected(SerializeErrorKind::decode_custom);
    }
    auto values = read_first(*bytes, static_cast<std::size_t>(*count));
    if (!values) {
      return std::unexpected(values.error());
    }
    return ColumnOf{std::move(*values)};
  }

  // The first n values of a column's content, which count_rest has checked.
  static SerResult<std::vector<T>> read_first(bytes::ByteView content, std::size_t n) {
    typename detail::EagerReaderFor<Kind, T>::Type reader(content);
    std::vector<T> out;
    out.reserve(n);
    while (out.size() < n) {
      auto v = reader.try_next();
      if (!v || !*v) {
        if (!v) {
          detail::report_column_error(v.error());
        }
        return std::unexpected(SerializeErrorKind::decode_custom);
      }
      out.push_back(std::move(**v));
    }
    return out;
  }
};

template <class T>
using GenericColumn = ColumnOf<ColumnKind::generic, T>;
template <class T>
using RleColumn = ColumnOf<ColumnKind::rle, T>;
template <class T>
using DeltaRleColumn = ColumnOf<ColumnKind::delta_rle, T>;
using BoolRleColumn = ColumnOf<ColumnKind::bool_rle, bool>;

namespace detail {

template <class Row, std::size_t I>
using ColumnAt = std::tuple_element_t<I, typename Row::Columns>;

template <class Row, std::size_t I>
void write_column(const std::vector<Row>& rows, ColumnarEncoder& out) {
  using Col = ColumnAt<Row, I>;
  ColumnOf<Col::kind, typename Col::Value> column;
  column.values.reserve(rows.size());
  for (const Row& row : rows) {
    column.values.push_back(row.*Col::member);
  }
  column.serialize(out);
}

template <class Row, std::size_t... I>
void write_columns(const std::vector<Row>& rows, ColumnarEncoder& out, std::index_sequence<I...>) {
  (write_column<Row, I>(rows, out), ...);
}

// Reads column I's byte string and counts its values, checking every one.
template <class Row, std::size_t I>
std::optional<SerializeErrorKind> count_column(ColumnarDecoder& in, bytes::ByteView& content,
                                               std::uint64_t& count) {
  auto bytes = in.borrow_cow_bytes();
  if (!bytes) {
    return bytes.error();
  }
  content = *bytes;
  auto counted = EagerReader<ColumnAt<Row, I>>(content).count_rest();
  if (!counted) {
    report_column_error(counted.error());
    return SerializeErrorKind::decode_custom;
  }
  count = *counted;
  return std::nullopt;
}

// Fills column I of every row from the column's first values.
template <class Row, std::size_t I>
std::optional<SerializeErrorKind> fill_column(std::vector<Row>& rows, bytes::ByteView content) {
  using Col = ColumnAt<Row, I>;
  auto values = ColumnOf<Col::kind, typename Col::Value>::read_first(content, rows.size());
  if (!values) {
    return values.error();
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    rows[r].*Col::member = std::move((*values)[r]);
  }
  return std::nullopt;
}

// Every column is counted and checked first, without keeping its values, so
// only the rows that form (as many as the shortest column has values) are
// ever held in memory.
template <class Row, std::size_t... I>
SerResult<std::vector<Row>> read_rows(ColumnarDecoder& in, std::index_sequence<I...>) {
  std::array<bytes::ByteView, sizeof...(I)> contents{};
  std::array<std::uint64_t, sizeof...(I)> counts{};
  std::optional<SerializeErrorKind> failure;
  (void)((failure = count_column<Row, I>(in, contents[I], counts[I]), !failure) && ...);
  if (failure) {
    return std::unexpected(*failure);
  }
  std::vector<Row> out(static_cast<std::size_t>(std::min({counts[I]...})));
  (void)((failure = fill_column<Row, I>(out, contents[I]), !failure) && ...);
  if (failure) {
    return std::unexpected(*failure);
  }
  return out;
}

}  // namespace detail

// Row writer: the column count, then each column as a byte string.
template <class Row>
void serialize_columns(const std::vector<Row>& rows, ColumnarEncoder& out) {
  out.put_varint(detail::kColumnCount<Row>);
  detail::write_columns(rows, out, std::make_index_sequence<detail::kColumnCount<Row>>{});
}

// Row reader: the column count, the row type's columns, rows up to the
// shortest column.
template <class Row>
SerResult<std::vector<Row>> deserialize_columns(ColumnarDecoder& in) {
  auto count = in.take_u64();
  if (!count) {
    return std::unexpected(count.error());
  }
  if (*count < detail::kColumnCount<Row>) {
    return std::unexpected(SerializeErrorKind::decode_custom);
  }
  return detail::read_rows<Row>(in, std::make_index_sequence<detail::kColumnCount<Row>>{});
}

template <class Row>
struct CountedRows;

// Lazy rows: every column opened as a lazy reader over its byte string;
// values are decoded as rows are asked for. The iteration ends as soon as one
// column has no value left.
template <class Row>
class RowIter {
 public:
  using Columns = typename Row::Columns;

  static SerResult<RowIter> open(ColumnarDecoder& in) {
    constexpr std::size_t n = detail::kColumnCount<Row>;
    auto count = in.take_u64();
    if (!count) {
      return std::unexpected(count.error());
    }
    if (*count < n) {
      return std::unexpected(SerializeErrorKind::decode_custom);
    }
    std::array<bytes::ByteView, n> contents;
    for (std::size_t i = 0; i < n; ++i) {
      auto bytes = in.borrow_cow_bytes();
      if (!bytes) {
        return std::unexpected(bytes.error());
      }
      contents[i] = *bytes;
    }
    return RowIter(contents, std::make_index_sequence<n>{});
  }

  Result<std::optional<Row>> next() {
    return next_row(std::make_index_sequence<detail::kColumnCount<Row>>{});
  }

 private:
  // Advances column I; false once a column failed or ended.
  template <std::size_t I>
  bool step(Row& row, std::optional<ColumnarError>& failure, bool& ended) {
    auto v = std::get<I>(readers_).try_next();
    if (!v) {
      failure = std::move(v.error());
      return false;
    }
    if (!*v) {
      ended = true;
      return false;
    }
    row.*detail::ColumnAt<Row, I>::member = std::move(**v);
    return true;
  }

  template <std::size_t... I>
  Result<std::optional<Row>> next_row(std::index_sequence<I...>) {
    Row row{};
    std::optional<ColumnarError> failure;
    bool ended = false;
    (void)(step<I>(row, failure, ended) && ...);
    if (failure) {
      return std::unexpected(std::move(*failure));
    }
    if (ended) {
      return std::optional<Row>{};
    }
    return std::optional<Row>{std::move(row)};
  }

  template <class R>
  friend Result<RowIter<R>> open_rows(ColumnarDecoder& in);
  template <class R>
  friend Result<CountedRows<R>> open_counted_rows(ColumnarDecoder& in);

  template <std::size_t N, std::size_t... I>
  RowIter(const std::array<bytes::ByteView, N>& contents, std::index_sequence<I...>)
      : readers_(detail::LazyReader<std::tuple_element_t<I, Columns>>(contents[I])...) {}

  template <class Tuple>
  struct ReadersOf;
  template <class... Cols>
  struct ReadersOf<std::tuple<Cols...>> {
    using Type = std::tuple<detail::LazyReader<Cols>...>;
  };
  typename ReadersOf<Columns>::Type readers_;
};

// Lazy rows whose every column was checked first, and how many rows they
// hold (the shortest column's count). Decoders of outside data open their
// rows this way: a few bytes of runs can stand for more rows than memory
// holds, so a reader compares the count with what the rows may be before it
// takes any.
template <class Row>
struct CountedRows {
  RowIter<Row> rows;
  std::uint64_t count = 0;
};

namespace detail {

// The column count (at least the row type's) and every column's byte
// string, those beyond the row type's skipped; a failure is the
// serializer's error.
template <class Row>
Result<std::array<bytes::ByteView, kColumnCount<Row>>> take_column_contents(ColumnarDecoder& in) {
  constexpr std::size_t n = kColumnCount<Row>;
  auto columns = in.take_u64();
  if (!columns) {
    return std::unexpected(ColumnarError::serialize(columns.error()));
  }
  if (*columns < n) {
    return std::unexpected(ColumnarError::serialize(SerializeErrorKind::decode_custom));
  }
  std::array<bytes::ByteView, n> contents;
  for (std::uint64_t i = 0; i < *columns; ++i) {
    auto bytes = in.borrow_cow_bytes();
    if (!bytes) {
      return std::unexpected(ColumnarError::serialize(bytes.error()));
    }
    if (i < n) {
      contents[static_cast<std::size_t>(i)] = *bytes;
    }
  }
  return contents;
}

}  // namespace detail

// Reads a row vector's framing as take_column_contents does; the rows are
// read lazily, a column whose content does not read failing the row that
// meets it.
template <class Row>
Result<RowIter<Row>> open_rows(ColumnarDecoder& in) {
  auto contents = detail::take_column_contents<Row>(in);
  if (!contents) {
    return std::unexpected(std::move(contents.error()));
  }
  return RowIter<Row>(*contents, std::make_index_sequence<detail::kColumnCount<Row>>{});
}

// As open_rows, and counts the row type's columns run by run without
// producing values: a column whose content does not read fails here, with
// its own error.
template <class Row>
Result<CountedRows<Row>> open_counted_rows(ColumnarDecoder& in) {
  constexpr std::size_t n = detail::kColumnCount<Row>;
  auto contents = detail::take_column_contents<Row>(in);
  if (!contents) {
    return std::unexpected(std::move(contents.error()));
  }
  std::optional<ColumnarError> failure;
  std::uint64_t count = UINT64_MAX;
  auto count_one = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
    using Col = detail::ColumnAt<Row, I>;
    auto counted = detail::EagerReader<Col>((*contents)[I]).count_rest();
    if (!counted) {
      failure = std::move(counted.error());
      return false;
    }
    count = std::min(count, *counted);
    return true;
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)(count_one(std::integral_constant<std::size_t, I>{}) && ...);
  }
  (std::make_index_sequence<n>{});
  if (failure) {
    return std::unexpected(std::move(*failure));
  }
  return CountedRows<Row>{RowIter<Row>(*contents, std::make_index_sequence<n>{}), count};
}

// The record container of the rows; writing cannot fail.
template <class Row>
std::vector<std::uint8_t> to_vec(const std::vector<Row>& rows) {
  ColumnarEncoder out;
  out.put_varint(1);
  serialize_columns(rows, out);
  return std::move(out).into_bytes();
}

namespace detail {
inline SerResult<void> take_field_count(ColumnarDecoder& in) {
  auto fields = in.take_u64();
  if (!fields) {
    return std::unexpected(fields.error());
  }
  if (*fields == 0) {
    return std::unexpected(SerializeErrorKind::decode_custom);
  }
  return {};
}
}  // namespace detail

template <class Row>
Result<std::vector<Row>> from_bytes(bytes::ByteView bytes) {
  ColumnarDecoder in(bytes);
  auto fields = detail::take_field_count(in);
  if (!fields) {
    return std::unexpected(ColumnarError::serialize(fields.error()));
  }
  auto rows = deserialize_columns<Row>(in);
  if (!rows) {
    return std::unexpected(ColumnarError::serialize(rows.error()));
  }
  return std::move(*rows);
}

template <class Row>
Result<RowIter<Row>> iter_from_bytes(bytes::ByteView bytes) {
  ColumnarDecoder in(bytes);
  auto fields = detail::take_field_count(in);
  if (!fields) {
    return std::unexpected(ColumnarError::serialize(fields.error()));
  }
  auto iter = RowIter<Row>::open(in);
  if (!iter) {
    return std::unexpected(ColumnarError::serialize(iter.error()));
  }
  return std::move(*iter);
}

}  // namespace dorv::columnar
