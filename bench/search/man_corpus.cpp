// Reading gzip-compressed manual pages and reducing troff to plain text:
// requests (".SH", ".B" …) keep their arguments, comments and font or
// character escapes are dropped.
#include "man_corpus.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace tarnwick::search::bench {
namespace {

// Builds a bounded, sorted list of pages from manual sections 1 to 8. man_pages gathers the files,
// then takes them one by one through gunzip and plain_text, which passes the lines it keeps,
// headings aside, through unescape. Failures stay quiet: a file that cannot be opened comes back
// as an empty string, and the length test in man_pages drops it unless min_chars is 0. The title
// travels back through a reference parameter.
std::string gunzip(const std::filesystem::path& file) {
  gzFile in = gzopen(file.c_str(), "rb");
  if (in == nullptr)
    return {};
  std::string out;
  char buffer[1 << 15];
  int n;
  // gzread gives 0 at the end and -1 on an error, so a damaged file yields whatever was decoded
  // before the damage.
  while ((n = gzread(in, buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<std::size_t>(n));
  gzclose(in);
  return out;
}

// Drops troff escapes from one line: \fB, \fR, \(xx, \*(xx, \*x, \s-1, \&,
// and turns \- and \e into their characters.
std::string unescape(std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      out += line[i];
      continue;
    }
    const char next = line[++i];
    if (next == '-' || next == 'e') {
      out += next == '-' ? '-' : '\\';
    } else if (next == 'f' || next == 's') {
      ++i;
      // In \s-1 this runs past the sign and the digit; the --i below then steps back onto the
      // digit, because the for loop's own ++i moves on from there.
      while (i < line.size() && (line[i] == '-' || line[i] == '+' || std::isdigit(line[i])))
        ++i;
      if (next == 'f' && i < line.size() && line[i] == '(')
        i += 2;
      else if (next == 's')
        --i;
    } else if (next == '(') {
      // i must stop on the escape's last character: from the parenthesis of \(bu, two steps reach
      // the u. A sequence cut short can carry i past the end, which the loop test catches.
      i += 2;
    } else if (next == '*') {
      if (i + 1 < line.size() && line[i + 1] == '(')
        i += 3;
      else
        ++i;
    }
  }
  return out;
}

// title must come in empty: it takes the first non-empty line after a heading that contains NAME
// and is not overwritten later. That line stays in the text too.
std::string plain_text(const std::string& troff, std::string& title) {
  std::istringstream lines(troff);
  std::string line, text;
  bool in_name = false;
  while (std::getline(lines, line)) {
    if (line.starts_with(".\\\"") || line.starts_with("'\\\""))
      continue;
    std::string content = line;
    if (!line.empty() && (line[0] == '.' || line[0] == '\'')) {
      const auto space = line.find(' ');
      // For ".SH NAME" the space is at 3, so substr(1, 2) gives SH and the content becomes NAME.
      const std::string request =
          line.substr(1, space == std::string::npos ? line.size() : space - 1);
      content = space == std::string::npos ? "" : line.substr(space + 1);
      if (request == "SH" || request == "Sh") {
        in_name = content.find("NAME") != std::string::npos;
        text += "\n\n" + content + "\n";
        continue;
      }
      content.erase(std::remove(content.begin(), content.end(), '"'), content.end());
    }
    content = unescape(content);
    if (content.empty())
      continue;
    if (in_name && title.empty())
      title = content;
    text += content;
    text += '\n';
  }
  return text;
}

}  // namespace

std::vector<Page> man_pages(std::size_t count, std::size_t min_chars) {
  std::vector<std::filesystem::path> files;
  for (int section = 1; section <= 8; ++section) {
    const std::filesystem::path dir = "/usr/share/man/man" + std::to_string(section);
    std::error_code error;
    // With the error code, a section directory that cannot be opened gives an end iterator, so it
    // is skipped instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
      if (entry.is_regular_file() && entry.path().extension() == ".gz")
        files.push_back(entry.path());
    }
  }
  // Directory order is unspecified; sorting makes the choice repeatable, and a small count is
  // filled from man1 first.
  std::sort(files.begin(), files.end());

  std::vector<Page> pages;
  for (const auto& file : files) {
    if (pages.size() == count)
      break;
    const std::string troff = gunzip(file);
    // A page that starts with .so only includes another page's source, so it has no text of its
    // own.
    if (troff.starts_with(".so "))
      continue;
    Page page;
    page.text = plain_text(troff, page.title);
    if (page.text.size() < min_chars)
      continue;
    page.name = file.stem().string();
    page.section = file.parent_path().filename().string();
    if (page.title.empty())
      page.title = page.name;
    pages.push_back(std::move(page));
  }
  return pages;
}

}  // namespace tarnwick::search::bench
