// The reverse of a patch text, for the diffs libgit2 1.5 cannot reverse
// itself: a reversed diff of an untracked file comes without its content.
#include <charconv>

#include "detail/diff_steps.h"

namespace tarnwick::git::detail {
namespace {

// "a/" + path becomes "b/" + path and back; "/dev/null" stays.
std::string other_side(std::string_view target) {
  if (target.starts_with("a/"))
    return "b/" + std::string(target.substr(2));
  if (target.starts_with("b/"))
    return "a/" + std::string(target.substr(2));
  return std::string(target);
}

// "@@ -old +new @@ rest" with the two ranges exchanged.
std::string reversed_header(std::string_view line) {
  // Each search starts where the last one ended, and a miss carries through as npos, so one test
  // below covers all three. "@@ -0,0 +1,3 @@ f" has marks at 3, 7 and 12, giving the ranges "0,0"
  // and "1,3" and the result "@@ -1,3 +0,0 @@ f".
  const std::size_t old_start = line.find('-');
  const std::size_t new_start = line.find(" +", old_start);
  const std::size_t closing = line.find(" @@", new_start);
  if (old_start == std::string_view::npos || new_start == std::string_view::npos ||
      closing == std::string_view::npos)
    return std::string(line);
  const std::string_view old_range = line.substr(old_start + 1, new_start - old_start - 1);
  const std::string_view new_range = line.substr(new_start + 2, closing - new_start - 2);
  return "@@ -" + std::string(new_range) + " +" + std::string(old_range) +
         std::string(line.substr(closing));
}

// "index a..b mode" as "index b..a mode".
std::string reversed_index(std::string_view line) {
  const std::size_t dots = line.find("..");
  if (dots == std::string_view::npos)
    return std::string(line);
  const std::size_t end = line.find(' ', dots);
  // 6 is the length of "index ", so "index 000..abc 100644" yields "000" and "abc" and becomes
  // "index abc..000 100644". The mode is absent when the line has no space after the dots.
  const std::string_view from = line.substr(6, dots - 6);
  const std::string_view to = line.substr(
      dots + 2, end == std::string_view::npos ? std::string_view::npos : end - dots - 2);
  return "index " + std::string(to) + ".." + std::string(from) +
         (end == std::string_view::npos ? "" : std::string(line.substr(end)));
}

}  // namespace

// Walks the patch line by line and swaps the old and new side of each. What a line means depends
// on in_hunk: the same opening characters can be a file header outside a hunk and content inside
// one.
std::string reversed_patch(std::string_view forward) {
  std::string out;
  out.reserve(forward.size());
  std::string pending_old;  // the "--- " line waits for its "+++ " partner
  bool in_hunk = false;
  while (!forward.empty()) {
    const std::size_t feed = forward.find('\n');
    const std::string_view line = forward.substr(0, feed);
    const bool has_feed = feed != std::string_view::npos;
    forward.remove_prefix(has_feed ? feed + 1 : forward.size());
    std::string changed;
    if (line.starts_with("diff --git ")) {
      // Content lines in a hunk open with a space, "+", "-" or a backslash, so this prefix can
      // only start the next file and ends the hunk.
      in_hunk = false;
      changed = std::string(line);
    } else if (line.starts_with("@@ ")) {
      in_hunk = true;
      changed = reversed_header(line);
    } else if (in_hunk && line.starts_with('+')) {
      changed = "-" + std::string(line.substr(1));
    } else if (in_hunk && line.starts_with('-')) {
      // Tested before the "--- " header: a removed line whose text is "-- x" reads "--- x" and
      // must become "+-- x", not be held back as a file name.
      changed = "+" + std::string(line.substr(1));
    } else if (in_hunk) {
      changed = std::string(line);
    } else if (line.starts_with("new file mode ")) {
      changed = "deleted file mode " + std::string(line.substr(14));
    } else if (line.starts_with("deleted file mode ")) {
      changed = "new file mode " + std::string(line.substr(18));
    } else if (line.starts_with("old mode ")) {
      changed = "new mode " + std::string(line.substr(9));
    } else if (line.starts_with("new mode ")) {
      changed = "old mode " + std::string(line.substr(9));
    } else if (line.starts_with("index ")) {
      changed = reversed_index(line);
    } else if (line.starts_with("--- ")) {
      pending_old = std::string(line.substr(4));
      continue;
    } else if (line.starts_with("+++ ")) {
      // The new name has to come out first, which is why the old one was held. "--- /dev/null" and
      // "+++ b/n.md" become "--- a/n.md" and "+++ /dev/null".
      out += "--- " + other_side(line.substr(4)) + "\n";
      changed = "+++ " + other_side(pending_old);
    } else {
      changed = std::string(line);
    }
    out += changed;
    // A last line without a line feed stays without one.
    if (has_feed)
      out += '\n';
  }
  return out;
}

}  // namespace tarnwick::git::detail
