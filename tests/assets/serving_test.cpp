// The serving rules of the application scheme, on the real embedded table
// and on small hand-made tables.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnwick/assets/serving.h"

namespace tarnwick::assets {
namespace {

std::string text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// size goes in as the room available and comes out as the length written, hence the final resize.
std::vector<std::uint8_t> compress(std::string_view data) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, 22, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

// A table built at run time with the generator's layout.
class HandTable {
 public:
  // A new entry shows up only after the next assets() call. Both tests that use this class add
  // everything first, call assets() once and keep the HandTable alive beside the result.
  void add(std::string key, std::vector<std::uint8_t> compressed) {
    keys_.push_back(std::move(key));
    values_.push_back(std::move(compressed));
  }
  FrontendAssets assets() {
    // Cleared so that a repeated call rebuilds the list instead of doubling it.
    entries_.clear();
    for (std::size_t i = 0; i < keys_.size(); ++i)
      entries_.push_back({keys_[i], values_[i]});
    // A slot of 0 means free, so entry i is stored as i + 1. With 16 slots, masking with 15 takes
    // the place of a modulo.
    slots_.assign(16, 0);
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      // The seed 7 must be the one handed to AssetTable below, or lookups would start at other
      // slots than the ones filled here.
      std::size_t slot = asset_key_hash(7, keys_[i]) & 15;
      // Linear probing that wraps from slot 15 to 0. It ends only if a slot is free, so a table
      // can hold 16 entries at most; the tests add no more than five.
      while (slots_[slot] != 0)
        slot = (slot + 1) & 15;
      slots_[slot] = static_cast<std::uint32_t>(i + 1);
    }
    table_ = AssetTable{7, entries_, slots_, {}};
    return FrontendAssets(table_);
  }

