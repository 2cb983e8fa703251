#pragma once
// A secret service that never answers: it owns org.freedesktop.secrets on the session bus and
// holds every call. Shared by the host tests and the silent-keyring program of the window tests.
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace lark::test {

// A secret service that takes every call and answers none, until released; then it answers
// each held and later call as D-Bus does for a call that got no reply.
class SilentSecretService {
 public:
  // `on_call` is told (on GDBus's thread) the member name of each call that comes.
  explicit SilentSecretService(std::function<void(const char*)> on_call = {}) : on_call_(std::move(on_call)) {
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        std::getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection_) throw std::runtime_error(error ? error->message : "no bus");
    filter_ = g_dbus_connection_add_filter(connection_, &SilentSecretService::on_message, this, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.secrets", 4U),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) throw std::runtime_error(error ? error->message : "RequestName failed");
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    if (result != 1) throw std::runtime_error("could not own org.freedesktop.secrets");
  }

  SilentSecretService(const SilentSecretService&) = delete;
  SilentSecretService& operator=(const SilentSecretService&) = delete;

  ~SilentSecretService() {
    release();
    g_dbus_connection_remove_filter(connection_, filter_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  // Waits until at least `n` calls have come.
  bool wait_for_calls(std::size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return received_ >= n; });
  }

  void release() {
    std::vector<GDBusMessage*> held;
    {
      std::lock_guard lock(mutex_);
      released_ = true;
      held.swap(held_);
    }
    for (GDBusMessage* m : held) answer(m);
  }

 private:
  static GDBusMessage* on_message(GDBusConnection* /*connection*/, GDBusMessage* message, gboolean incoming,
                                  gpointer self_pointer) {
    auto* self = static_cast<SilentSecretService*>(self_pointer);
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    if (self->on_call_) self->on_call_(g_dbus_message_get_member(message));
    bool released = false;
    {
      std::lock_guard lock(self->mutex_);
      ++self->received_;
      released = self->released_;
      if (!released) self->held_.push_back(message);
    }
    self->changed_.notify_all();
    if (released) self->answer(message);
    return nullptr;  // taken: never dispatched, so never answered by GDBus
  }

  void answer(GDBusMessage* call) {
    GDBusMessage* reply =
        g_dbus_message_new_method_error(call, "org.freedesktop.DBus.Error.NoReply", "%s", "Did not receive a reply");
    g_dbus_connection_send_message(connection_, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
    g_object_unref(call);
  }

  std::function<void(const char*)> on_call_;
  GDBusConnection* connection_ = nullptr;
  guint filter_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t received_ = 0;
  bool released_ = false;
  std::vector<GDBusMessage*> held_;
};

}  // namespace lark::test
