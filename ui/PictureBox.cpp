#include "PictureBox.h"

namespace tunaro {

PictureBox::PictureBox(EventSink& events, QWidget* parent) : QWidget(parent), m_events(events) {}
PictureBox::~PictureBox() = default;
void PictureBox::setPicture(const QByteArray&) {}

} // namespace tunaro
