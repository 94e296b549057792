/*
 * Implements the Rijndael block cipher for keys and blocks of 16, 24 or 32 bytes, with ECB, CBC
 * and CFB chaining. The substitution and round tables are computed at compile time from GF(2^8)
 * arithmetic. MakeKey has to succeed first: it expands the key into one schedule per direction and
 * stores the starting chain block. EncryptPadded and Decrypt then walk the data block by block
 * through EncryptBlock and DecryptBlock, which choose the column routine for the block size. In
 * CBC and CFB both advance the same chain_, so a call continues from the chain the previous one
 * left.
 */
#include "crypto/CRijndael.h"

#include "crypto/ByteOrder.h"

#include <array>
#include <climits>
#include <cstring>

// The cipher works on the state as columns of four bytes, each held in a
// little-endian 32-bit word (row 0 in the low byte). A full round is four
// table look-ups per column: each table folds SubBytes and MixColumns for one
// row, and ShiftRows becomes the choice of source column for that row.

namespace {

using Table = std::array<std::uint32_t, 256>;
using ByteTable = std::array<std::uint8_t, 256>;

// Doubles a field element. A bit shifted out of the top is reduced by x^8 + x^4 + x^3 + x + 1,
// whose low byte is 0x1B: 0x57 gives 0xAE, and 0xAE gives 0x15C, then 0x47 after the XOR and the
// cut to 8 bits.
constexpr std::uint8_t Xtime(std::uint8_t x) {
    return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0x00));
}

// Shift-and-add multiplication in which addition is XOR. For b = 3 the product is a ^ Xtime(a);
// the loop ends once no set bits of b remain.
constexpr std::uint8_t GfMul(std::uint8_t a, std::uint8_t b) {
    std::uint8_t product = 0;
    while (b != 0) {
        if (b & 1) product ^= a;
        a = Xtime(a);
        b >>= 1;
    }
    return product;
}

// The S-box: multiplicative inverse in GF(2^8), then the affine transform.
constexpr ByteTable MakeSbox() {
    // Powers of 3 and their logarithms turn inversion into a subtraction of exponents. Zero has no
    // logarithm, so log[0] is never filled and must not be used.
    ByteTable log{}, exp{};
    std::uint8_t x = 1;
    for (int i = 0; i < 255; ++i) {  // 3 generates the multiplicative group
        exp[i] = x;
        log[x] = static_cast<std::uint8_t>(i);
        // x ^ 2x is 3x in this field, so x runs through 1, 3, 5, 15 and on through all 255
        // non-zero values.
        x = static_cast<std::uint8_t>(x ^ Xtime(x));
    }
    ByteTable sbox{};
    for (int v = 0; v < 256; ++v) {
        // The inverse of 3^n is 3^(255 - n). The remainder matters for v = 1: its logarithm is 0,
        // and exp[255] is not filled, so 255 has to wrap to exp[0] = 1. Zero maps to itself by
        // definition.
        const std::uint8_t inverse = v == 0 ? 0 : exp[(255 - log[v]) % 255];
        std::uint8_t s = inverse;
        for (int shift = 1; shift <= 4; ++shift) {
            // XORs in the inverse rotated left by 1 to 4 bits. For v = 1 the sum is 0x1F, and the
            // final XOR with 0x63 makes the entry 0x7C.
            s ^= static_cast<std::uint8_t>((inverse << shift) | (inverse >> (8 - shift)));
        }
        sbox[v] = static_cast<std::uint8_t>(s ^ 0x63);
    }
    return sbox;
}

// Needs a table in which each byte value occurs once, as in the S-box; otherwise some entries
// would stay 0.
constexpr ByteTable MakeInverse(const ByteTable& table) {
    ByteTable inverse{};
    for (int v = 0; v < 256; ++v) inverse[table[v]] = static_cast<std::uint8_t>(v);
    return inverse;
}

constexpr std::uint32_t Pack(std::uint8_t r0, std::uint8_t r1, std::uint8_t r2, std::uint8_t r3) {
    return std::uint32_t{r0} | std::uint32_t{r1} << 8 | std::uint32_t{r2} << 16 | std::uint32_t{r3} << 24;
}

// `bits` must lie within 1 and 31, as a shift by 32 is undefined for a 32-bit word.
constexpr std::uint32_t RotateLeft(std::uint32_t w, int bits) { return (w << bits) | (w >> (32 - bits)); }

