// The policy text: fixed directives around the script sources of the page.
#include "tarnwick/assets/policy.h"

namespace tarnwick::assets {

// Builds the policy text by placing the script hashes that csp_hashes returns for the key between
// fixed directives. Each source follows a space, and the script-src list stays open until the next
// literal begins with a semicolon. Hashes of another kind are left out.
std::string content_security_policy(const FrontendAssets& assets, std::string_view key) {
  std::string policy = "default-src 'self'; script-src 'self'";
  for (const CspHash& hash : assets.csp_hashes(key)) {
    if (hash.kind != "script")
      continue;
    policy += ' ';
    policy += hash.text;
  }
  policy +=
      "; style-src 'self' 'unsafe-inline'"
      "; img-src 'self' asset: data: blob:"
      "; font-src 'self' asset: data:"
      "; media-src 'self' asset: data: blob:"
      "; worker-src 'self' blob:"
      "; connect-src 'self' asset: data: blob:"
      "; frame-src 'none'"
      "; object-src 'none'"
      "; base-uri 'none'"
      "; form-action 'none'"
      "; frame-ancestors 'none'";
  return policy;
}

}  // namespace tarnwick::assets
