#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tunaro {

// An array of file names with any number of dimensions, kept in storage order. An element may
// be absent (std::nullopt). The element count is the product of the dimension sizes; elements
// not given are absent, and elements beyond that count are not part of the array.
class NameArray {
public:
    using Element = std::optional<std::string>;

    NameArray() = default;
    // One dimension of as many elements as given.
    NameArray(std::initializer_list<Element> elements)
        : m_dimensions{elements.size()}, m_elements(elements)
    {
    }
    NameArray(std::vector<std::size_t> dimensions, std::vector<Element> elements)
        : m_dimensions(std::move(dimensions)), m_elements(std::move(elements))
    {
    }

    const std::vector<std::size_t>& dimensions() const { return m_dimensions; }

    std::size_t size() const
    {
        if (m_dimensions.empty())
            return 0;
        std::size_t count = 1;
        for (std::size_t dimension : m_dimensions) {
            if (dimension == 0)
                return 0;
            // Saturate: past the given elements everything is absent anyway.
            count = count > std::numeric_limits<std::size_t>::max() / dimension
                        ? std::numeric_limits<std::size_t>::max()
                        : count * dimension;
        }
        return count;
    }

    // Calls visit(const Element&) for the given elements in storage order.
    template <typename Visit>
    void forEachGiven(Visit&& visit) const
    {
        const std::size_t count = std::min(size(), m_elements.size());
        for (std::size_t i = 0; i < count; ++i)
            visit(m_elements[i]);
    }

private:
    std::vector<std::size_t> m_dimensions;
    std::vector<Element> m_elements;
};

} // namespace tunaro