// Column contribution of one input byte through the given MixColumns column
// (c0, c1, c2, c3), rotated for the row the byte sits in.
constexpr Table MakeRoundTable(const ByteTable& box, std::uint8_t c0, std::uint8_t c1, std::uint8_t c2,
                               std::uint8_t c3, int row) {
    Table table{};
    for (int v = 0; v < 256; ++v) {
        const std::uint8_t s = box[v];
        const std::uint32_t column = Pack(GfMul(s, c0), GfMul(s, c1), GfMul(s, c2), GfMul(s, c3));
        // Row 0 skips the rotation because RotateLeft cannot take 0 bits. For row 1 the
        // coefficients (2, 1, 1, 3) become (3, 2, 1, 1), which is the second column of the
        // MixColumns matrix.
        table[v] = row == 0 ? column : RotateLeft(column, 8 * row);
    }
    return table;
}

constexpr ByteTable kSbox = MakeSbox();
constexpr ByteTable kInverseSbox = MakeInverse(kSbox);

// MixColumns' first column is (2, 1, 1, 3); InvMixColumns' is (14, 9, 13, 11).
constexpr Table kTe0 = MakeRoundTable(kSbox, 2, 1, 1, 3, 0);
constexpr Table kTe1 = MakeRoundTable(kSbox, 2, 1, 1, 3, 1);
constexpr Table kTe2 = MakeRoundTable(kSbox, 2, 1, 1, 3, 2);
constexpr Table kTe3 = MakeRoundTable(kSbox, 2, 1, 1, 3, 3);
// The decryption tables fold the inverse S-box and InvMixColumns in the same way, so one look-up
// undoes the substitution and mixes the result.
constexpr Table kTd0 = MakeRoundTable(kInverseSbox, 14, 9, 13, 11, 0);
constexpr Table kTd1 = MakeRoundTable(kInverseSbox, 14, 9, 13, 11, 1);
constexpr Table kTd2 = MakeRoundTable(kInverseSbox, 14, 9, 13, 11, 2);
constexpr Table kTd3 = MakeRoundTable(kInverseSbox, 14, 9, 13, 11, 3);

inline std::uint32_t Byte(std::uint32_t w, int row) { return (w >> (8 * row)) & 0xFF; }

// ShiftRows offsets of rows 1, 2 and 3 for a block of Nb columns.
template <int Nb>
struct Shift {
    static constexpr int c1 = 1;
    // Eight columns use the offsets 1, 3 and 4; four and six columns use 1, 2 and 3.
    static constexpr int c2 = Nb == 8 ? 3 : 2;
    static constexpr int c3 = Nb == 8 ? 4 : 3;
};

// `keys` must hold (rounds + 1) * Nb words, one group for the opening XOR and one per round. The
// whole input is loaded before any output is stored, so `in` and `out` may be the same block.
template <int Nb>
void EncryptColumns(const std::uint32_t* keys, int rounds, const std::uint8_t* in, std::uint8_t* out) {
    using S = Shift<Nb>;
    std::uint32_t s[Nb], t[Nb];
    for (int j = 0; j < Nb; ++j) s[j] = LoadLe32(in + 4 * j) ^ keys[j];
    for (int round = 1; round < rounds; ++round) {
        const std::uint32_t* k = keys + round * Nb;
        for (int j = 0; j < Nb; ++j) {
            // Each new column reads four old ones, so results collect in `t` until the round is
            // complete. With four columns, j = 3 takes its rows 0 to 3 from columns 3, 0, 1 and 2.
            t[j] = kTe0[Byte(s[j], 0)] ^ kTe1[Byte(s[(j + S::c1) % Nb], 1)] ^
                   kTe2[Byte(s[(j + S::c2) % Nb], 2)] ^ kTe3[Byte(s[(j + S::c3) % Nb], 3)] ^ k[j];
        }
        std::memcpy(s, t, sizeof s);
    }
    // The last round leaves out MixColumns, so it uses the plain S-box instead of the round
    // tables.
    const std::uint32_t* k = keys + rounds * Nb;
    for (int j = 0; j < Nb; ++j) {
        const std::uint32_t column = Pack(kSbox[Byte(s[j], 0)], kSbox[Byte(s[(j + S::c1) % Nb], 1)],
                                          kSbox[Byte(s[(j + S::c2) % Nb], 2)], kSbox[Byte(s[(j + S::c3) % Nb], 3)]);
        StoreLe32(out + 4 * j, column ^ k[j]);
    }
}

