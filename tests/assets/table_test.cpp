// The generated table against the front end's build output: the same files,
// byte for byte, and one script hash per script and per inline script of the
// boot page, as openssl computes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "tarnwick/assets/frontend_assets.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::assets {
namespace {

namespace fs = std::filesystem;
// Compares the table from embedded_frontend() with the files under kDist. The first test decodes
// each entry and checks the key sets, with dist_keys() giving the disk's side. The second hashes
// the scripts on disk with the openssl command line and compares the results with csp_hashes().
// The last looks only at the decoded boot page.
const fs::path kDist = TARNWICK_FRONTEND_DIST;

// A file that cannot be opened gives an empty vector, so it shows up as a content mismatch in the
// caller.
std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Captures standard output only and cuts trailing line ends. The exit status is not looked at, so
// a failed command shows up only in the text it printed.
std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return out;
  char buffer[256];
  // fgets hands back C strings, which end at the first zero byte. That is why callers pipe the
  // binary digest through base64.
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
    out += buffer;
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

// Builds keys in the table's form: kDist/assets/a.js becomes "/assets/a.js". Directories are
// skipped.
std::set<std::string> dist_keys() {
  std::set<std::string> keys;
  for (const auto& entry : fs::recursive_directory_iterator(kDist))
    if (entry.is_regular_file())
      keys.insert("/" + fs::relative(entry.path(), kDist).generic_string());
  return keys;
}

TEST(AssetsTable, EveryValueDecodesToItsBuildOutputFile) {
  FrontendAssets assets = embedded_frontend();
  std::set<std::string> table_keys;
  for (const auto& entry : assets.iter()) {
    SCOPED_TRACE(std::string(entry.key));
    table_keys.insert(std::string(entry.key));
    auto decoded = assets.get(entry.key);
    ASSERT_TRUE(decoded);
    // The leading slash has to go: joining kDist with an absolute path would discard kDist.
    EXPECT_EQ(*decoded, read_file(kDist / std::string(entry.key.substr(1))));
    // The addresses are compared, so iter() must yield the stored entries themselves, not copies.
    EXPECT_EQ(assets.find(entry.key), &entry);
  }
  // The loop cannot notice a build file that the table lacks; comparing the sets does.
  EXPECT_EQ(table_keys, dist_keys());
  EXPECT_TRUE(table_keys.contains("/index.html"));
  EXPECT_EQ(assets.find("/absent.js"), nullptr);
}

TEST(AssetsTable, ScriptHashesMatchOpenssl) {
  FrontendAssets assets = embedded_frontend();
  // A multiset, because two scripts with equal contents give the same hash twice and both must be
  // listed.
  std::multiset<std::string> expected;
  for (const auto& key : dist_keys()) {
    if (!key.ends_with(".js") && !key.ends_with(".mjs"))
      continue;
    fs::path file = kDist / key.substr(1);
    std::string digest =
        command_output("openssl dgst -sha256 -binary '" + file.string() + "' | base64");
    // SHA-256 gives 32 bytes, which base64 turns into 11 groups of 4 characters, 44 with padding.
    // A missing openssl would leave an empty text and stop here.
    ASSERT_EQ(digest.size(), 44u);
    expected.insert("'sha256-" + digest + "'");
  }
  ASSERT_FALSE(expected.empty());
  // And the boot page's own inline scripts, hashed over their text.
  const auto page = read_file(kDist / "index.html");
  const std::string html(page.begin(), page.end());
  std::size_t inline_scripts = 0;
  for (std::size_t at = html.find("<script"); at != std::string::npos;
       at = html.find("<script", at + 1)) {
    const std::size_t open_end = html.find('>', at);
    const std::size_t close = html.find("</script>", open_end);
    ASSERT_NE(close, std::string::npos);
    // Only the opening tag is searched, so "src=" inside a script's body does not count.
    if (html.substr(at, open_end - at).find("src=") != std::string::npos)
      continue;
    const tarnwick::testing::TempDir scratch;
    const fs::path text = scratch / "inline-script.js";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // openssl reads it. For "<script>ab</script>", open_end is 7 and close is 10, which gives the
    // 2 characters "ab".
    std::ofstream(text, std::ios::binary) << html.substr(open_end + 1, close - open_end - 1);
    expected.insert(
        "'sha256-" +
        command_output("openssl dgst -sha256 -binary '" + text.string() + "' | base64") + "'");
    ++inline_scripts;
  }
  EXPECT_EQ(inline_scripts, 1u);
  std::multiset<std::string> listed;
  for (const auto& hash : assets.csp_hashes("/index.html")) {
    EXPECT_EQ(hash.kind, "script");
    // The 44 digest characters, 8 for the opening quote and "sha256-", and 1 for the closing
    // quote.
    EXPECT_EQ(hash.text.size(), 53u);
    listed.insert(std::string(hash.text));
  }
  EXPECT_EQ(listed, expected);
  // Another page carries the script files' hashes alone.
  EXPECT_EQ(assets.csp_hashes("/assets/absent.html").size(), listed.size() - inline_scripts);
}

TEST(AssetsTable, BootPageCarriesTheStartFailureReport) {
  auto boot = embedded_frontend().get("/index.html");
  ASSERT_TRUE(boot);
  std::string page(boot->begin(), boot->end());
  for (const char* part :
       {"<!doctype html>", "<html lang=\"en\">", "<meta charset=\"UTF-8\" />",
        "<title>Tarnwick</title>", "<div id=\"root\"></div>", "Tarnwick failed to start.\\n\\n",
        "white-space:pre-wrap;font:12px ui-monospace,Menlo,monospace;padding:16px;color:#b00",
        "<script type=\"module\" crossorigin src=\"/assets/index-",
        "rel=\"stylesheet\" crossorigin"})
    EXPECT_NE(page.find(part), std::string::npos) << part;
  // The module script stands in the head, the classic listener in the body.
  EXPECT_LT(page.find("<script type=\"module\""), page.find("addEventListener(\"error\""));
}

}  // namespace
}  // namespace tarnwick::assets
