/*
 * Creates the web context and the view settings. The context's site data and cache go in a folder
 * named by the identifier under the user's XDG data and cache folders.
 */
#include "web_engine.hpp"

namespace lark::shell::gtk {

WebKitWebContext* new_web_context(const std::string& identifier) {
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr);
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(data);
  // The context keeps its own reference to the data manager, so the local one is released here.
  g_object_unref(data);
  // The sandbox setting takes effect only if it is made before the context starts any web process.
  webkit_web_context_set_sandbox_enabled(ctx, TRUE);
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return ctx;
}

WebKitSettings* new_web_settings() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  return settings;
}

}  // namespace lark::shell::gtk
