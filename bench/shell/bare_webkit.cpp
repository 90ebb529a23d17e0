// The peer of the start-up benchmark: a bare GTK window with one web view and
// nothing of ours. It prints when its page's first script ran (epoch
// milliseconds) and the mean cost of a script message with reply, over 200
// calls in a row, so the shell's figures can be read against what the web
// view itself costs.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

constexpr const char* kPage = R"(<!doctype html><html><body><script>
const firstScriptAt = Date.now();
(async () => {
  const handler = window.webkit.messageHandlers.bench;
  await handler.postMessage("warm up");
  const calls = 200;
  const start = performance.now();
  for (let i = 0; i < calls; i++) await handler.postMessage("ping");
  const perCallUs = Math.round(((performance.now() - start) * 1000) / calls);
  await handler.postMessage(`done FIRST ${firstScriptAt}\nROUNDTRIP_US ${perCallUs}`);
})();
</script></body></html>)";

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
  char* text = jsc_value_to_string(value);
  if (g_str_has_prefix(text, "done ")) {
    std::printf("%s\n", text + 5);
    std::fflush(stdout);
  }
  g_free(text);
  JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 720);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "http://localhost/");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
