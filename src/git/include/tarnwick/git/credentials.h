// The credentials of every connection to a remote, and the options that
// carry them. libgit2 asks the callback whenever the transport needs a
// credential; it answers, in this order, a stored HTTPS token, the SSH key
// the repository names (else the SSH agent), a user name alone, or the
// system default where libgit2 allows it, and gives up with
// "authenticationFailed" from the fourth request of one connection on.
//
// A token is read from the key store under the account of the address
// libgit2 hands the callback (so a redirect to another host gets none) and
// goes only to https, or to http on this machine itself.
#pragma once

#include <optional>
#include <string>

#include <git2.h>

namespace tarnwick::git::remotes {

// The state of one connection; it must outlive every libgit2 call that uses
// the options built over it.
struct CallbackState {
  explicit CallbackState(std::optional<std::string> key) : key_path(std::move(key)) {}

  // The private key file to offer for SSH; none: the agent.
  std::optional<std::string> key_path;
  // Credential requests so far.
  int attempts = 0;
  // The first reference the server refused during a push, with its text.
  std::optional<std::string> refused_reference;
  std::string refusal;
};

// The give-up text of the fourth request.
inline constexpr const char* kNoUsableCredentials =
    "Authentication failed: no usable credentials for this remote.";

// The callbacks of one connection: the credentials, and the server's
// per-reference answers to a push.
git_remote_callbacks callbacks(CallbackState& state);
// Fetch options: the callbacks, pruning on, redirects followed for the
// initial request only, everything else at libgit2's defaults.
git_fetch_options fetch_options(CallbackState& state);
// Push options: the callbacks, redirects for the initial request only.
git_push_options push_options(CallbackState& state);
// Connection options for a connect of our own (probe, listing, push).
git_remote_connect_options connect_options(CallbackState& state);

// The credential callback itself (libgit2's git_credential_acquire_cb), with
// a CallbackState as payload.
int acquire_credential(git_credential** out, const char* url, const char* username_from_url,
                       unsigned int allowed_types, void* payload);

// True when a token may be sent to the address: https, or http to a loopback
// host.
bool may_carry_token(const std::string& url);

}  // namespace tarnwick::git::remotes