 private:
  std::vector<std::string> keys_;
  std::vector<std::vector<std::uint8_t>> values_;
  std::vector<AssetEntry> entries_;
  std::vector<std::uint32_t> slots_;
  AssetTable table_{};
};

// Returns the first match in iteration order, or an empty string if there is none, so the test
// need not spell out the names in the embedded table.
std::string key_ending(const FrontendAssets& assets, std::string_view extension) {
  for (const auto& entry : assets.iter())
    if (entry.key.ends_with(extension))
      return std::string(entry.key);
  return {};
}

TEST(AssetsServing, RealTableFollowsTheRules) {
  FrontendAssets assets = embedded_frontend();
  auto boot = assets.get("/index.html");
  ASSERT_TRUE(boot);
  std::string css_key = key_ending(assets, ".css");
  std::string js_key = key_ending(assets, ".js");
  // Stops here if the embedded table has no style sheet, before the empty key is used for lookups.
  ASSERT_FALSE(css_key.empty());
  ASSERT_FALSE(js_key.empty());
  auto css = assets.get(css_key);
  ASSERT_TRUE(css);
  std::string css_escaped = css_key;
  // Escapes the last hyphen, so "/a-b.css" is requested as "/a%2Db.css" and must find the same
  // entry. The key has to contain a hyphen: otherwise rfind gives npos and replace throws.
  css_escaped.replace(css_escaped.rfind('-'), 1, "%2D");

  struct Case {
    std::string request;
    std::vector<std::uint8_t> body;
    std::string type;
    std::string key;
  };
  // The body and key come from the entry found, but the type follows the requested path. A missing
  // .js file therefore gets the boot page's bytes as text/javascript, and "/settings/general",
  // without an extension, gets them as application/octet-stream. Queries, fragments, a trailing
  // slash and a missing leading slash don't change which entry is found.
  const Case cases[] = {
      {"/", *boot, "text/html", "/index.html"},
      {"", *boot, "text/html", "/index.html"},
      {"/index.html", *boot, "text/html", "/index.html"},
      {"index.html?vault=1f0e-aa", *boot, "text/html", "/index.html"},
      {"/index.html#part", *boot, "text/html", "/index.html"},
      {css_key, *css, "text/css", css_key},
      {css_key + "/", *css, "text/css", css_key},
      {css_escaped, *css, "text/css", css_key},
      {"/settings/general", *boot, "application/octet-stream", "/index.html"},
      {"/assets/missing-AbCd1234.js", *boot, "text/javascript", "/index.html"},
      {"/assets/missing.mjs", *boot, "text/javascript", "/index.html"},
      {"/notes.unknownext", *boot, "text/html", "/index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto served = serve_asset(assets, c.request);
    // An ASSERT, because the checks below dereference the result.
    ASSERT_TRUE(served);
    EXPECT_EQ(served->key, c.key);
    EXPECT_EQ(served->body, c.body);
    EXPECT_EQ(served->content_type, c.type);
  }
  auto script = serve_asset(assets, js_key);
  ASSERT_TRUE(script);
  EXPECT_EQ(script->content_type, "text/javascript");
  EXPECT_FALSE(script->boot_page_fallback);
  // The flag tells a boot page sent in place of a missing asset from a real hit, as with the
  // script above.
  EXPECT_TRUE(serve_asset(assets, "/nothing-here")->boot_page_fallback);
}

// "/guide" is found as "/guide.html" and "/docs" as "/docs/index.html"; the boot page serves only
// when no such entry can be used.
TEST(AssetsServing, FallbacksInOrderAndBrokenValuesCountAsAbsent) {
  HandTable hand;
  hand.add("/index.html", compress("<!doctype html>boot"));
  hand.add("/guide.html", compress("guide page"));
  hand.add("/docs/index.html", compress("docs index"));
  hand.add("/broken.js", {0x1b, 0xff, 0xff, 0x00, 0x12});  // not a brotli stream
  // Half of a valid stream starts to decode but never reaches its end. Such a value must count as
  // absent rather than yield a partial body.
  std::vector<std::uint8_t> truncated = compress(std::string(5000, 'x') + "tail");
  truncated.resize(truncated.size() / 2);
  hand.add("/truncated.css", truncated);
  FrontendAssets assets = hand.assets();

  EXPECT_EQ(text(serve_asset(assets, "/guide")->body), "guide page");
  EXPECT_EQ(text(serve_asset(assets, "/docs")->body), "docs index");
  EXPECT_EQ(text(serve_asset(assets, "/docs/")->body), "docs index");
  EXPECT_FALSE(assets.get("/broken.js"));
  EXPECT_FALSE(assets.get("/truncated.css"));
  auto broken = serve_asset(assets, "/broken.js");
  ASSERT_TRUE(broken);
  // The key exists but its value can't be decoded, so the request falls through to the boot page
  // and still keeps the type of a .js path.
  EXPECT_EQ(broken->key, "/index.html");
  EXPECT_EQ(broken->content_type, "text/javascript");
}

// With no "/index.html" in the table there is no last resort, so an unknown path is an error. Its
// text names the path without the leading slash.
TEST(AssetsServing, WithoutTheBootPageUnknownPathsFail) {
  HandTable hand;
  hand.add("/app.js", compress("x"));
  FrontendAssets assets = hand.assets();
  EXPECT_TRUE(serve_asset(assets, "/app.js"));
  auto missing = serve_asset(assets, "/other");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "asset not found: other");
}

TEST(AssetsServing, PercentDecodingReplacesInvalidUtf8) {
  EXPECT_EQ(percent_decode_lossy("a%2Db"), "a-b");
  EXPECT_EQ(percent_decode_lossy("%E2%82%AC"), "\xe2\x82\xac");
  // 0xFF can't occur in UTF-8, so it becomes U+FFFD, whose encoding is EF BF BD. The next case is
  // a lead byte with nothing after it, which gives one replacement too.
  EXPECT_EQ(percent_decode_lossy("%FF"), "\xef\xbf\xbd");
  EXPECT_EQ(percent_decode_lossy("%C3"), "\xef\xbf\xbd");
  // These bytes would encode the surrogate U+D800, which UTF-8 forbids. ED can't be followed by
  // A0, so each of the three bytes is replaced on its own.
  EXPECT_EQ(percent_decode_lossy("%ED%A0%80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
  // A percent sign without two hex digits after it is not an escape and stays as written.
  EXPECT_EQ(percent_decode_lossy("100%"), "100%");
  EXPECT_EQ(percent_decode_lossy("%zz%4"), "%zz%4");
}

TEST(AssetsServing, ContentTypes) {
  // A plain literal turned into a string_view ends at its first NUL, so "wOF2\x00\x01" passes four
  // bytes. The .ttf case starts with a NUL and would be empty, which is why it gives its length of
  // 6.
  auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  const std::vector<std::uint8_t> plain = bytes("body { }");
  struct Case {
    std::vector<std::uint8_t> body;
    std::string path, type;
  };
  // The pairs show what weighs more. PNG bytes named a.svg stay image/svg+xml, while the same
  // bytes named a.bin become image/png; plain text named a.bin remains application/octet-stream.
  // An unknown extension gives text/html, but no extension at all gives application/octet-stream.
  const Case cases[] = {
      {plain, "a.css", "text/css"},
      {plain, "a.less", "text/css"},
      {plain, "a.sass", "text/css"},
      {plain, "a.styl", "text/css"},
      {plain, "a.html", "text/html"},
      {plain, "a.js", "text/javascript"},
      {plain, "a.mjs", "text/javascript"},
      {plain, "a.json", "application/json"},
      {plain, "a.jsonld", "application/ld+json"},
      {plain, "a.csv", "text/csv"},
      {plain, "a.ico", "image/vnd.microsoft.icon"},
      {plain, "a.mp4", "video/mp4"},
      {plain, "a.rtf", "application/rtf"},
      {plain, "a.svg", "image/svg+xml"},
      {plain, "a.txt", "text/plain"},
      {plain, "a.bin", "application/octet-stream"},
      {plain, "a.weird", "text/html"},
      {plain, "noextension", "application/octet-stream"},
      {bytes("wOF2\x00\x01"), "assets/KaTeX_Main-Regular-AbCd1234.woff2", "application/font-woff"},
      {bytes("wOFF\x00\x01"), "assets/KaTeX_Main-Regular-AbCd1234.woff", "application/font-woff"},
      {bytes(std::string_view("\x00\x01\x00\x00\x00\x10", 6)), "a.ttf", "application/font-sfnt"},
      {bytes("\x89PNG\r\n\x1a\n...."), "a.svg", "image/svg+xml"},
      {bytes("\x89PNG\r\n\x1a\n...."), "a.bin", "image/png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(content_type_for(c.body, c.path), c.type);
  }
}

}  // namespace
}  // namespace tarnwick::assets
