// Physical memory, processor count and UTF-8 checks against what the system reports.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/environment.h"
#include "platform/physical_memory.h"
#include "platform/processor_count.h"
#include "support/test_support.h"

// Checks what the platform code says about memory, processors and environment variables against
// outside sources: the kernel's meminfo listing, the nproc program, and variables the test sets
// itself.
TEST(PhysicalMemory, MatchesProcMeminfo) {
    std::ifstream f("/proc/meminfo");
    std::string key, unit;
    uint64_t kib = 0;
    while (f >> key >> kib >> unit)
        if (key == "MemTotal:") break;
    // The loop leaves the last word read in `key`, so this tells a match from a listing that ran
    // out or could not be opened.
    if (key != "MemTotal:") GTEST_SKIP() << "no MemTotal in /proc/meminfo";
    std::optional<uint64_t> bytes = physical_memory_bytes();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes / 1024, kib);
}

TEST(ProcessorCount, MatchesNproc) {
    if (!have_program("nproc")) GTEST_SKIP() << "nproc missing";
    std::string out;
    ASSERT_EQ(run_command("nproc", &out), 0);
    EXPECT_EQ(processor_count(), (unsigned)std::stoul(out));
    // With one processor in the mask the count follows the mask, not the machine.
    if (have_program("taskset")) {
        std::string one;
        ASSERT_EQ(run_command("taskset -c 0 nproc", &one), 0);
        EXPECT_EQ(std::stoul(one), 1u);
    }
}

TEST(Environment, TextOnlyWhenSetAndUnicode) {
    // Set but empty is a value, distinct from not set: it reads as "" and not as nullopt.
    setenv("QX_TEST_ENV_TEXT", "", 1);
    EXPECT_EQ(env_text("QX_TEST_ENV_TEXT"), std::optional<std::string>(""));
    setenv("QX_TEST_ENV_TEXT", "caf\xc3\xa9", 1);
    EXPECT_EQ(env_text("QX_TEST_ENV_TEXT"), std::optional<std::string>("caf\xc3\xa9"));
    // The byte 0xFF occurs nowhere in UTF-8, so the variable is set and still has no text.
    setenv("QX_TEST_ENV_TEXT", "\xff", 1);
    EXPECT_FALSE(env_text("QX_TEST_ENV_TEXT").has_value());
    unsetenv("QX_TEST_ENV_TEXT");
    EXPECT_FALSE(env_text("QX_TEST_ENV_TEXT").has_value());
}
