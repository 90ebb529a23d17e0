// Remote lookup, the advertised references of a connection, and pushes that
// hear the server's answer for every reference.
#include "detail/remote_steps.h"

#include "detail/frame.h"
#include "detail/names.h"
#include "tarnwick/git/accounts.h"

namespace tarnwick::git::detail {
namespace {

// Disconnects on every path out of a push.
class Connected {
 public:
  explicit Connected(git_remote* remote) : remote_(remote) {}
  Connected(const Connected&) = delete;
  Connected& operator=(const Connected&) = delete;
  ~Connected() { git_remote_disconnect(remote_); }

 private:
  git_remote* remote_;
};

}  // namespace

std::expected<RemoteHandle, GitError> lookup_remote(git_repository* repository,
                                                    const std::string& name) {
  if (holds_nul(name))
    return std::unexpected(
        GitError::plain("This vault has no remote named \u2018" + name + "\u2019."));
  git_remote* raw = nullptr;
  TARNWICK_GIT_TRY(git_remote_lookup(&raw, repository, name.c_str()));
  return RemoteHandle(raw);
}

std::expected<std::vector<AdvertisedRef>, GitError> connect_and_list(
    git_remote* remote, git_direction direction, remotes::CallbackState& state) {
  const git_remote_connect_options options = remotes::connect_options(state);
  TARNWICK_GIT_TRY(git_remote_connect_ext(remote, direction, &options));
  const git_remote_head** heads = nullptr;
  std::size_t count = 0;
  TARNWICK_GIT_TRY(git_remote_ls(&heads, &count, remote));
  std::vector<AdvertisedRef> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    out.push_back({heads[i]->name, heads[i]->oid});
  return out;
}

std::expected<void, GitError> push_refspecs(git_remote* remote,
                                            const std::vector<std::string>& refspecs,
                                            const PushCheck& check,
                                            std::optional<GitErrorKind> refusal_kind) {
  remotes::CallbackState state(accounts::ssh_key_for(git_remote_owner(remote)));
  auto advertised = connect_and_list(remote, GIT_DIRECTION_PUSH, state);
  const Connected connection(remote);
  if (!advertised)
    return std::unexpected(std::move(advertised.error()));
  if (check)
    TARNWICK_TRY(check(*advertised));

  const git_push_options options = remotes::push_options(state);
  const PathspecView specs(refspecs);
  TARNWICK_GIT_TRY(git_remote_upload(remote, specs.get(), &options));
  if (state.refused_reference) {
    return std::unexpected(
        GitError::of_kind(refusal_kind.value_or(GitErrorKind::push_rejected), state.refusal));
  }
  TARNWICK_GIT_TRY(git_remote_update_tips(remote, &options.callbacks, 0,
                                          GIT_REMOTE_DOWNLOAD_TAGS_UNSPECIFIED, nullptr));
  return {};
}

}  // namespace tarnwick::git::detail
