// SipHash-1-3 with both keys zero: the hash of enumeration objects, currencies and
// market indices. It has no per-process seed, so hashes are the same in every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <Python.h>

namespace corvane::py {

// Incremental hasher: the digest depends only on the concatenation of the bytes written.
class SipHasher13 {
public:
    void write(const void* data, std::size_t size);
    void write_u64(std::uint64_t value);  // little-endian
    std::uint64_t finish() const;

private:
    void compress(std::uint64_t block);

    std::uint64_t v0_ = 0x736f6d6570736575ULL;
    std::uint64_t v1_ = 0x646f72616e646f6dULL;
    std::uint64_t v2_ = 0x6c7967656e657261ULL;
    std::uint64_t v3_ = 0x7465646279746573ULL;
    std::uint64_t tail_ = 0;      // pending bytes, little-endian
    std::size_t tail_size_ = 0;   // 0..7
    std::size_t length_ = 0;      // total bytes written
};

// A digest as a Python hash: taken as signed, -1 (the failure marker) becomes -2.
Py_hash_t python_hash(std::uint64_t digest);

// The hash of a variant by its number alone.
Py_hash_t variant_hash(std::uint64_t number);

}  // namespace corvane::py
