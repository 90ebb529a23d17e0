// The index's word tokenizer, taken from FTS5; see detail/tokenizer.h.
#include "detail/tokenizer.h"

#include <utility>

#include "detail/fts5_interface.h"

namespace tarnwick::search::detail {
namespace {

// The options of the documents table's tokenizer.
constexpr const char* tokenizer_name = "unicode61";
// Alternating names and values, as FTS5 passes a tokenizer its arguments: one option here counts
// as two strings.
constexpr const char* tokenizer_options[] = {"remove_diacritics", "2"};

}  // namespace

// Looks up the method table and its context first, since making the instance needs both; the
// returned object then owns the instance and keeps the table by value for later calls.
std::expected<Tokenizer, SearchError> Tokenizer::create(Database& database) {
  TARNWICK_TRY_ASSIGN(fts5_api * api, fts5_interface(database));
  void* context = nullptr;
  fts5_tokenizer methods{};
  if (api->xFindTokenizer(api, tokenizer_name, &context, &methods) != SQLITE_OK)
    return std::unexpected(SearchError::failed("FTS5 has no unicode61 tokenizer"));
  Fts5Tokenizer* instance = nullptr;
  if (methods.xCreate(context, const_cast<const char**>(tokenizer_options),
                      static_cast<int>(std::size(tokenizer_options)), &instance) != SQLITE_OK)
    return std::unexpected(SearchError::failed("the unicode61 tokenizer cannot be made"));
  return Tokenizer(methods, instance);
}

// Leaves the source with a null instance, so that its destructor skips the delete and the instance
// is freed once.
Tokenizer::Tokenizer(Tokenizer&& other) noexcept
    : methods_(other.methods_), instance_(std::exchange(other.instance_, nullptr)) {}

// The instance held before passes to `other` and is freed when that is destroyed.
Tokenizer& Tokenizer::operator=(Tokenizer&& other) noexcept {
  std::swap(methods_, other.methods_);
  std::swap(instance_, other.instance_);
  return *this;
}

Tokenizer::~Tokenizer() {
  if (instance_)
    methods_.xDelete(instance_);
}

std::expected<void, SearchError> Tokenizer::run(std::string_view text, bool query, void* context,
                                                Callback callback) const {
  // The callback gets `context` back with each token; a code other than SQLITE_OK from it ends the
  // run early and comes back here as the error.
  const int code =
      methods_.xTokenize(instance_, context, query ? FTS5_TOKENIZE_QUERY : FTS5_TOKENIZE_DOCUMENT,
                         text.data(), static_cast<int>(text.size()), callback);
  if (code != SQLITE_OK)
    return std::unexpected(SearchError::failed(sqlite3_errstr(code)));
  return {};
}

}  // namespace tarnwick::search::detail
