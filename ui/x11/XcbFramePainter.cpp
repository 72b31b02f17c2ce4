/*
 * Sends QImage pixels unconverted to an X11 window with PutImage. create first checks the window's
 * depth, its visual's masks and the server's image byte order and bits per pixel for that depth,
 * and only then builds a painter holding a graphics context for the window and the server's
 * request size limit in bytes. put refuses any image that would need converting or more than one
 * request, and flushes each image it sends so it reaches the server at once.
 */
#include "x11/XcbFramePainter.h"
#include "x11/XcbReply.h"

#include <QImage>

#include <cstdlib>

namespace tunaro {

namespace {

// The size of a PutImage request's fixed part, ahead of the pixels.
constexpr std::uint64_t kPutImageHeader = 24;

bool isRgb32Visual(const xcb_setup_t* setup, xcb_visualid_t visual, std::uint8_t depth)
{
    // The visual is searched under every screen, and only under depths equal to the window's.
    for (auto screen = xcb_setup_roots_iterator(setup); screen.rem; xcb_screen_next(&screen)) {
        for (auto d = xcb_screen_allowed_depths_iterator(screen.data); d.rem; xcb_depth_next(&d)) {
            if (d.data->depth != depth)
                continue;
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
                // The first matching id decides: TrueColor with these masks makes a pixel value
                // 0xRRGGBB, the layout of Qt's RGB32 words.
                if (v.data->visual_id == visual)
                    return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000
                           && v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
            }
        }
    }
    return false;
}

bool hasRgb32Images(const xcb_setup_t* setup, std::uint8_t depth)
{
    // Image bytes must be least significant first.
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        // The first format listed for this depth decides.
        if (f.data->depth == depth)
            return f.data->bits_per_pixel == 32;
    }
    return false;
}

} // namespace

std::unique_ptr<XcbFramePainter> XcbFramePainter::create(xcb_connection_t* connection, xcb_window_t window)
{
    if (!connection || xcb_connection_has_error(connection) || window == XCB_WINDOW_NONE)
        return nullptr;
    // Both requests are sent before either reply is awaited, so a single wait covers both.
    const auto geometryCookie = xcb_get_geometry(connection, window);
    const auto attributesCookie = xcb_get_window_attributes(connection, window);
    const auto geometry = ownReply(xcb_get_geometry_reply(connection, geometryCookie, nullptr));
    const auto attributes = ownReply(xcb_get_window_attributes_reply(connection, attributesCookie, nullptr));
    if (!geometry || !attributes || (geometry->depth != 24 && geometry->depth != 32))
        return nullptr;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (!isRgb32Visual(setup, attributes->visual, geometry->depth) || !hasRgb32Images(setup, geometry->depth))
        return nullptr;
    return std::unique_ptr<XcbFramePainter>(new XcbFramePainter(connection, window, geometry->depth));
}

XcbFramePainter::XcbFramePainter(xcb_connection_t* connection, xcb_window_t window, std::uint8_t depth)
    : m_connection(connection), m_window(window), m_depth(depth), m_gc(xcb_generate_id(connection)),
      m_maxRequestBytes(std::uint64_t(xcb_get_maximum_request_length(connection)) * 4)
{
    const std::uint32_t noExposures = 0;
    // With graphics exposures off, drawing through this graphics context asks for no exposure
    // events.
    xcb_create_gc(connection, m_gc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
}

XcbFramePainter::~XcbFramePainter()
{
    xcb_free_gc(m_connection, m_gc);
    // Flushes so that the free request is sent even when nothing else follows on the connection.
    xcb_flush(m_connection);
}

bool XcbFramePainter::put(QPoint at, const QImage& image)
{
    if (image.format() != QImage::Format_RGB32 || image.isNull())
        return false;
    // Rows go as they are: 32-bit pixels make rows of whole words, which the server pads to.
    const auto bytes = std::uint64_t(image.bytesPerLine()) * std::uint64_t(image.height());
    // Rows must have no padding past width * 4 bytes, since they are sent as they are; a 1000x500
    // image is 2,000,000 bytes, which with the 24-byte header exceeds a 262140-byte limit and is
    // refused.
    if (image.bytesPerLine() != image.width() * 4 || kPutImageHeader + bytes > m_maxRequestBytes)
        return false;
    // Left pad is 0; sizes and the position are cut to the protocol's 16-bit fields.
    xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, m_gc, std::uint16_t(image.width()),
                  std::uint16_t(image.height()), std::int16_t(at.x()), std::int16_t(at.y()), 0, m_depth,
                  std::uint32_t(bytes), image.constBits());
    xcb_flush(m_connection);
    return true;
}

} // namespace tunaro
