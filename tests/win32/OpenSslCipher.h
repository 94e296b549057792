// OpenSSL's AES with PKCS#7 padding, as an independent check of the program's
// enciphered files.
#pragma once

#include <openssl/evp.h>

#include <optional>
#include <string>
#include <string_view>

// Enciphers (encrypt) or deciphers the bytes; none when OpenSSL refuses them
// (a wrong length or padding).
inline std::optional<std::string> OpenSslAes(const EVP_CIPHER* kind, std::string_view key, std::string_view iv,
                                             std::string_view bytes, bool encrypt) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    std::string out(bytes.size() + 32, '\0');
    int written = 0, last = 0;
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.data());
    const auto* ivBytes = iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data());
    auto* target = reinterpret_cast<unsigned char*>(out.data());
    const auto* source = reinterpret_cast<const unsigned char*>(bytes.data());
    const bool ok = EVP_CipherInit_ex(context, kind, nullptr, keyBytes, ivBytes, encrypt ? 1 : 0) == 1 &&
                    EVP_CipherUpdate(context, target, &written, source, static_cast<int>(bytes.size())) == 1 &&
                    EVP_CipherFinal_ex(context, target + written, &last) == 1;
    EVP_CIPHER_CTX_free(context);
    if (!ok) return std::nullopt;
    out.resize(static_cast<std::size_t>(written + last));
    return out;
}
