// The content security policy sent with every response of the application
// scheme. Scripts run only from the application's own origin or when their
// hash is in the asset table (the boot page's inline script among them);
// nothing evaluates text as code; no plugins, no base address, no form
// targets, no frames either way. Styles, pictures, fonts, media, workers and
// fetches reach the own origin and, where the page needs them, local files
// through "asset:", data: and blob: addresses. Styles may be inline: the
// editor, the math and the diagram renderers write style elements at run
// time.
#pragma once

#include <string>
#include <string_view>

#include "tarnwick/assets/frontend_assets.h"

namespace tarnwick::assets {

// The policy of the response for the asset `key` (the key that was found).
std::string content_security_policy(const FrontendAssets& assets, std::string_view key);

}  // namespace tarnwick::assets
