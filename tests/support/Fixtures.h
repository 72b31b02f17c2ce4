#pragma once

// The MP3 fixtures the build makes (tests/fixtures/make-fixtures.sh), one directory per named
// set; a test target names the sets it reads in CMake (tunaro_use_fixtures).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tunaro {

// One set: `constexpr FixtureSet fixture{"pipeline"};` then `fixture("short-clip.mp3")`.
class FixtureSet {
public:
    explicit constexpr FixtureSet(std::string_view name) : m_name(name) {}

    std::string directory() const;
    std::string operator()(std::string_view file) const; // the file's path; it need not exist

private:
    std::string_view m_name;
};

// The whole file, or nothing when it cannot be read.
std::vector<std::byte> readFile(const std::string& path);

} // namespace tunaro
