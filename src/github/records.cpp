// The JSON forms of the client's replies.
#include "tarnwick/github/github.h"

namespace tarnwick::github {

// Turns the client's records into JSON objects with camelCase keys. Each conversion starts from an
// empty object and copies fields in; nothing is validated.
json::Json DeviceCode::to_json() const {
  json::Json out = json::Json::object();
  out["deviceCode"] = device_code;
  out["userCode"] = user_code;
  out["verificationUri"] = verification_uri;
  out["interval"] = interval;
  out["expiresIn"] = expires_in;
  return out;
}

json::Json DevicePoll::to_json() const {
  json::Json out = json::Json::object();
  // The status selects the keys, so a token or error text left in the record under another status
  // is not written.
  switch (status) {
    case Status::ok:
      out["status"] = "ok";
      out["accessToken"] = access_token;
      break;
    case Status::pending:
      out["status"] = "pending";
      break;
    case Status::failed:
      out["status"] = "failed";
      out["error"] = error;
      out["description"] = description;
      break;
  }
  return out;
}

json::Json GitHubUser::to_json() const {
  json::Json out = json::Json::object();
  out["login"] = login;
  // The key is written even without a name, as null. Both branches are wrapped because the
  // conditional needs one common type.
  out["name"] = name ? json::Json(*name) : json::Json(nullptr);
  return out;
}

json::Json GitHubRepository::to_json() const {
  json::Json out = json::Json::object();
  out["fullName"] = full_name;
  out["htmlUrl"] = html_url;
  out["cloneUrl"] = clone_url;
  out["sshUrl"] = ssh_url;
  out["defaultBranch"] = default_branch;
  out["private"] = is_private;
  return out;
}

}  // namespace tarnwick::github
