// Credential store on the Secret Service (libsecret). Each entry is one item in the default
// collection, found by its service and user attributes; its label is the entry's target name.
// Reading and saving go through the service's own prompts, as libsecret's password functions
// do: a locked keyring is unlocked, and a missing default keyring is created. The calls block
// (for a prompt, until the user answers), so callers run them off the window's thread.
// The D-Bus path calls (creating a collection and learning that its prompt was dismissed) are
// marked unstable; libsecret's own store uses them for the same purpose.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <memory>
#include <mutex>

#include "larkspan/credentials/credentials.hpp"

namespace lark::credentials {
namespace {

const SecretSchema SCHEMA = {"org.larkspan.Credential",
                             SECRET_SCHEMA_NONE,
                             {
                                 {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                 {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                 {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                             },
                             0,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr};

// The label libsecret gives the default keyring it creates.
constexpr const char* DEFAULT_KEYRING_LABEL = "Default keyring";

constexpr const char* LOCKED_TEXT = "the keyring is locked and was not unlocked";
constexpr const char* NOT_CREATED_TEXT = "there is no default keyring, and none was created";
constexpr const char* NOT_RUNNING_TEXT = "no keyring service (Secret Service) is running";
constexpr const char* NO_ANSWER_TEXT = "the keyring service did not answer";

// One exchange with the keyring at a time: calls that come while an unlock prompt is open wait
// for it and then find the keyring unlocked, instead of raising a second prompt.
std::mutex g_store_mutex;

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
  void operator()(void* o) const { g_object_unref(o); }
};
struct HashUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ListFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
struct GFree {
  void operator()(gchar* s) const { g_free(s); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Unreachable or locked stores are told apart from other failures: the first mean "try again
// once the keyring is running and unlocked", the others are faults of the store.
Error classify(GError* error) {
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER: return Error{ErrorKind::NoStorageAccess, NOT_RUNNING_TEXT};
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT: return Error{ErrorKind::NoStorageAccess, NO_ANSWER_TEXT};
      default: break;
    }
  }
  if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_TIMED_OUT) {
    return Error{ErrorKind::NoStorageAccess, NO_ANSWER_TEXT};
  }
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
    return Error{ErrorKind::NoStorageAccess, LOCKED_TEXT};
  }
  std::string text = error->message ? error->message : "unknown error";
  const bool no_access = error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
                         (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT);
  return Error{no_access ? ErrorKind::NoStorageAccess : ErrorKind::PlatformFailure, std::move(text)};
}

std::unique_ptr<GHashTable, HashUnref> attributes(const std::string& service, const std::string& user) {
  // The table borrows the strings; the caller keeps them alive while it is used.
  std::unique_ptr<GHashTable, HashUnref> table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("user"), const_cast<char*>(user.c_str()));
  return table;
}

std::optional<Error> connect(std::unique_ptr<SecretService, GObjectUnref>& out, SecretServiceFlags flags) {
  GError* raw = nullptr;
  SecretService* service = secret_service_get_sync(flags, nullptr, &raw);
  ErrorPtr error(raw);
  if (service == nullptr) {
    return error ? classify(error.get()) : Error{ErrorKind::NoStorageAccess, "the secret service is not available"};
  }
  out.reset(service);
  return std::nullopt;
}

struct Created {
  bool done = false;
  gchar* path = nullptr;
  GError* error = nullptr;
};

void on_created(GObject* source, GAsyncResult* result, gpointer data) {
  auto* created = static_cast<Created*>(data);
  created->path = secret_service_create_collection_dbus_path_finish(reinterpret_cast<SecretService*>(source), result,
                                                                    &created->error);
  created->done = true;
}

// Creates the default collection through its prompt, on a main context of our own that is run
// until nothing is left on it: the _sync call's private context is dropped while the prompt's
// D-Bus proxy still has clean-up queued on it, which leaked with every new keyring.
gchar* create_collection(SecretService* service, GHashTable* properties, ErrorPtr& error) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  Created created;
  secret_service_create_collection_dbus_path(service, properties, SECRET_COLLECTION_DEFAULT,
                                             SECRET_COLLECTION_CREATE_NONE, nullptr, &on_created, &created);
  while (!created.done) g_main_context_iteration(context, TRUE);
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  error.reset(created.error);
  return created.path;
}

