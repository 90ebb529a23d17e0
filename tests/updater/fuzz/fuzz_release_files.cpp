// Fuzzes the readers of what a release server hands over: the manifest, the
// Base64 signature files it names, and public-key files. Any input must give
// a value or an error, never a crash; a parsed signature is also verified.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tarnwick/updater/manifest.h"
#include "tarnwick/updater/signature.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick::updater;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parse_manifest(text, "linux-x86_64");
  (void)tarnwick::config::parse_semantic_version(text);
  (void)decode_public_key(text);
  auto key = parse_public_key(text);
  auto signature = parse_signature(text);
  if (!signature)
    signature = decode_signature(text);
  if (signature)
    (void)verify(key ? *key : PublicKey{}, *signature, {data, size});
  return 0;
}
