// git-credential-tarnwick {get|store|erase}: a Git credential helper over the
// application's secret store (the Secret Service, service "Tarnwick"), under
// the account names the application itself uses, so that the git command
// line and the application share one set of tokens.
//
// It writes only secret-store items: the application's index of account
// names belongs to the running application, which rewrites it from memory.
// Secrets go to git on standard output and nowhere else; messages on standard
// error never carry one.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "request.h"
#include "tarnwick/key_store/key_store.h"
#include "tarnwick/secure/wipe.h"

namespace {

using tarnwick::git::credential_helper::Request;
namespace key_store = tarnwick::key_store;

int complain(std::string_view text) {
  std::fprintf(stderr, "git-credential-tarnwick: %.*s\n", static_cast<int>(text.size()),
               text.data());
  return 1;
}

int get(const Request& request, const key_store::Entry& entry) {
  auto secret = entry.store->read_password(key_store::kService, entry.account);
  if (!secret)
    return complain("the secret store could not be read: " + secret.error());
  if (!*secret)
    return 0;
  tarnwick::secure::WipeOnExit wipe(**secret);
  const std::string user =
      request.username && !request.username->empty() ? *request.username : "x-access-token";
  std::string answer = "username=" + user + "\npassword=" + **secret + "\n";
  tarnwick::secure::WipeOnExit wipe_answer(answer);
  std::fwrite(answer.data(), 1, answer.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int store(const Request& request, const key_store::Entry& entry) {
  if (!request.password || request.password->empty())
    return 0;
  auto written = entry.store->write_password(key_store::kService, entry.account, *request.password);
  if (!written)
    return complain("the secret store refused the credential: " + written.error());
  return 0;
}

// With a password, only an item holding that password is removed, so a
// rejected old secret never takes a newer one with it.
int erase(const Request& request, const key_store::Entry& entry) {
  if (request.password) {
    auto secret = entry.store->read_password(key_store::kService, entry.account);
    if (!secret)
      return complain("the secret store could not be read: " + secret.error());
    if (!*secret)
      return 0;
    tarnwick::secure::WipeOnExit wipe(**secret);
    if (**secret != *request.password)
      return 0;
  }
  auto removed = entry.store->delete_password(key_store::kService, entry.account);
  if (!removed)
    return complain("the secret store could not remove the credential: " + removed.error());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2)
    return complain("usage: git-credential-tarnwick get|store|erase");
  const std::string_view operation = argv[1];
  // Operations a later git may add are ignored, as git expects of helpers.
  if (operation != "get" && operation != "store" && operation != "erase")
    return 0;

  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const tarnwick::secure::WipeOnExit wipe_input(input);
  const auto request = tarnwick::git::credential_helper::parse_request(input);
  if (!request)
    return complain("the request holds a NUL character");
  const auto account = tarnwick::git::credential_helper::account_of(*request);
  if (!account)
    return 0;

  if (auto installed = key_store::install(); !installed)
    return complain(installed.error().display());
  auto entry = key_store::entry(*account);
  if (!entry)
    return complain(entry.error().display());
  if (operation == "get")
    return get(*request, *entry);
  if (operation == "store")
    return store(*request, *entry);
  return erase(*request, *entry);
}
