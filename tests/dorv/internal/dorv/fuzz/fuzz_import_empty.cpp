// Fuzzes DorvDocInner::import_with into an empty document: any bytes (their
// checksum made right) are imported or refused, never a stop; a refused
// import leaves the document empty, and an accepted one can be exported and
// taken by another empty document.
#include "import_target.h"

using namespace dorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::Bytes blob = fuzzing::with_fixed_checksum(data, size);
  internal::DorvDoc doc;
  auto status = doc->import_with(blob, common::InternalString(""));
  if (!status) {
    if (!doc->oplog->lock()->vv().empty() || !doc->arena.can_import_snapshot()) {
      std::abort();
    }
    return 0;
  }
  auto snapshot = doc->export_blob(internal::encoding::ExportMode::snapshot());
  if (!snapshot) {
    std::abort();
  }
  internal::DorvDoc copy;
  if (!copy->import_with(*snapshot, common::InternalString("")) ||
      copy->oplog->lock()->vv() != doc->oplog->lock()->vv()) {
    std::abort();
  }
  return 0;
}
