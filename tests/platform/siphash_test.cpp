// SipHash-1-3 against Python's own, which hashes bytes with it (key zero when
// PYTHONHASHSEED=0), and the random keys.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "platform/siphash.h"
#include "support/test_support.h"

TEST(SipHash, MatchesPythonsSipHash13) {
    ASSERT_TRUE(have_program("python3"));
    // Python maps the empty input to 0 itself; the others are the bare algorithm.
    const char* inputs[] = {"abc", "abcdefg", "abcdefgh", "hello world, keyed", "\xff\x01 bytes"};
    std::string script = "import sys\n";
    for (const char* in : inputs) {
        script += "print(hash(bytes([";
        for (const char* p = in; *p; p++) script += std::to_string((unsigned char)*p) + ",";
        script += "])) & (2**64-1))\n";
    }
    TempDir dir;
    write_file_text(dir.path / "h.py", script);
    std::string out;
    ASSERT_EQ(run_command("PYTHONHASHSEED=0 python3 " + (dir.path / "h.py").string(), &out), 0);
    std::istringstream lines(out);
    for (const char* in : inputs) {
        unsigned long long expected = 0;
        ASSERT_TRUE(lines >> expected) << out;
        SipHash h = siphash_begin(HashKey{});
        // Fed in two pieces: the split must not matter.
        size_t n = std::strlen(in), half = n / 2;
        siphash_add(h, in, half);
        siphash_add(h, in + half, n - half);
        EXPECT_EQ(siphash_finish(h), expected) << in;
    }
}

TEST(SipHash, RandomKeysDiffer) {
    HashKey a = random_hash_key(), b = random_hash_key();
    EXPECT_FALSE(a.k0 == b.k0 && a.k1 == b.k1);
}
