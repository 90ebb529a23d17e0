// WebDriver sessions on the shared web context.
#include "automation.h"

#include <cstdio>
#include <cstring>

#include "tarnwick/platform/glib/owned.h"

namespace tarnwick::platform::gtk {
namespace {

using ApplicationInfo = glib::Handle<WebKitApplicationInfo, webkit_application_info_unref>;

struct AutomationHost {
  std::string name;
  std::string version;
  std::function<WebKitWebView*()> main_view;
};

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  // The session drives the window that exists; it never opens a page of its
  // own. WebKit takes the view as a new reference.
  WebKitWebView* view = static_cast<AutomationHost*>(data)->main_view();
  if (view == nullptr)
    return nullptr;
  return WEBKIT_WEB_VIEW(g_object_ref(view));
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* host = static_cast<AutomationHost*>(data);
  ApplicationInfo info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), host->name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(host->version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info.get(), static_cast<guint64>(major),
                                      static_cast<guint64>(minor), static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), host);
}

}  // namespace

ShellArguments split_shell_arguments(int argc, char** argv) {
  ShellArguments arguments;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], kAutomationFlag) == 0)
      arguments.automation = true;
    else
      arguments.rest.push_back(argv[i]);
  }
  arguments.rest.push_back(nullptr);
  return arguments;
}

void allow_automation(WebKitWebContext* context, const std::string& name,
                      const std::string& version, std::function<WebKitWebView*()> main_view) {
  // Lives as long as the context, which is the whole run.
  auto* host = new AutomationHost{name, version, std::move(main_view)};
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect_data(
      context, "automation-started", G_CALLBACK(on_automation_started), host,
      [](gpointer data, GClosure*) { delete static_cast<AutomationHost*>(data); },
      G_CONNECT_DEFAULT);
}

}  // namespace tarnwick::platform::gtk
