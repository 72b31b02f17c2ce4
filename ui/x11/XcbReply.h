#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace tunaro {

// An xcb reply, which the caller owns and must free with free().
template <typename Reply>
using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
XcbReply<Reply> ownReply(Reply* reply)
{
    return XcbReply<Reply>(reply, &std::free);
}

} // namespace tunaro
