// Reading the local path out of the clipboard's "text/uri-list".
#include <gtest/gtest.h>

#include "detail/file_uri.h"

namespace tarnwick::fs::detail {
namespace {

// Scheme and host compare without regard to case, and comment lines, blank lines and surrounding
// spaces are passed over. A raw '#' or '?' ends the path while an escaped one belongs to it, so
// a%23b.md#fragment gives a#b.md.
TEST(ExternalFileUri, FirstLocalFileOfAUriList) {
  struct Case {
    const char* list;
    // Empty when the text yields no local path: another host or scheme, a relative path, or an
    // escape that is cut short, not hexadecimal or a NUL byte.
    std::optional<std::filesystem::path> path;
  };
  const Case cases[] = {
      {"file:///home/me/a.md", "/home/me/a.md"},
      {"file:///home/me/a.md\r\nfile:///home/me/b.md\r\n", "/home/me/a.md"},
      {"# copied by a file manager\nfile:///x/y.png\n", "/x/y.png"},
      {"\n\n  file:///padded.md  \n", "/padded.md"},
      {"file://localhost/srv/n.md", "/srv/n.md"},
      {"FILE://LOCALHOST/srv/n.md", "/srv/n.md"},
      {"file:/short/form.md", "/short/form.md"},
      {"file:///with%20space/%C3%A9t%C3%A9.md", "/with space/\xC3\xA9t\xC3\xA9.md"},
      {"file:///a%23b.md#fragment", "/a#b.md"},
      {"file:///q.md?query", "/q.md"},
      {"file://otherhost/srv/n.md", std::nullopt},
      {"https://example.com/a.md", std::nullopt},
      {"just some text", std::nullopt},
      {"file:relative.md", std::nullopt},
      {"file:///bad%2", std::nullopt},
      {"file:///bad%zz", std::nullopt},
      {"file:///nul%00byte", std::nullopt},
      {"", std::nullopt},
      {"# only a comment\n", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(first_local_file(c.list), c.path) << c.list;
}

}  // namespace
}  // namespace tarnwick::fs::detail
