// The cipher of the password remembered in "tarnwick.xml" when no desktop
// keyring takes it: AES-128 in ECB mode over the UTF-8 bytes with PKCS#7
// padding, written as standard Base64. The key is the setting
// TARNWICK_SETTINGS_KEY (16 characters) when given, else a random key made
// once per install and kept in a 0600 file in the user's configuration
// folder. Anyone who can read that file and "tarnwick.xml" can open the
// password: it is obfuscated against a copied settings file, not secret.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using SettingsKey = std::array<std::uint8_t, 16>;

// The key to use now; none (and one line to the debugger output) when the
// setting is given but is not 16 bytes long, or when the key file is missing
// (and `create` is false), cannot be made, or is not a 0600 file of this
// user holding 32 hexadecimal digits: the password is then neither stored
// nor read under it.
std::optional<SettingsKey> CurrentSettingsKey(bool create);

// The per-install key file: <config folder>/tarnwick/settings.key; "" when
// the user has no configuration folder.
std::string SettingsKeyFilePath();

// The key built into earlier versions; files written with it are read once
// and then rewritten the current way.
SettingsKey FormerBuiltInKey();

// Base64 text of the enciphered password (a password of n bytes gives
// 16 * (n / 16 + 1) enciphered bytes).
std::string EncipherSettingsPassword(std::string_view password, const SettingsKey& key);

// The password in `text`, or none when the text does not open: its Base64 is
// not whole blocks, the padding is not PKCS#7, or the bytes before the
// padding are not UTF-8. A zero byte ends the password, as in the files the
// program always wrote.
std::optional<std::string> DecipherSettingsPassword(std::string_view text, const SettingsKey& key);
