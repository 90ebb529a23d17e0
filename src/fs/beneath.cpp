// Walking vault paths beneath the held root; see beneath.h.
#include "tarnwick/fs/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>

#include "tarnwick/fs/path_text.h"

namespace tarnwick::fs {
namespace {

// Symbolic links followed in one walk before it is refused, as the kernel
// counts them.
constexpr int max_links = 40;
// Folders made in one walk: each component at most once, and a few more for
// folders another process removes again as soon as they appear.
constexpr int max_creations = 4096;

std::atomic<Walker> chosen_walker = Walker::kernel_first;
// Cleared once the kernel has answered that it has no openat2.
std::atomic<bool> kernel_has_openat2 = true;

std::unexpected<FsError> failure(int number) {
  return std::unexpected(FsError::from_errno(number));
}

// The folder `relative` ("a/b", no link followed, never above `root`) opened
// as a path handle by the kernel's own walk; nothing when the kernel cannot
// or will not (a link on the way, a missing folder, no openat2).
Descriptor kernel_folder(int root, const std::string& relative) {
  if (chosen_walker.load() != Walker::kernel_first || !kernel_has_openat2.load())
    return Descriptor();
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long opened = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
  if (opened < 0) {
    if (errno == ENOSYS || errno == EPERM || errno == E2BIG)
      kernel_has_openat2 = false;
    return Descriptor();
  }
  return Descriptor(static_cast<int>(opened));
}

std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    const auto slash = text.find('/');
    parts.emplace_back(text.substr(0, slash));
    if (slash == std::string_view::npos)
      break;
    text.remove_prefix(slash + 1);
  }
  return parts;
}

