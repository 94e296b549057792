// The program's cipher, digests and Base64 against OpenSSL on the same 1 MB
// buffer. Each case runs as NAME/Ours and NAME/OpenSSL (main.cpp prints the
// time ratios after the table).
//
// OpenSSL picks its fastest code for this CPU (AES-NI, SHA extensions, AVX2).
// Run with OPENSSL_ia32cap set to mask those out to compare with its generic
// code (scripts/bench.sh does both).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "crypto/CRijndael.h"
#include "crypto/Digests.h"
#include "encoding/Base64.h"

namespace {

// These benchmarks time AES-256-CBC in both directions, SHA-256, MD5 and Base64 in both
// directions, each as a pair of functions fed from the same pseudo-random buffer. The buffer and
// its Base64 form are built once and fetched before the timed loops, so their cost stays out of
// the figures. Cipher objects and contexts are created inside the loops on both sides, which puts
// key setup into the measurement. The registrations at the end give each pair a common name
// prefix, and the reporter in main.cpp needs that prefix to compute a ratio.
constexpr std::size_t kBufferSize = 1 << 20;

// Filled on the first call and then shared read-only. Callers take the reference before their
// timed loop, so filling it is not measured.
const std::vector<std::uint8_t>& Buffer() {
    static const std::vector<std::uint8_t> buffer = [] {
        std::vector<std::uint8_t> bytes(kBufferSize);
        // The fixed seed makes the bytes identical in every run, so results from separate runs
        // compare the same work. Each 32-bit random value is cut to its low 8 bits.
        std::mt19937 random(1);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        return bytes;
    }();
    return buffer;
}

// 32 bytes select a 256-bit key. The OpenSSL side takes that length from EVP_aes_256_cbc, ours
// from the 32 passed to MakeKey, so the array size and both of those must change together.
const std::uint8_t kKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                               17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const std::uint8_t kIv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

// AES-256-CBC, as the strategy files use it: padded output of input + 1 bytes.
void BM_AesCbc_Ours(benchmark::State& state) {
    const auto& in = Buffer();
    // Allocated before the loop, so only key setup and encryption are timed.
    std::vector<std::uint8_t> out(PadToBlock(in.size() + 1).size());
    for (auto _ : state) {
        CRijndael cipher;
        cipher.MakeKey(kKey, kIv, 32, 16);
        benchmark::DoNotOptimize(cipher.EncryptPadded(in.data(), in.size(), out.data(), out.size(), CRijndael::CBC));
        // Makes the compiler treat the output buffer as read, so the writes into it cannot be
        // optimized away.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void BM_AesCbc_OpenSSL(benchmark::State& state) {
    const auto& in = Buffer();
    // The extra 16 bytes hold the padding. The input is 1048576 bytes, an exact multiple of 16, so
    // a whole padding block is added and 1048592 bytes come out.
    std::vector<std::uint8_t> out(in.size() + 16);
    for (auto _ : state) {
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, kKey, kIv);
        int written = 0, last = 0;
        EVP_EncryptUpdate(context, out.data(), &written, in.data(), static_cast<int>(in.size()));
        // Final writes the padding block right after what Update produced, hence the offset by
        // written. Without this call the output would lack its last block.
        EVP_EncryptFinal_ex(context, out.data() + written, &last);
        EVP_CIPHER_CTX_free(context);
        benchmark::DoNotOptimize(last);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void BM_AesCbcDecrypt_Ours(benchmark::State& state) {
    // The input is the random buffer itself, not real ciphertext. CBC decryption does the same
    // work on whatever bytes it gets, and the length is already a multiple of the block size.
    const auto& in = Buffer();
    std::vector<std::uint8_t> out(in.size());
    for (auto _ : state) {
        CRijndael cipher;
        cipher.MakeKey(kKey, kIv, 32, 16);
        benchmark::DoNotOptimize(cipher.Decrypt(in.data(), in.size(), out.data(), out.size(), CRijndael::CBC));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void BM_AesCbcDecrypt_OpenSSL(benchmark::State& state) {
    const auto& in = Buffer();
    std::vector<std::uint8_t> out(in.size() + 16);
    for (auto _ : state) {
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, kKey, kIv);
        // Random input does not end in valid padding, and with padding on, OpenSSL also holds back
        // the last block for Final. With it off, Update delivers all 1048576 bytes and no Final
        // call is needed.
        EVP_CIPHER_CTX_set_padding(context, 0);
        int written = 0;
        EVP_DecryptUpdate(context, out.data(), &written, in.data(), static_cast<int>(in.size()));
        EVP_CIPHER_CTX_free(context);
        benchmark::DoNotOptimize(written);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

// The digest getter is a template argument, so each instantiation is a plain function taking only
// the state, which is the form BENCHMARK registers.
template <const EVP_MD* (*Kind)()>
void DigestWithOpenSsl(benchmark::State& state) {
    const auto& in = Buffer();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(in.data(), in.size(), digest, &length, Kind(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void BM_Sha256_Ours(benchmark::State& state) {
    const auto& in = Buffer();
    // A view over the same bytes, so no copy of the buffer is made for the call.
    const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
    for (auto _ : state) benchmark::DoNotOptimize(Sha256Hex(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void BM_Md5_Ours(benchmark::State& state) {
    const auto& in = Buffer();
    for (auto _ : state) benchmark::DoNotOptimize(Md5String(in.data(), in.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void BM_Base64_Ours(benchmark::State& state) {
    const auto& in = Buffer();
    for (auto _ : state) benchmark::DoNotOptimize(Base64Encode(in.data(), in.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void BM_Base64_OpenSSL(benchmark::State& state) {
    const auto& in = Buffer();
    for (auto _ : state) {
        // Sized and allocated per call, as the program's encoder does.
        std::string text(4 * ((in.size() + 2) / 3) + 1, '\0');
        // EVP_EncodeBlock also writes a terminating NUL, which the + 1 above makes room for:
        // 1048576 input bytes give 4 * 349526 = 1398104 characters plus that NUL.
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), in.data(), static_cast<int>(in.size()));
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

// Decoding is measured per byte of decoded output.
const std::string& EncodedBuffer() {
    // Encoded once with the program's own encoder, so both decoders read the same text.
    static const std::string text = Base64Encode(Buffer().data(), Buffer().size());
    return text;
}

void BM_Base64Decode_Ours(benchmark::State& state) {
    const std::string& text = EncodedBuffer();
    for (auto _ : state) benchmark::DoNotOptimize(Base64Decode(text));
    // Counts the original buffer size rather than the text length, which is about a third larger.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferSize));
}

void BM_Base64Decode_OpenSSL(benchmark::State& state) {
    const std::string& text = EncodedBuffer();
    for (auto _ : state) {
        // Three bytes for every four characters. EVP_DecodeBlock writes padding characters out as
        // zero bytes instead of dropping them, so the room must cover full groups, which can be
        // slightly more than kBufferSize.
        std::string bytes(text.size() / 4 * 3, '\0');
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferSize));
}

}  // namespace

// RatioReporter splits each name at its first slash: "BM_AesCbc/Ours" becomes case "BM_AesCbc",
// side "Ours". Both names of a pair must match before the slash, and one side must be exactly
// "Ours", or no ratio is printed.
BENCHMARK(BM_AesCbc_Ours)->Name("BM_AesCbc/Ours");
BENCHMARK(BM_AesCbc_OpenSSL)->Name("BM_AesCbc/OpenSSL");
BENCHMARK(BM_AesCbcDecrypt_Ours)->Name("BM_AesCbcDecrypt/Ours");
BENCHMARK(BM_AesCbcDecrypt_OpenSSL)->Name("BM_AesCbcDecrypt/OpenSSL");
BENCHMARK(BM_Sha256_Ours)->Name("BM_Sha256/Ours");
BENCHMARK(DigestWithOpenSsl<EVP_sha256>)->Name("BM_Sha256/OpenSSL");
BENCHMARK(BM_Md5_Ours)->Name("BM_Md5/Ours");
BENCHMARK(DigestWithOpenSsl<EVP_md5>)->Name("BM_Md5/OpenSSL");
BENCHMARK(BM_Base64_Ours)->Name("BM_Base64/Ours");
BENCHMARK(BM_Base64_OpenSSL)->Name("BM_Base64/OpenSSL");
BENCHMARK(BM_Base64Decode_Ours)->Name("BM_Base64Decode/Ours");
BENCHMARK(BM_Base64Decode_OpenSSL)->Name("BM_Base64Decode/OpenSSL");
