// Credential store on the Secret Service (libsecret). Each entry is one item in the default
// collection, found by its service and user attributes; its label is the entry's target name.
#include <libsecret/secret.h>

#include <memory>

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
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Unreachable or locked stores are told apart from other failures: the first mean "try again
// once the keyring is running and unlocked", the others are faults of the store.
Error classify(GError* error) {
  std::string text = error->message ? error->message : "unknown error";
  const bool no_access = error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
                         (error->domain == SECRET_ERROR &&
                          (error->code == SECRET_ERROR_IS_LOCKED || error->code == SECRET_ERROR_NO_SUCH_OBJECT));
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

}  // namespace

std::optional<Error> Entry::set_password(std::string_view password) const {
  if (auto e = check_password(password)) return e;
  std::unique_ptr<SecretService, GObjectUnref> service;
  if (auto e = connect(
          service, static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION | SECRET_SERVICE_LOAD_COLLECTIONS))) {
    return e;
  }
  GError* raw = nullptr;
  std::unique_ptr<SecretCollection, GObjectUnref> collection(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
  ErrorPtr error(raw);
  if (error) return classify(error.get());
  if (!collection) return Error{ErrorKind::NoStorageAccess, "the secret service has no default collection"};

  auto attrs = attributes(service_, user_);
  // libsecret copies the value into its own non-pageable memory and wipes it when released.
  std::unique_ptr<SecretValue, ValueUnref> value(
      secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain"));
  const std::string label = target_name();
  raw = nullptr;
  std::unique_ptr<SecretItem, GObjectUnref> item(secret_item_create_sync(
      collection.get(), &SCHEMA, attrs.get(), label.c_str(), value.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, &raw));
  error.reset(raw);
  if (error) return classify(error.get());
  if (!item) return Error{ErrorKind::PlatformFailure, "the item was not created"};
  return std::nullopt;
}

std::optional<Error> Entry::get_password(Secret& out) const {
  std::unique_ptr<SecretService, GObjectUnref> service;
  if (auto e = connect(service, SECRET_SERVICE_OPEN_SESSION)) return e;
  auto attrs = attributes(service_, user_);
  GError* raw = nullptr;
  // Only unlocked items are searched: a locked keyring must not raise an unlock prompt here.
  std::unique_ptr<GList, ListFree> items(
      secret_service_search_sync(service.get(), &SCHEMA, attrs.get(), SECRET_SEARCH_LOAD_SECRETS, nullptr, &raw));
  ErrorPtr error(raw);
  if (error) return classify(error.get());
  if (!items) return Error{ErrorKind::NoEntry, ""};
  auto* item = static_cast<SecretItem*>(items->data);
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