// The default collection; when there is none, it is created through the service's prompt
// ("choose a password for the new keyring"), as libsecret's own store does.
std::optional<Error> default_collection(SecretService* service, std::unique_ptr<SecretCollection, GObjectUnref>& out) {
  GError* raw = nullptr;
  out.reset(
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
  ErrorPtr error(raw);
  if (error) return classify(error.get());
  if (out) return std::nullopt;

  std::unique_ptr<GHashTable, HashUnref> properties(
      g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, reinterpret_cast<GDestroyNotify>(g_variant_unref)));
  g_hash_table_insert(properties.get(), const_cast<char*>("org.freedesktop.Secret.Collection.Label"),
                      g_variant_ref_sink(g_variant_new_string(DEFAULT_KEYRING_LABEL)));
  std::unique_ptr<gchar, GFree> path(create_collection(service, properties.get(), error));
  if (error) return classify(error.get());
  // A dismissed prompt answers the empty path "/".
  if (!path || std::string_view(path.get()) == "/") return Error{ErrorKind::NoStorageAccess, NOT_CREATED_TEXT};
  raw = nullptr;
  out.reset(secret_collection_new_for_dbus_path_sync(service, path.get(), SECRET_COLLECTION_NONE, nullptr, &raw));
  error.reset(raw);
  if (error) return classify(error.get());
  if (!out) return Error{ErrorKind::NoStorageAccess, NOT_CREATED_TEXT};
  return std::nullopt;
}

// Unlocks through the service's prompt; a dismissed prompt leaves the object locked.
std::optional<Error> unlock(SecretService* service, gpointer object) {
  GList one{object, nullptr, nullptr};
  GError* raw = nullptr;
  const gint unlocked = secret_service_unlock_sync(service, &one, nullptr, nullptr, &raw);
  ErrorPtr error(raw);
  if (error) return classify(error.get());
  if (unlocked < 1) return Error{ErrorKind::NoStorageAccess, LOCKED_TEXT};
  return std::nullopt;
}

}  // namespace

std::optional<Error> Entry::set_password(std::string_view password) const {
  if (auto e = check_password(password)) return e;
  std::lock_guard lock(g_store_mutex);
  std::unique_ptr<SecretService, GObjectUnref> service;
  if (auto e = connect(
          service, static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION | SECRET_SERVICE_LOAD_COLLECTIONS))) {
    return e;
  }
  std::unique_ptr<SecretCollection, GObjectUnref> collection;
  if (auto e = default_collection(service.get(), collection)) return e;
  if (secret_collection_get_locked(collection.get())) {
    if (auto e = unlock(service.get(), collection.get())) return e;
  }

  auto attrs = attributes(service_, user_);
  // libsecret copies the value into its own non-pageable memory and wipes it when released.
  std::unique_ptr<SecretValue, ValueUnref> value(
      secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain"));
  const std::string label = target_name();
  GError* raw = nullptr;
  std::unique_ptr<SecretItem, GObjectUnref> item(secret_item_create_sync(
      collection.get(), &SCHEMA, attrs.get(), label.c_str(), value.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, &raw));
  ErrorPtr error(raw);
  if (error) return classify(error.get());
  if (!item) return Error{ErrorKind::PlatformFailure, "the item was not created"};
  return std::nullopt;
}

std::optional<Error> Entry::get_password(Secret& out) const {
  std::lock_guard lock(g_store_mutex);
  std::unique_ptr<SecretService, GObjectUnref> service;
  if (auto e = connect(service, SECRET_SERVICE_OPEN_SESSION)) return e;
  auto attrs = attributes(service_, user_);
  GError* raw = nullptr;
  // Locked items too: a password locked away is unlocked through the prompt, and one that stays
  // locked is told apart from one that is not there.
  std::unique_ptr<GList, ListFree> items(secret_service_search_sync(
      service.get(), &SCHEMA, attrs.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      &raw));
  ErrorPtr error(raw);
  if (error) return classify(error.get());
  if (!items) return Error{ErrorKind::NoEntry, ""};
  SecretItem* item = nullptr;
  for (GList* l = items.get(); l != nullptr; l = l->next) {
    auto* candidate = static_cast<SecretItem*>(l->data);
    if (!secret_item_get_locked(candidate)) {
      item = candidate;
      break;
    }
  }
  if (item == nullptr) return Error{ErrorKind::NoStorageAccess, LOCKED_TEXT};
  std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
  if (!value) {
    raw = nullptr;
    GList one{item, nullptr, nullptr};
    if (!secret_item_load_secrets_sync(&one, nullptr, &raw)) {
      error.reset(raw);
      return error ? classify(error.get()) : Error{ErrorKind::PlatformFailure, "the secret could not be loaded"};
    }
    value.reset(secret_item_get_secret(item));
    if (!value) return Error{ErrorKind::NoEntry, ""};
  }
  gsize size = 0;
  const gchar* bytes = secret_value_get(value.get(), &size);
  if (!g_utf8_validate(bytes, static_cast<gssize>(size), nullptr)) {
    return Error{ErrorKind::BadEncoding, "the stored password is not valid UTF-8"};
  }
  out = Secret(std::string(bytes, size));
  return std::nullopt;
}

}  // namespace lark::credentials
