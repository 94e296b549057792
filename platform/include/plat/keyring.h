// The desktop keyring: passwords kept by the session's Secret Service (GNOME
// Keyring, KWallet) through libsecret, under the program's own schema and one
// account name. Every call is synchronous; without a session bus or a
// running Secret Service each fails at once.
#pragma once

#include <optional>
#include <string>

namespace plat {

enum class KeyringLookup { Found, Missing, Unavailable };

// Stores `password` for `account` in the default collection, replacing an
// earlier one; false when no Secret Service took it.
bool KeyringStorePassword(const std::string& account, const std::string& password);
// The password stored for `account`: Found (with `password`), Missing (the
// service answered, nothing is stored) or Unavailable (no service).
KeyringLookup KeyringFindPassword(const std::string& account, std::string& password);
// Removes the password stored for `account`; true when the service answered.
bool KeyringForgetPassword(const std::string& account);

}  // namespace plat
