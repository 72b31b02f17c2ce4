// Whether a session bus answers: sockets of the test's own stand in for the bus, one that answers
// the greeting, one that takes the connection and says nothing (a stopped daemon), and
// addresses the probe leaves to the bus library.
#include "desktop/SessionBusProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using tunaro::sessionBusAnswers;

// A listening unix socket at a path, or an abstract name when the name does not start with '/'.
// One that answers reads the greeting's first bytes and writes a line back, from a thread of
// its own; one that does not never accepts.
class FakeBus {
public:
    FakeBus(const std::string& name, bool answers) : m_name(name)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const bool abstract = name[0] != '/';
        std::memcpy(address.sun_path + (abstract ? 1 : 0), name.data(), name.size());
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + name.size() + 1);
        m_ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(m_fd, 4) == 0;
        if (m_ok && answers) {
            m_thread = std::jthread([fd = m_fd] {
                const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    return;
                char greeting[16];
                [[maybe_unused]] const auto n = ::read(client, greeting, sizeof greeting);
                const char reply[] = "REJECTED EXTERNAL\r\n";
                [[maybe_unused]] const auto w = ::write(client, reply, sizeof reply - 1);
                ::close(client);
            });
        }
    }
    ~FakeBus()
    {
        ::shutdown(m_fd, SHUT_RDWR); // ends a pending accept
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
        if (m_name[0] == '/')
            std::filesystem::remove(m_name);
    }
    bool ok() const { return m_ok; }

private:
    std::string m_name;
    int m_fd = -1;
    bool m_ok = false;
    std::jthread m_thread;
};

std::string tempPath(const char* what)
{
    return (std::filesystem::temp_directory_path() / (std::string("tunaro-bus-") + what + "-" + std::to_string(getpid())))
        .string();
}

TEST(SessionBusProbe, ABusThatAnswersAnswers)
{
    const std::string path = tempPath("answering");
    FakeBus bus(path, true);
    ASSERT_TRUE(bus.ok());
    EXPECT_TRUE(sessionBusAnswers("unix:path=" + path + ",guid=0123", 10s));
}

TEST(SessionBusProbe, ABusThatTakesTheConnectionAndSaysNothingDoesNotAnswer)
{
    const std::string path = tempPath("silent");
    const std::string name = "tunaro-bus-silent-" + std::to_string(getpid());
    FakeBus atPath(path, false);
    FakeBus abstract(name, false);
    ASSERT_TRUE(atPath.ok() && abstract.ok());
    EXPECT_FALSE(sessionBusAnswers("unix:path=" + path, 200ms));
    EXPECT_FALSE(sessionBusAnswers("unix:abstract=" + name + ",guid=0123;unix:path=/nowhere", 200ms));
}

TEST(SessionBusProbe, AddressesItCannotTryAreLeftToTheBusLibrary)
{
    const std::string path = tempPath("escaped") + ",x";
    FakeBus escaped(path, false);
    ASSERT_TRUE(escaped.ok());
    // %-escaped bytes are the socket's name: this one is reached, and says nothing.
    EXPECT_FALSE(sessionBusAnswers("unix:path=" + tempPath("escaped") + "%2cx", 200ms));
    for (const char* address : {"unix:path=/nonexistent/bus", "tcp:host=localhost,port=1", "disabled:",
                                "unix:", "unix:path=", "garbage"})
        EXPECT_TRUE(sessionBusAnswers(address, 10s)) << address;
}

} // namespace
