/*
 * Computes a 64-bit digest from bytes fed in pieces of any size, then fits it to what Python
 * accepts as a hash. Bytes gather in tail_ until eight form a block, which is mixed into the four
 * state words; finish mixes in the remainder and the length.
 */
#include "kit/siphash.hpp"

namespace corvane::py {

namespace {

// b must lie between 1 and 63, since a shift by 64 is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
}

}  // namespace

void SipHasher13::compress(std::uint64_t block) {
    v3_ ^= block;
    round(v0_, v1_, v2_, v3_);  // one compression round
    v0_ ^= block;
}

void SipHasher13::write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    length_ += size;
    for (std::size_t i = 0; i < size; ++i) {
        // Widened before the shift, which reaches 56 bits for the eighth byte.
        tail_ |= static_cast<std::uint64_t>(bytes[i]) << (8 * tail_size_);
        if (++tail_size_ == 8) {
            compress(tail_);
            tail_ = 0;
            tail_size_ = 0;
        }
    }
}

void SipHasher13::write_u64(std::uint64_t value) {
    unsigned char bytes[8];
    // Shifting gives the same byte order on every machine.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    write(bytes, 8);
}

// Works on copies of the state, so writing may continue afterwards.
std::uint64_t SipHasher13::finish() const {
    std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    // At most seven bytes are pending, which leaves the top byte free for the length modulo 256.
    std::uint64_t block = (static_cast<std::uint64_t>(length_ & 0xff) << 56) | tail_;
    v3 ^= block;
    round(v0, v1, v2, v3);
    v0 ^= block;
    v2 ^= 0xff;
    for (int i = 0; i < 3; ++i) round(v0, v1, v2, v3);  // three finalisation rounds
    return v0 ^ v1 ^ v2 ^ v3;
}

Py_hash_t python_hash(std::uint64_t digest) {
    auto hash = static_cast<Py_hash_t>(digest);
    return hash == -1 ? -2 : hash;
}

Py_hash_t variant_hash(std::uint64_t number) {
    SipHasher13 hasher;
    hasher.write_u64(number);
    return python_hash(hasher.finish());
}

}  // namespace corvane::py
