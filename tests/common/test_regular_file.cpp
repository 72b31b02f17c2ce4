#include "common/RegularFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

namespace tunaro {
namespace {

class RegularFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = ::testing::TempDir() + "/regular-file-" + std::to_string(::getpid());
        std::filesystem::create_directories(m_dir + "/folder.mp3");
        ASSERT_EQ(::mkfifo((m_dir + "/pipe.mp3").c_str(), 0600), 0);
        std::FILE* out = std::fopen((m_dir + "/five.mp3").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fputs("12345", out);
        std::fclose(out);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string m_dir;
};

// A regular file comes back open, blocking, with its size.
TEST_F(RegularFile, OpensARegularFileBlocking)
{
    const OpenedFile file = openRegularFile(m_dir + "/five.mp3");
    ASSERT_EQ(file.error, 0);
    ASSERT_TRUE(file.fd.valid());
    EXPECT_EQ(file.size, 5u);
    EXPECT_EQ(::fcntl(file.fd.get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(file.fd.get(), F_GETFD) & FD_CLOEXEC, 0);
}

// Anything else fails with its errno and no descriptor, and none of it waits (a FIFO with no
// writer would hold a blocking open until the test's time ran out).
TEST_F(RegularFile, RefusesEverythingElseWithoutWaiting)
{
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {m_dir + "/missing.mp3", ENOENT},
        {"", ENOENT},
        {m_dir + "/folder.mp3", EINVAL},
        {m_dir + "/pipe.mp3", EINVAL},
        {"/dev/zero", EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const OpenedFile file = openRegularFile(c.path);
        EXPECT_EQ(file.error, c.error);
        EXPECT_FALSE(file.fd.valid());
    }
}

} // namespace
} // namespace tunaro