// The text of the link that `handle` (opened on the link itself) holds.
std::expected<std::string, int> link_text(int handle) {
  std::string text(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(handle, "", text.data(), text.size());
  if (length < 0)
    return std::unexpected(errno);
  if (static_cast<std::size_t>(length) >= text.size())
    return std::unexpected(ENAMETOOLONG);
  text.resize(static_cast<std::size_t>(length));
  if (text.empty())
    return std::unexpected(ENOENT);
  return text;
}

// The walk itself: a stack of the folders opened below the root, and the
// components still to go (a link's target is put in front of them).
class Walk {
 public:
  Walk(int root, const std::filesystem::path& root_path) : root_(root), root_path_(root_path) {}

  std::expected<Place, FsError> to_place(std::deque<std::string> pending, Last last,
                                         FolderTrail* trail) {
    pending_ = std::move(pending);
    for (;;) {
      if (pending_.empty())
        return folder_as_place();
      std::string name = std::move(pending_.front());
      pending_.pop_front();
      const bool final = pending_.empty();
      if (name.empty() || name == ".")
        continue;
      if (name == "..") {
        if (stack_.empty())
          return std::unexpected(outside_the_vault());
        stack_.pop_back();
        continue;
      }
      if (final && last == Last::as_is)
        return Place(top_owned(), std::move(name));

      Descriptor handle(::openat(top(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (!handle) {
        const int number = errno;
        if (number != ENOENT)
          return failure(number);
        if (final)
          return Place(top_owned(), std::move(name));
        if (trail == nullptr || ++creations_ > max_creations)
          return failure(number);
        if (::mkdirat(top(), name.c_str(), 0777) == 0)
          trail->created(top(), name);
        else if (errno != EEXIST)
          return failure(errno);
        pending_.push_front(std::move(name));
        continue;
      }
      struct stat info {};
      if (::fstat(handle.get(), &info) != 0)
        return failure(errno);
      if (S_ISLNK(info.st_mode)) {
        if (auto followed = follow(handle.get()); !followed)
          return std::unexpected(std::move(followed.error()));
        continue;
      }
      if (final)
        return Place(top_owned(), std::move(name));
      // Something else where a folder should be: what mkdir would answer
      // when folders are being made, what open would answer otherwise.
      if (!S_ISDIR(info.st_mode))
        return failure(trail ? EEXIST : ENOTDIR);
      stack_.push_back({std::move(handle), std::move(name)});
    }
  }

 private:
  struct Opened {
    Descriptor folder;
    std::string name;
  };

  int top() const { return stack_.empty() ? root_ : stack_.back().folder.get(); }

  Descriptor top_owned() {
    if (stack_.empty())
      return Descriptor::duplicate(root_);
    Descriptor folder = std::move(stack_.back().folder);
    stack_.pop_back();
    return folder;
  }

  // The walk ended on a folder (a link's target ending in "." or ".."): the
  // place is that folder's name in its parent.
  std::expected<Place, FsError> folder_as_place() {
    if (stack_.empty())
      return std::unexpected(FsError::invalid_path("path resolves to the vault root"));
    std::string name = std::move(stack_.back().name);
    stack_.pop_back();
    return Place(top_owned(), std::move(name));
  }

  std::expected<void, FsError> follow(int link) {
    if (++links_ > max_links)
      return failure(ELOOP);
    auto text = link_text(link);
    if (!text)
      return failure(text.error());
    std::vector<std::string> parts;
    if (text->front() == '/') {
      auto below = below_root(*text);
      if (!below)
        return std::unexpected(outside_the_vault());
      parts = std::move(*below);
      stack_.clear();
    } else {
      parts = split(*text);
    }
    pending_.insert(pending_.begin(), parts.begin(), parts.end());
    return {};
  }

  // The components of an absolute link target after the root, when it
  // starts with the root as registered or with its canonical form.
  std::optional<std::vector<std::string>> below_root(const std::string& target) const {
    if (auto below = after_root(target, path_components(root_path_)))
      return below;
    std::error_code error;
    const auto canonical = std::filesystem::canonical(root_path_, error);
    if (error)
      return std::nullopt;
    return after_root(target, path_components(canonical));
  }

  static std::optional<std::vector<std::string>> after_root(const std::filesystem::path& target,
                                                            const std::vector<std::string>& root) {
    auto parts = path_components(target);
    if (parts.size() < root.size() || !std::equal(root.begin(), root.end(), parts.begin()))
      return std::nullopt;
    parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(root.size()));
    return parts;
  }

  int root_;
  const std::filesystem::path& root_path_;
  std::vector<Opened> stack_;
  std::deque<std::string> pending_;
  int links_ = 0;
  int creations_ = 0;
};

}  // namespace

FolderTrail::~FolderTrail() {
  for (auto made = made_.rbegin(); made != made_.rend(); ++made)
    ::unlinkat(made->folder.get(), made->name.c_str(), AT_REMOVEDIR);
}

void FolderTrail::created(int folder, std::string name) {
  made_.push_back({Descriptor::duplicate(folder), std::move(name)});
}

FsError outside_the_vault() {
  return FsError::invalid_path("path resolves outside the vault root");
}

void use_walker(Walker walker) {
  chosen_walker = walker;
}

std::expected<VaultRoot, FsError> VaultRoot::open(const std::filesystem::path& root) {
  Descriptor descriptor(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!descriptor)
    return std::unexpected(FsError::vault_unavailable(lossy_text(root)));
  return VaultRoot(root, std::move(descriptor));
}

std::expected<Place, FsError> VaultRoot::place(const std::vector<std::string>& components,
                                               Last last, FolderTrail* trail) const {
  if (components.empty())
    return std::unexpected(FsError::invalid_path("path resolves to the vault root"));
  // As long a path as the system takes, counted from the root as registered:
  // a walk relative to held folders has no limit of its own, and the
  // folders it would make could then not be reached by path any more.
  std::size_t length = path_.native().size();
  for (const auto& component : components)
    length += 1 + component.size();
  if (length >= PATH_MAX)
    return failure(ENAMETOOLONG);
  // The kernel walks the folders on the way; the last component is looked at
  // here. Anything it will not do (a link on the way or at the end, a missing
  // folder) is left to the component walk, which decides.
  std::string folders;
  for (std::size_t i = 0; i + 1 < components.size(); ++i)
    folders += (i ? "/" : "") + components[i];
  Descriptor folder =
      folders.empty() ? Descriptor::duplicate(descriptor()) : kernel_folder(descriptor(), folders);
  if (folder) {
    const std::string& name = components.back();
    struct stat info {};
    const bool link = ::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISLNK(info.st_mode);
    if (last == Last::as_is || !link)
      return Place(std::move(folder), name);
  }
  Walk walk(descriptor(), path_);
  return walk.to_place(std::deque<std::string>(components.begin(), components.end()), last, trail);
}

std::expected<Descriptor, FsError> VaultRoot::open_folder(
    const std::vector<std::string>& components) const {
  if (components.empty()) {
    Descriptor root(::openat(descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root)
      return failure(errno);
    return root;
  }
  auto found = place(components, Last::follow);
  if (!found)
    return std::unexpected(std::move(found.error()));
  Descriptor folder(
      ::openat(found->folder(), found->c_name(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder)
    return failure(errno);
  return folder;
}

}  // namespace tarnwick::fs
