/*
 * Builds fixture paths under the build's fixture root and reads a file whole as bytes.
 */
#include "support/Fixtures.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace tunaro {

std::string FixtureSet::directory() const
{
    return std::string(TUNARO_FIXTURE_ROOT) + "/" + std::string(m_name);
}

std::string FixtureSet::operator()(std::string_view file) const
{
    return directory() + "/" + std::string(file);
}

std::vector<std::byte> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // An unopenable file gives an empty stream buffer, so the copy is empty and readFile returns
    // no bytes.
    const std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

} // namespace tunaro
