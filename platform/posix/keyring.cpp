/*
 * Keeps one password per account in the desktop keyring through libsecret. Storing, finding and
 * forgetting share one schema and its "account" attribute, so changing either would cut the
 * program off from entries already saved. The calls are synchronous and block their thread until
 * the keyring service answers.
 */
#include "plat/keyring.h"

#include <libsecret/secret.h>

namespace plat {

namespace {

const SecretSchema* PasswordSchema() {
    static const SecretSchema schema = {
        "org.tarnwick.RememberedPassword",
        SECRET_SCHEMA_NONE,
        {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// Frees an error and says whether there was one.
bool Failed(GError* error) {
    if (error == nullptr) return false;
    g_error_free(error);
    return true;
}

}  // namespace

bool KeyringStorePassword(const std::string& account, const std::string& password) {
    GError* error = nullptr;
    const std::string label = "Tarnwick password for " + account;
    // An entry with the same account is replaced. The final nullptr ends the variable list of
    // attributes.
    const gboolean stored = secret_password_store_sync(PasswordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       password.c_str(), nullptr, &error, "account", account.c_str(),
                                                       nullptr);
    return !Failed(error) && stored;
}

KeyringLookup KeyringFindPassword(const std::string& account, std::string& password) {
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(PasswordSchema(), nullptr, &error, "account", account.c_str(), nullptr);
    // A null result can mean failure or no entry, so the error is tested first. `password` changes
    // only on Found.
    if (Failed(error)) return KeyringLookup::Unavailable;
    if (found == nullptr) return KeyringLookup::Missing;
    password = found;
    secret_password_free(found);
    return KeyringLookup::Found;
}

bool KeyringForgetPassword(const std::string& account) {
    GError* error = nullptr;
    secret_password_clear_sync(PasswordSchema(), nullptr, &error, "account", account.c_str(), nullptr);
    // Having nothing to remove raises no error, so it counts as success.
    return !Failed(error);
}

}  // namespace plat
