// Writes the seed inputs of the import fuzz targets into a folder: real
// blobs of the harness's document (a snapshot, all its updates, the updates
// of one peer and of one change, the bare update header) and of an empty
// document (its snapshot).
#include <cstdio>
#include <fstream>
#include <string>

#include "import_target.h"

using namespace dorv;
using internal::encoding::ExportMode;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  internal::DorvDoc doc = fuzzing::doc_with_history();
  internal::DorvDoc empty;
  const std::pair<const char*, internal::encoding::ExportMode> seeds[] = {
      {"snapshot", ExportMode::snapshot()},
      {"updates", ExportMode::updates({})},
      {"updates_peer_2", ExportMode::updates({{1, 3}})},
      {"updates_one_change", ExportMode::updates_in_range({{2, common::CounterSpan{3, 4}}})},
      {"updates_none", ExportMode::updates(doc->oplog->lock()->vv())},
  };
  int written = 0;
  const auto write = [&](const std::string& name, const fuzzing::Bytes& blob) {
    std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(blob.data()),
              static_cast<std::streamsize>(blob.size()));
    ++written;
  };
  for (const auto& [name, mode] : seeds) {
    auto blob = doc->export_blob(mode);
    if (!blob) {
      std::fprintf(stderr, "%s: %s\n", name, blob.error().message().c_str());
      return 1;
    }
    write(name, *blob);
  }
  auto empty_snapshot = empty->export_blob(ExportMode::snapshot());
  if (!empty_snapshot) {
    return 1;
  }
  write("snapshot_empty", *empty_snapshot);
  std::printf("wrote %d seeds\n", written);
  return 0;
}
