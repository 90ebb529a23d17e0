// Fuzzes DorvDocInner::import_with into a document with history: any bytes
// (their checksum made right) are imported or refused, never a stop; a
// refused import leaves the document's snapshot byte for byte as it was.
#include "import_target.h"

using namespace dorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::Bytes blob = fuzzing::with_fixed_checksum(data, size);
  internal::DorvDoc doc = fuzzing::doc_with_history();
  const auto before = doc->export_blob(internal::encoding::ExportMode::snapshot());
  if (!before) {
    std::abort();
  }
  auto status = doc->import_with(blob, common::InternalString(""));
  auto after = doc->export_blob(internal::encoding::ExportMode::snapshot());
  if (!status && (!after || *after != *before)) {
    std::abort();
  }
  return 0;
}
