#include "platform/ViewFrame.h"

void placeAtFrame(Gtk::Fixed& parent, Gtk::Widget& child, const ViewFrame& frame) {
  child.set_size_request(static_cast<int>(frame.width), static_cast<int>(frame.height));
  parent.move(child, frame.x, frame.y);
}