// The 16-byte block (AES), which every caller uses, with the state in named
// locals so that it stays in registers.
template <>
void EncryptColumns<4>(const std::uint32_t* keys, int rounds, const std::uint8_t* in, std::uint8_t* out) {
    std::uint32_t s0 = LoadLe32(in) ^ keys[0], s1 = LoadLe32(in + 4) ^ keys[1];
    std::uint32_t s2 = LoadLe32(in + 8) ^ keys[2], s3 = LoadLe32(in + 12) ^ keys[3];
    for (int round = 1; round < rounds; ++round) {
        const std::uint32_t* k = keys + 4 * round;
        // ShiftRows is written out as the order of the s variables. All four t values must be
        // computed before any s is replaced, since each depends on the entire row shift of the old
        // state.
        const std::uint32_t t0 = kTe0[s0 & 0xFF] ^ kTe1[(s1 >> 8) & 0xFF] ^ kTe2[(s2 >> 16) & 0xFF] ^ kTe3[s3 >> 24] ^ k[0];
        const std::uint32_t t1 = kTe0[s1 & 0xFF] ^ kTe1[(s2 >> 8) & 0xFF] ^ kTe2[(s3 >> 16) & 0xFF] ^ kTe3[s0 >> 24] ^ k[1];
        const std::uint32_t t2 = kTe0[s2 & 0xFF] ^ kTe1[(s3 >> 8) & 0xFF] ^ kTe2[(s0 >> 16) & 0xFF] ^ kTe3[s1 >> 24] ^ k[2];
        const std::uint32_t t3 = kTe0[s3 & 0xFF] ^ kTe1[(s0 >> 8) & 0xFF] ^ kTe2[(s1 >> 16) & 0xFF] ^ kTe3[s2 >> 24] ^ k[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    const std::uint32_t* k = keys + 4 * rounds;
    StoreLe32(out, Pack(kSbox[s0 & 0xFF], kSbox[(s1 >> 8) & 0xFF], kSbox[(s2 >> 16) & 0xFF], kSbox[s3 >> 24]) ^ k[0]);
    StoreLe32(out + 4, Pack(kSbox[s1 & 0xFF], kSbox[(s2 >> 8) & 0xFF], kSbox[(s3 >> 16) & 0xFF], kSbox[s0 >> 24]) ^ k[1]);
    StoreLe32(out + 8, Pack(kSbox[s2 & 0xFF], kSbox[(s3 >> 8) & 0xFF], kSbox[(s0 >> 16) & 0xFF], kSbox[s1 >> 24]) ^ k[2]);
    StoreLe32(out + 12, Pack(kSbox[s3 & 0xFF], kSbox[(s0 >> 8) & 0xFF], kSbox[(s1 >> 16) & 0xFF], kSbox[s2 >> 24]) ^ k[3]);
}

// The equivalent inverse cipher: round keys are in reverse order and, except
// the first and last, passed through InvMixColumns.
template <int Nb>
void DecryptColumns(const std::uint32_t* keys, int rounds, const std::uint8_t* in, std::uint8_t* out) {
    using S = Shift<Nb>;
    std::uint32_t s[Nb], t[Nb];
    for (int j = 0; j < Nb; ++j) s[j] = LoadLe32(in + 4 * j) ^ keys[j];
    for (int round = 1; round < rounds; ++round) {
        const std::uint32_t* k = keys + round * Nb;
        for (int j = 0; j < Nb; ++j) {
            // The inverse row shift looks to the left, and adding Nb keeps the index from going
            // negative. With four columns, j = 0 takes rows 1, 2 and 3 from columns 3, 2 and 1.
            t[j] = kTd0[Byte(s[j], 0)] ^ kTd1[Byte(s[(j + Nb - S::c1) % Nb], 1)] ^
                   kTd2[Byte(s[(j + Nb - S::c2) % Nb], 2)] ^ kTd3[Byte(s[(j + Nb - S::c3) % Nb], 3)] ^ k[j];
        }
        std::memcpy(s, t, sizeof s);
    }
    // As in encryption, the last round has no column mixing; its round key is therefore one of the
    // two left untransformed.
    const std::uint32_t* k = keys + rounds * Nb;
    for (int j = 0; j < Nb; ++j) {
        const std::uint32_t column =
            Pack(kInverseSbox[Byte(s[j], 0)], kInverseSbox[Byte(s[(j + Nb - S::c1) % Nb], 1)],
                 kInverseSbox[Byte(s[(j + Nb - S::c2) % Nb], 2)], kInverseSbox[Byte(s[(j + Nb - S::c3) % Nb], 3)]);
        StoreLe32(out + 4 * j, column ^ k[j]);
    }
}

// The same unrolling for 16-byte blocks. The source columns run backwards here: t0 reads s0, s3,
// s2, s1 where encryption reads s0, s1, s2, s3.
template <>
void DecryptColumns<4>(const std::uint32_t* keys, int rounds, const std::uint8_t* in, std::uint8_t* out) {
    std::uint32_t s0 = LoadLe32(in) ^ keys[0], s1 = LoadLe32(in + 4) ^ keys[1];
    std::uint32_t s2 = LoadLe32(in + 8) ^ keys[2], s3 = LoadLe32(in + 12) ^ keys[3];
    for (int round = 1; round < rounds; ++round) {
        const std::uint32_t* k = keys + 4 * round;
        const std::uint32_t t0 = kTd0[s0 & 0xFF] ^ kTd1[(s3 >> 8) & 0xFF] ^ kTd2[(s2 >> 16) & 0xFF] ^ kTd3[s1 >> 24] ^ k[0];
        const std::uint32_t t1 = kTd0[s1 & 0xFF] ^ kTd1[(s0 >> 8) & 0xFF] ^ kTd2[(s3 >> 16) & 0xFF] ^ kTd3[s2 >> 24] ^ k[1];
        const std::uint32_t t2 = kTd0[s2 & 0xFF] ^ kTd1[(s1 >> 8) & 0xFF] ^ kTd2[(s0 >> 16) & 0xFF] ^ kTd3[s3 >> 24] ^ k[2];
        const std::uint32_t t3 = kTd0[s3 & 0xFF] ^ kTd1[(s2 >> 8) & 0xFF] ^ kTd2[(s1 >> 16) & 0xFF] ^ kTd3[s0 >> 24] ^ k[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    const std::uint32_t* k = keys + 4 * rounds;
    const auto& box = kInverseSbox;
    StoreLe32(out, Pack(box[s0 & 0xFF], box[(s3 >> 8) & 0xFF], box[(s2 >> 16) & 0xFF], box[s1 >> 24]) ^ k[0]);
    StoreLe32(out + 4, Pack(box[s1 & 0xFF], box[(s0 >> 8) & 0xFF], box[(s3 >> 16) & 0xFF], box[s2 >> 24]) ^ k[1]);
    StoreLe32(out + 8, Pack(box[s2 & 0xFF], box[(s1 >> 8) & 0xFF], box[(s0 >> 16) & 0xFF], box[s3 >> 24]) ^ k[2]);
    StoreLe32(out + 12, Pack(box[s3 & 0xFF], box[(s2 >> 8) & 0xFF], box[(s1 >> 16) & 0xFF], box[s0 >> 24]) ^ k[3]);
}

std::uint32_t SubWord(std::uint32_t w) {
    return Pack(kSbox[Byte(w, 0)], kSbox[Byte(w, 1)], kSbox[Byte(w, 2)], kSbox[Byte(w, 3)]);
}

std::uint32_t InvMixColumn(std::uint32_t w) {
    // The Td tables apply the inverse S-box first; undo it with the S-box.
    return kTd0[kSbox[Byte(w, 0)]] ^ kTd1[kSbox[Byte(w, 1)]] ^ kTd2[kSbox[Byte(w, 2)]] ^ kTd3[kSbox[Byte(w, 3)]];
}

// The longer of key and block decides, so a 16-byte key with a 32-byte block also takes 14 rounds.
int RoundsFor(int keyLength, int blockSize) {
    const int longer = keyLength > blockSize ? keyLength : blockSize;
    return longer / 4 + 6;  // 16 -> 10, 24 -> 12, 32 -> 14
}

bool ValidLength(int length) { return length == 16 || length == 24 || length == 32; }

void XorBlock(std::uint8_t* target, const std::uint8_t* source, int length) {
    for (int i = 0; i < length; ++i) target[i] ^= source[i];
}

}  // namespace

CRijndael::CRijndael() = default;

CRijndael::~CRijndael() = default;

// Clears hasKey_ before checking anything, so a refused call also disables a key set earlier.
// `chain` must supply blockSize bytes, even if only ECB is used afterwards.
void CRijndael::MakeKey(const void* key, const void* chain, int keyLength, int blockSize) {
    hasKey_ = false;
    if (key == nullptr || chain == nullptr || !ValidLength(keyLength) || !ValidLength(blockSize)) return;
    keyLength_ = keyLength;
    blockSize_ = blockSize;
    rounds_ = RoundsFor(keyLength, blockSize);
    // ExpandKey reads keyLength_, blockSize_ and rounds_, so they have to be set before this call.
    ExpandKey(static_cast<const std::uint8_t*>(key));
    std::memcpy(chain_, chain, static_cast<std::size_t>(blockSize));
    hasKey_ = true;
}

void CRijndael::ExpandKey(const std::uint8_t* key) {
    const int nk = keyLength_ / 4;
    const int nb = blockSize_ / 4;
    // One round key of nb words for each round plus the opening one: 4 * 11 = 44 words for a
    // 16-byte key and block, 8 * 15 = 120 for 32 bytes each.
    const int total = nb * (rounds_ + 1);
    std::uint32_t* w = encryptKeys_;
    for (int i = 0; i < nk; ++i) w[i] = LoadLe32(key + 4 * i);
    std::uint8_t rcon = 1;
    for (int i = nk; i < total; ++i) {
        std::uint32_t temp = w[i - 1];
        if (i % nk == 0) {
            // Rotating left by 24 bits equals rotating right by 8, because row 0 is the low byte.
            // The round constant therefore also lands in row 0.
            temp = SubWord(RotateLeft(temp, 24)) ^ rcon;  // RotWord moves byte 1 to row 0
            rcon = Xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            // Reached for 32-byte keys alone, where nk is 8: an extra substitution halfway through
            // each group of eight words.
            temp = SubWord(temp);
        }
        w[i] = w[i - nk] ^ temp;
    }
    // Builds the decryption schedule from the finished encryption one, with the rounds reversed.
    // With 10 rounds, group 0 is encryption group 10 and group 10 is group 0.
    for (int round = 0; round <= rounds_; ++round) {
        const std::uint32_t* source = encryptKeys_ + (rounds_ - round) * nb;
        std::uint32_t* target = decryptKeys_ + round * nb;
        for (int j = 0; j < nb; ++j) {
            const bool outer = round == 0 || round == rounds_;
            // The Td tables mix the state before the round key is added. InvMixColumns is linear,
            // so inner round keys must be mixed too for the sums to match; the outer two are added
            // where no mixing takes place.
            target[j] = outer ? source[j] : InvMixColumn(source[j]);
        }
    }
}

// MakeKey admits no other sizes than 16, 24 and 32, so the default case stands for 32 bytes, or
// eight columns.
void CRijndael::EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const {
    switch (blockSize_) {
        case 16: EncryptColumns<4>(encryptKeys_, rounds_, in, out); break;
        case 24: EncryptColumns<6>(encryptKeys_, rounds_, in, out); break;
        default: EncryptColumns<8>(encryptKeys_, rounds_, in, out); break;
    }
}

void CRijndael::DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const {
    switch (blockSize_) {
        case 16: DecryptColumns<4>(decryptKeys_, rounds_, in, out); break;
        case 24: DecryptColumns<6>(decryptKeys_, rounds_, in, out); break;
        default: DecryptColumns<8>(decryptKeys_, rounds_, in, out); break;
    }
}

// hasKey_ is tested first, so no length is divided by blockSize_ before MakeKey has set it. An
// empty input is accepted, but an empty output buffer is not.
bool CRijndael::LengthsAccepted(std::size_t inLength, std::size_t outLength) const {
    const auto block = static_cast<std::size_t>(blockSize_);
    return hasKey_ && outLength != 0 && outLength % block == 0 && outLength <= INT_MAX && inLength % block == 0 &&
           outLength >= inLength;
}

// Fills the whole output buffer and returns its length, or returns -1 with nothing written. The
// output must be longer than the input because at least one pad byte is added: 32 input bytes with
// a 16-byte block need 48.
int CRijndael::EncryptPadded(const void* in, std::size_t inLength, void* out, std::size_t outLength, int mode) {
    const auto block = static_cast<std::size_t>(blockSize_);
    if (!hasKey_ || outLength == 0 || outLength % block != 0 || outLength <= inLength || outLength > INT_MAX) {
        return -1;
    }
    const auto* source = static_cast<const std::uint8_t*>(in);
    auto* target = static_cast<std::uint8_t*>(out);
    // The pad value is the number of bytes missing from the last block: with 16-byte blocks, 20
    // input bytes give 12, and 32 give 16, a full block of padding.
    const auto pad = static_cast<std::uint8_t>(block - inLength % block);

    std::uint8_t plain[kMaxBlockSize];
    for (std::size_t offset = 0; offset < outLength; offset += block) {
        // The block of the padded input: input bytes where there are any, the
        // pad value after them.
        const std::size_t available = offset < inLength ? inLength - offset : 0;
        const std::size_t copied = available < block ? available : block;
        // Skipped once the input is used up, as source + offset would then lie beyond its end.
        if (copied != 0) std::memcpy(plain, source + offset, copied);
        std::memset(plain + copied, pad, block - copied);

        std::uint8_t* cipher = target + offset;
        switch (mode) {
            case CBC:
                // chain_ doubles as the work buffer: it takes the plain block, is encrypted, and
                // is then replaced by the cipher block that the next block depends on.
                XorBlock(chain_, plain, blockSize_);
                EncryptBlock(chain_, cipher);
                std::memcpy(chain_, cipher, block);
                break;
            case CFB:
                // The encrypted chain is a key stream that the plain block is XORed onto; the
                // cipher block becomes the next chain.
                EncryptBlock(chain_, cipher);
                XorBlock(cipher, plain, blockSize_);
                std::memcpy(chain_, cipher, block);
                break;
            default:
                EncryptBlock(plain, cipher);
                break;
        }
    }
    return static_cast<int>(outLength);
}

// Writes inLength bytes and leaves any output after them untouched. The result reflects the key
// and the lengths, not the content of the padding.
bool CRijndael::Decrypt(const void* in, std::size_t inLength, void* out, std::size_t outLength, int mode) {
    if (!LengthsAccepted(inLength, outLength)) return false;
    const auto block = static_cast<std::size_t>(blockSize_);
    const auto* source = static_cast<const std::uint8_t*>(in);
    auto* target = static_cast<std::uint8_t*>(out);

    std::uint8_t cipher[kMaxBlockSize];
    for (std::size_t offset = 0; offset < inLength; offset += block) {
        std::memcpy(cipher, source + offset, block);  // `in` may be `out`
        std::uint8_t* plain = target + offset;
        switch (mode) {
            case CBC:
                DecryptBlock(cipher, plain);
                XorBlock(plain, chain_, blockSize_);
                // The chain needs the cipher block, which must come from the saved copy because
                // writing `plain` may have overwritten the input.
                std::memcpy(chain_, cipher, block);
                break;
            case CFB:
                // CFB encrypts the chain in this direction too, since XORing with the same key
                // stream restores the plain block.
                EncryptBlock(chain_, plain);
                XorBlock(plain, cipher, blockSize_);
                std::memcpy(chain_, cipher, block);
                break;
            default:
                DecryptBlock(cipher, plain);
                break;
        }
    }

    // With no block decrypted there is no pad byte to look at.
    if ((mode == ECB || mode == CBC) && inLength != 0) {
        // Read as signed, so bytes from 0x80 up turn negative and fail the range test. A last byte
        // of 12 zeroes the final 12 bytes; a value outside 1 to blockSize_ leaves the output as it
        // is. The text's length is not reported.
        const auto last = static_cast<std::int8_t>(target[inLength - 1]);
        if (last >= 1 && last <= blockSize_) {
            std::memset(target + inLength - static_cast<std::size_t>(last), 0, static_cast<std::size_t>(last));
        }
    }
    return true;
}

// Returns a zeroed buffer, not a copy of data, with the length rounded up to a multiple of 16: 20
// gives 32, 32 stays 32 and 0 gives an empty one.
std::vector<std::uint8_t> PadToBlock(std::size_t length) {
    const std::size_t rounded = (length + 15) / 16 * 16;
    return std::vector<std::uint8_t>(rounded, 0);
}
