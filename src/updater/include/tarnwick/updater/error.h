// The updater's one error type: what failed, and the text the page is shown.
#pragma once

#include <string>

namespace tarnwick::updater {

struct UpdaterError {
  enum class Kind {
    settings,   // the plugin's settings are malformed
    no_key,     // this build has no update key
    key,        // a public key cannot be read
    signature,  // a signature cannot be read or does not verify
    manifest,   // the release manifest cannot be fetched or read
    download,   // the update cannot be downloaded
    install,    // the update cannot be put in place
    resource,   // no such update, or it was not downloaded
    arguments,  // a command's arguments are malformed
  };

  Kind kind;
  std::string message;

  const std::string& display() const { return message; }
};

}  // namespace tarnwick::updater
