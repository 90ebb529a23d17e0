// The credential callback of every connection and the options that carry it.
#include "tarnwick/git/credentials.h"

#include "tarnwick/git/accounts.h"
#include "tarnwick/key_store/key_store.h"

namespace tarnwick::git::remotes {
namespace {

// Supplies libgit2 with credentials and collects refused pushes for fetch, push and plain
// connections. The three option builders all install the same callbacks, whose payload is the
// caller's CallbackState. acquire_credential counts its attempts there and push_answer leaves the
// refusal there, so the state must outlive the options and every operation run with them.
CallbackState& state_of(void* payload) {
  return *static_cast<CallbackState*>(payload);
}

// The give-up: GIT_EAUTH, so that the operation fails "authenticationFailed".
int give_up() {
  git_error_set_str(GIT_ERROR_NET, kNoUsableCredentials);
  return GIT_EAUTH;
}

// The stored token of the address, when there is one and it may go there.
std::optional<std::string> token_for(const std::string& url) {
  // Asked before the key store is read, so an address that may not carry a token never causes a
  // lookup.
  if (!may_carry_token(url))
    return std::nullopt;
  const auto account = accounts::credential_account_for(url);
  if (!account)
    return std::nullopt;
  auto secret = key_store::secret(*account);
  // A failed read and a missing item both count as no token, and the caller goes on to the other
  // credential types.
  if (!secret || !*secret)
    return std::nullopt;
  return **secret;
}

std::string public_key_of(const std::string& private_key) {
  std::filesystem::path path(private_key);
  // Replaces the last extension or adds one: "id_ed25519" gives "id_ed25519.pub", "work.pem" gives
  // "work.pub".
  path.replace_extension("pub");
  return path.string();
}

int push_answer(const char* reference, const char* status, void* payload) {
  CallbackState& state = state_of(payload);
  // A null status means the remote accepted the reference. Only the first refusal is kept; as the
  // callback still returns 0, the caller learns of it from the state alone.
  if (status != nullptr && !state.refused_reference) {
    state.refused_reference = reference;
    state.refusal = "The remote refused \u2018" + std::string(reference) +
                    "\u2019: " + std::string(status) + ".";
  }
  return 0;
}

}  // namespace

int acquire_credential(git_credential** out, const char* url, const char* username_from_url,
                       unsigned int allowed_types, void* payload) {
  CallbackState& state = state_of(payload);
  // libgit2 asks again after a rejected credential, so without a limit a bad token would be
  // offered endlessly. Calls 1 to 3 may answer and the fourth gives up; a question for the
  // username alone counts too.
  if (++state.attempts > 3)
    return give_up();
  const std::string address = url != nullptr ? url : "";
  const std::optional<std::string> user =
      username_from_url != nullptr ? std::optional<std::string>(username_from_url) : std::nullopt;

  if (allowed_types & GIT_CREDENTIAL_USERPASS_PLAINTEXT) {
    if (const auto token = token_for(address)) {
      const std::string name = user && !user->empty() ? *user : "x-access-token";
      return git_credential_userpass_plaintext_new(out, name.c_str(), token->c_str());
    }
  }
  const std::string ssh_user = user ? *user : "git";
  if (allowed_types & GIT_CREDENTIAL_SSH_KEY) {
    if (!state.key_path)
      return git_credential_ssh_key_from_agent(out, ssh_user.c_str());
    const std::string public_key = public_key_of(*state.key_path);
    std::error_code ignored;
    // Without a public key file, null is passed instead of a path that does not exist.
    const bool has_public = std::filesystem::exists(public_key, ignored);
    return git_credential_ssh_key_new(out, ssh_user.c_str(),
                                      has_public ? public_key.c_str() : nullptr,
                                      state.key_path->c_str(), nullptr);
  }
  // SSH asks for the name alone when the address has none, then calls again for the key, so both
  // answers must use the same ssh_user.
  if (allowed_types & GIT_CREDENTIAL_USERNAME)
    return git_credential_username_new(out, ssh_user.c_str());
  if (allowed_types & GIT_CREDENTIAL_DEFAULT)
    return git_credential_default_new(out);
  return give_up();
}

git_remote_callbacks callbacks(CallbackState& state) {
  git_remote_callbacks out;
  git_remote_init_callbacks(&out, GIT_REMOTE_CALLBACKS_VERSION);
  out.credentials = &acquire_credential;
  out.push_update_reference = &push_answer;
  out.payload = &state;
  return out;
}

git_fetch_options fetch_options(CallbackState& state) {
  git_fetch_options out;
  git_fetch_options_init(&out, GIT_FETCH_OPTIONS_VERSION);
  out.callbacks = callbacks(state);
  out.prune = GIT_FETCH_PRUNE;
  // Redirects are followed on the first request only, so later ones cannot be sent on to another
  // host.
  out.follow_redirects = GIT_REMOTE_REDIRECT_INITIAL;
  return out;
}

git_push_options push_options(CallbackState& state) {
  git_push_options out;
  git_push_options_init(&out, GIT_PUSH_OPTIONS_VERSION);
  out.callbacks = callbacks(state);
  out.follow_redirects = GIT_REMOTE_REDIRECT_INITIAL;
  return out;
}

git_remote_connect_options connect_options(CallbackState& state) {
  git_remote_connect_options out;
  git_remote_connect_options_init(&out, GIT_REMOTE_CONNECT_OPTIONS_VERSION);
  out.callbacks = callbacks(state);
  out.follow_redirects = GIT_REMOTE_REDIRECT_INITIAL;
  return out;
}

}  // namespace tarnwick::git::remotes
