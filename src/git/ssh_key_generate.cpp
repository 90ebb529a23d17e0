// Making a new Ed25519 key pair in the user's ".ssh" folder. Both files are
// created with O_CREAT | O_EXCL | O_NOFOLLOW, so an existing file or a link
// in either place is never written through, and the private key is readable
// by its owner only from its first byte.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "detail/openssh_key.h"
#include "detail/text.h"
#include "tarnwick/errors/try.h"
#include "tarnwick/git/ssh_keys.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git::accounts {
namespace {

namespace stdfs = std::filesystem;

// The explicit length 3 keeps the NUL in the set; built from the literal alone, the view would end
// before it and search for "\n\r" only.
bool holds_line_break_or_nul(std::string_view text) {
  return text.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos;
}

GitError already_exists(const std::string& name) {
  return GitError::plain("A key named \u2018" + name + "\u2019 already exists.");
}

// Reads `errno`, so it must be called directly after the failing system call, before another call
// can change it. In a return statement it runs before the `File` destructor closes the descriptor.
GitError last_system_error() {
  return GitError::from_io(std::error_code(errno, std::generic_category()));
}

// Closes the descriptor on every path.
class File {
 public:
  explicit File(int descriptor) : descriptor_(descriptor) {}
  // A copy would close the same descriptor twice, perhaps after its number was given to another
  // file.
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() {
    // A failed open leaves -1 here, and there is nothing to close.
    if (descriptor_ >= 0)
      ::close(descriptor_);
  }
  int get() const { return descriptor_; }

 private:
  int descriptor_;
};

// Creates the file new with `mode` and writes the whole text.
std::expected<void, GitError> write_new(const stdfs::path& path, std::string_view text, mode_t mode,
                                        const std::string& name) {
  // The process umask can take bits away from `mode` but not add them, so 0600 never opens up to
  // others here.
  const File file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (file.get() < 0) {
    // A link in the last place can be reported by either code, EEXIST from the exclusive create or
    // ELOOP from the refusal to follow; to the user both mean the name is taken.
    if (errno == EEXIST || errno == ELOOP)
      return std::unexpected(already_exists(name));
    return std::unexpected(last_system_error());
  }
  while (!text.empty()) {
    // One write may take less than it was given: if 150 of 400 bytes go out, the view shrinks to
    // the last 250 and the loop continues. An interrupted call wrote nothing, so it is repeated
    // unchanged.
    const ssize_t written = ::write(file.get(), text.data(), text.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return std::unexpected(last_system_error());
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  // The destructor ignores the result of close, so a delayed write error has to be caught here.
  if (::fsync(file.get()) != 0)
    return std::unexpected(last_system_error());
  return {};
}

// The file name of a key: trimmed, with "/" and "\" turned into "-".
std::expected<std::string, GitError> file_name_of(const std::string& name) {
  std::string cleaned(detail::trim(name));
  // Without separators the name stays one path component inside the key folder. "work/laptop"
  // becomes "work-laptop", and "../x" becomes "..-x", which the leading dot check then rejects.
  std::replace(cleaned.begin(), cleaned.end(), '/', '-');
  std::replace(cleaned.begin(), cleaned.end(), '\\', '-');
  if (cleaned.empty() || cleaned.starts_with('.'))
    return std::unexpected(GitError::plain("Provide a name for the key."));
  // The path goes to open as a C string, which a NUL would cut short.
  if (holds_line_break_or_nul(cleaned))
    return std::unexpected(
        GitError::plain("A key name cannot hold a line break or a NUL character."));
  return cleaned;
}

// Looks at the link itself, so a dangling link counts as something there. A path that cannot be
// examined answers false, which leaves the decision to the exclusive create in `write_new`.
bool something_at(const stdfs::path& path) {
  std::error_code error;
  const auto status = stdfs::symlink_status(path, error);
  return !error && status.type() != stdfs::file_type::not_found;
}

std::expected<detail::Ed25519Pair, GitError> new_pair() {
  // A repeated call answers 1, so only a negative value is a failure. This must come before the
  // random bytes are drawn.
  if (sodium_init() < 0)
    return std::unexpected(
        GitError::plain("Could not create the SSH key: the random source is unavailable"));
  secure::SecureBytes seed(crypto_sign_SEEDBYTES);
  randombytes_buf(seed.data(), seed.size());
  detail::Ed25519Pair pair;
  // libsodium writes through the raw pointer, so the buffer needs its full size beforehand.
  pair.secret_key.resize(crypto_sign_SECRETKEYBYTES);
  if (crypto_sign_seed_keypair(pair.public_key.data(), pair.secret_key.data(), seed.data()) != 0)
    return std::unexpected(
        GitError::plain("Could not create the SSH key: the key pair could not be derived"));
  return pair;
}

}  // namespace

// The mode is changed through the open descriptor, so it lands on the file that was opened even if
// the path is replaced meanwhile. When the open fails, fchmod is skipped and `errno` still
// describes the open.
std::expected<void, GitError> restrict(const stdfs::path& path) {
  const File file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0 || ::fchmod(file.get(), 0600) != 0)
    return std::unexpected(last_system_error());
  return {};
}

std::expected<SshKey, GitError> generate_ssh_key(const std::string& name,
                                                 const std::string& comment) {
  const auto folder = ssh_directory();
  if (!folder)
    return std::unexpected(GitError::plain("There is no home directory to keep keys in."));
  std::error_code error;
  stdfs::create_directories(*folder, error);
  if (error)
    return std::unexpected(GitError::from_io(error));
  TARNWICK_TRY_ASSIGN(const std::string file_name, file_name_of(name));
  const stdfs::path private_key = *folder / file_name;
  const stdfs::path public_key = *folder / (file_name + ".pub");
  // Both names are checked before a key is made, so a leftover ".pub" file stops the call before a
  // private key is written.
  if (something_at(private_key) || something_at(public_key))
    return std::unexpected(already_exists(file_name));
  // A line break would end the public key line early.
  if (holds_line_break_or_nul(comment))
    return std::unexpected(GitError::plain(
        "Could not write the SSH key: a comment cannot hold a line break or a NUL character"));

  TARNWICK_TRY_ASSIGN(const auto pair, new_pair());
  const std::uint32_t check = randombytes_random();
  std::string private_text = detail::openssh_private_file(pair, check, comment);
  // Declared after the text it guards, so it is destroyed first, while the string still exists, on
  // each return below.
  const secure::WipeOnExit wipe_private(private_text);
  const std::string public_line = detail::openssh_public_line(pair.public_key, comment);

  TARNWICK_TRY(write_new(private_key, private_text, 0600, file_name));
  TARNWICK_TRY(write_new(public_key, public_line + "\n", 0644, file_name));
  // The umask may have cut the mode at creation; this sets exactly 0600.
  TARNWICK_TRY(restrict(private_key));
  // The returned line has no final newline, matching what the key list gives after trimming the
  // file.
  return SshKey{utf8::lossy(private_key.string()), utf8::lossy(public_key.string()), comment,
                public_line};
}

}  // namespace tarnwick::git::accounts
