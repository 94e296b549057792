# The strategy-file benchmark's peer deciphers with OpenSSL's EVP functions.
find_package(OpenSSL REQUIRED)
target_link_libraries(${name} PRIVATE OpenSSL::Crypto)
