// A corpus of real English text for the search benchmark: the system's
// manual pages, with their formatting requests stripped.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarnwick::search::bench {

struct Page {
  std::string name;     // "ls.1"
  std::string section;  // "man1"
  std::string title;    // the NAME line
  std::string text;     // the page as plain text
};

// Up to `count` pages of at least `min_chars` characters, in a stable order.
std::vector<Page> man_pages(std::size_t count, std::size_t min_chars);

}  // namespace tarnwick::search::bench
