// The key-store commands. All four run on the blocking pool: the credential
// store's calls block their thread.
#include "tarnwick/key_store/commands.h"

#include "tarnwick/command/table.h"
#include "tarnwick/key_store/account_index.h"
#include "tarnwick/key_store/key_store.h"

namespace tarnwick::key_store {

using namespace tarnwick::command;

// Ties four command names to the functions that carry them out. The descriptors after each lambda
// match its parameters one for one and in the same order, so a changed parameter list needs the
// same change there. Set, delete and list share one AccountIndex; get goes without it.
void register_key_store_commands(CommandTable& table) {
  table.add_async(
      "key_store_set",
      [](const std::string& account, const std::string& secret, AccountIndex& index) {
        return key_store_set(account, secret, index);
      },
      Arg<std::string>{"account"}, Arg<std::string>{"secret"}, State<AccountIndex>{"index"});
  // An account without an item succeeds with an empty optional, so the caller can tell it from an
  // error.
  table.add_async(
      "key_store_get", [](const std::string& account) { return secret(account); },
      Arg<std::string>{"account"});
  table.add_async(
      "key_store_delete",
      [](const std::string& account, AccountIndex& index) {
        return key_store_delete(account, index);
      },
      Arg<std::string>{"account"}, State<AccountIndex>{"index"});
  table.add_async(
      "key_store_list_accounts", [](AccountIndex& index) { return key_store_list_accounts(index); },
      State<AccountIndex>{"index"});
}

}  // namespace tarnwick::key_store
