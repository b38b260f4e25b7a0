// The Secret Service side of the session store (libsecret).
#include <libsecret/secret.h>

#include <cstdlib>
#include <mutex>

#include "core/account/store.hpp"

namespace quelvas::account {

namespace {

// Get, Set and Delete all pass this schema with the same two attributes, which together pick out
// one item. The null name ends the attribute list.
const SecretSchema* schema() {
  static const SecretSchema s = {"cl.quelvas.Sesion",
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// libsecret's blocking calls run a private main loop each; one at a time.
std::mutex& callMu() {
  static std::mutex m;
  return m;
}

// Takes ownership of `err` and frees it, so callers must not touch it afterwards. With null the
// message is just `what`, which covers a store call that returns FALSE without an error.
Error takeError(std::string_view what, GError* err) {
  std::string msg(what);
  if (err) {
    msg += ": ";
    msg += err->message;
    g_error_free(err);
  }
  return Error::plain(std::move(msg));
}

}  // namespace

// True only when the service answers and its default collection exists and is unlocked; otherwise
// openStore falls back to a file.
bool keyringAnswers() {
  // Without a session bus nothing could answer; asking would only try to
  // launch one.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) return false;
  std::lock_guard lk(callMu());
  GError* err = nullptr;
  SecretService* svc = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err);
  if (!svc) {
    if (err) g_error_free(err);
    return false;
  }
  // Null can also mean that no collection is the default, without an error, so `err` and `coll`
  // are checked and released separately.
  SecretCollection* coll = secret_collection_for_alias_sync(svc, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err);
  bool ok = coll != nullptr && !secret_collection_get_locked(coll);
  if (err) g_error_free(err);
  if (coll) g_object_unref(coll);
  g_object_unref(svc);
  return ok;
}

Result<std::string> Keyring::Get() {
  std::lock_guard lk(callMu());
  GError* err = nullptr;
  gchar* pw = secret_password_lookup_sync(schema(), nullptr, &err, "service", Service.c_str(), "account", User.c_str(),
                                          nullptr);
  if (err) {
    if (pw) secret_password_free(pw);
    return contract::fail(takeError("leer el llavero", err));
  }
  // Null without an error means no such item, reported as an empty token.
  if (!pw) return std::string();
  std::string out(pw);
  secret_password_free(pw);
  return out;
}

Result<> Keyring::Set(const std::string& token) {
  std::lock_guard lk(callMu());
  GError* err = nullptr;
  // An item with the same attributes is replaced, so one session stays per service and account.
  // The service name also serves as the item's label, and the null ends the variadic list.
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, Service.c_str(), token.c_str(), nullptr,
                                           &err, "service", Service.c_str(), "account", User.c_str(), nullptr);
  if (!ok || err) return contract::fail(takeError("escribir en el llavero", err));
  return {};
}

Result<> Keyring::Delete() {
  std::lock_guard lk(callMu());
  GError* err = nullptr;
  // FALSE without an error: there was no such item, which is fine.
  secret_password_clear_sync(schema(), nullptr, &err, "service", Service.c_str(), "account", User.c_str(), nullptr);
  if (err) return contract::fail(takeError("borrar del llavero", err));
  return {};
}

}  // namespace quelvas::account
