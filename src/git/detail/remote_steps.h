// Steps shared by the remote operations: looking a remote up, the advertised
// references of one connection, and pushes that read the server's answer for
// every reference.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <git2.h>

#include "tarnwick/git/credentials.h"
#include "tarnwick/git/error.h"
#include "tarnwick/git/handles.h"

namespace tarnwick::git::detail {

using RemoteHandle = git::Remote;

// The remote of that name, or libgit2's error.
std::expected<RemoteHandle, GitError> lookup_remote(git_repository* repository,
                                                    const std::string& name);

// One reference a remote advertises.
struct AdvertisedRef {
  std::string name;
  git_oid id;
};

// Connects in `direction` with the state's callbacks and reads what the
// remote advertises; the connection stays open.
std::expected<std::vector<AdvertisedRef>, GitError> connect_and_list(git_remote* remote,
                                                                     git_direction direction,
                                                                     remotes::CallbackState& state);

// Runs over the advertised references of the push's own connection before
// anything is sent; an error stops the push.
using PushCheck = std::function<std::expected<void, GitError>(const std::vector<AdvertisedRef>&)>;

// Pushes the refspecs over one connection, offering the SSH key the remote's
// repository names: connect, the check (when given), upload, then the
// remote-tracking references. A reference the server refuses fails the push
// with its text as "pushRejected", or as `refusal_kind` when one is given.
std::expected<void, GitError> push_refspecs(
    git_remote* remote, const std::vector<std::string>& refspecs, const PushCheck& check = {},
    std::optional<GitErrorKind> refusal_kind = std::nullopt);

}  // namespace tarnwick::git::detail
