// The system's credential store on Linux: the freedesktop Secret Service
// (GNOME Keyring, KWallet) reached through libsecret over the session bus.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "tarnwick/platform/credential_store.h"

namespace tarnwick::platform {

// Connects to the Secret Service. Fails with the service's error text when
// there is no session bus or no service on it.
std::expected<std::shared_ptr<CredentialStore>, std::string> open_secret_service();

}  // namespace tarnwick::platform
