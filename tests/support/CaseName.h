#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace tunaro {

// A table's case, run as a parameter of a TEST_P, is named by its readable label: gtest allows
// only letters, digits and '_' in a name, so the label's words are joined by '_' and the rest of
// its punctuation dropped ("a lone mono frame" -> "a_lone_mono_frame"). Labels of one table must
// stay distinct after that, which gtest checks when the suite is made.
inline std::string caseName(std::string_view label)
{
    std::string name;
    bool gap = false;
    for (const char c : label) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            if (gap && !name.empty())
                name += '_';
            name += c;
            gap = false;
        } else {
            gap = gap || c == ' ' || c == '-' || c == '/' || c == ',' || c == '_';
        }
    }
    return name.empty() ? "unnamed" : name;
}

// INSTANTIATE_TEST_SUITE_P's name generator for tables whose rows have a `name`.
struct ByCaseName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const
    {
        return caseName(info.param.name);
    }
};

} // namespace tunaro
