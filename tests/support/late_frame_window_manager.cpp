#include "tests/support/late_frame_window_manager.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace testsite {
namespace {

using Clock = std::chrono::steady_clock;

// The longest the manager sleeps with nothing due, between looks at its stop signal.
constexpr std::chrono::milliseconds kIdleLook{100};

struct EventFree {
  void operator()(xcb_generic_event_t* event) const { std::free(event); }
};
using Event = std::unique_ptr<xcb_generic_event_t, EventFree>;

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

}  // namespace

// The manager's side of the display: the windows it has framed and the events it has still to handle.
struct LateFrameWindowManager::Connection {
  // A window taken: its frame, and when that frame grows around it (none once grown).
  struct Framed {
    xcb_window_t frame = XCB_NONE;
    std::optional<Clock::time_point> growsAt;
  };
  struct Waiting {
    Clock::time_point arrived;
    Event event;
  };

  xcb_connection_t* display = nullptr;
  xcb_screen_t* screen = nullptr;
  xcb_atom_t frameExtents = XCB_NONE;
  std::chrono::milliseconds lateness{};
  std::map<xcb_window_t, Framed> framed;  // by the window framed
  std::deque<Waiting> waiting;            // in the order the server sent them

  ~Connection() {
    if (display != nullptr) xcb_disconnect(display);
  }

  std::optional<Geometry> geometry(xcb_window_t window) const {
    auto* reply = xcb_get_geometry_reply(display, xcb_get_geometry(display, window), nullptr);
    if (reply == nullptr) return std::nullopt;
    const Geometry found{reply->x, reply->y, reply->width, reply->height};
    std::free(reply);
    return found;
  }

  // The window's place on the screen as a window manager tells it (ICCCM 4.1.5): a made-up
  // ConfigureNotify in root coordinates.
  void tellPlace(xcb_window_t window, const Geometry& place) const {
    xcb_configure_notify_event_t notify{};
    notify.response_type = XCB_CONFIGURE_NOTIFY;
    notify.event = window;
    notify.window = window;
    notify.above_sibling = XCB_NONE;
    notify.x = static_cast<std::int16_t>(place.x);
    notify.y = static_cast<std::int16_t>(place.y);
    notify.width = static_cast<std::uint16_t>(place.width);
    notify.height = static_cast<std::uint16_t>(place.height);
    char event[32] = {};  // every event on the wire is 32 bytes
    std::memcpy(event, &notify, sizeof notify);
    xcb_send_event(display, false, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, event);
  }

  // The first step: a frame of 1x1 where the window is, the window at its corner, both shown, the
  // window given the keyboard.
  void take(xcb_window_t window) {
    if (framed.contains(window)) {
      xcb_map_window(display, window);
      return;
    }
    const auto place = geometry(window);
    if (!place) return;
    const xcb_window_t frame = xcb_generate_id(display);
    const std::uint32_t frameValues[] = {screen->white_pixel,
                                         XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_create_window(display, XCB_COPY_FROM_PARENT, frame, screen->root, static_cast<std::int16_t>(place->x),
                      static_cast<std::int16_t>(place->y), 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, frameValues);
    xcb_change_save_set(display, XCB_SET_MODE_INSERT, window);
    xcb_reparent_window(display, window, frame, 0, 0);
    xcb_map_window(display, window);
    xcb_map_window(display, frame);
    tellPlace(window, *place);
    xcb_set_input_focus(display, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    framed[window] = {frame, Clock::now() + lateness};
  }

  // The second step: the frame grows around the window, which stays where it is on the screen.
  void grow(xcb_window_t window, Framed& frame) {
    frame.growsAt.reset();
    const auto outside = geometry(frame.frame), inside = geometry(window);
    if (!outside || !inside) return;
    const std::uint32_t frameValues[] = {static_cast<std::uint32_t>(outside->x - kLeft),
                                         static_cast<std::uint32_t>(outside->y - kTop),
                                         static_cast<std::uint32_t>(inside->width + kLeft + kRight),
                                         static_cast<std::uint32_t>(inside->height + kTop + kBottom)};
    xcb_configure_window(display, frame.frame,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         frameValues);
    const std::uint32_t corner[] = {kLeft, kTop};
    xcb_configure_window(display, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, corner);
    const std::uint32_t sides[] = {kLeft, kRight, kTop, kBottom};  // the order the property keeps
    xcb_change_property(display, XCB_PROP_MODE_REPLACE, window, frameExtents, XCB_ATOM_CARDINAL, 32, 4, sides);
    tellPlace(window, {outside->x, outside->y, inside->width, inside->height});
  }

  // A framed window's request: its own corner goes where asked, the frame around it as it stands.
  void configure(const xcb_configure_request_event_t& request) {
    const auto found = framed.find(request.window);
    if (found == framed.end()) {
      passOn(request);
      return;
    }
    const bool grown = !found->second.growsAt;
    const int left = grown ? kLeft : 0, top = grown ? kTop : 0;
    const auto outside = geometry(found->second.frame), inside = geometry(request.window);
    if (!outside || !inside) return;
    Geometry place{outside->x + left, outside->y + top, inside->width, inside->height};
    if (request.value_mask & XCB_CONFIG_WINDOW_X) place.x = request.x;
    if (request.value_mask & XCB_CONFIG_WINDOW_Y) place.y = request.y;
    if (request.value_mask & XCB_CONFIG_WINDOW_WIDTH) place.width = request.width;
    if (request.value_mask & XCB_CONFIG_WINDOW_HEIGHT) place.height = request.height;
    const std::uint32_t size[] = {static_cast<std::uint32_t>(place.width), static_cast<std::uint32_t>(place.height)};
    xcb_configure_window(display, request.window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    const std::uint32_t frameValues[] = {static_cast<std::uint32_t>(place.x - left),
                                         static_cast<std::uint32_t>(place.y - top),
                                         static_cast<std::uint32_t>(grown ? place.width + kLeft + kRight : 1),
                                         static_cast<std::uint32_t>(grown ? place.height + kTop + kBottom : 1)};
    xcb_configure_window(display, found->second.frame,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         frameValues);
    tellPlace(request.window, place);
  }

  // A window not taken (not yet shown) is configured as it asks.
  void passOn(const xcb_configure_request_event_t& request) const {
    std::vector<std::uint32_t> values;
    const std::pair<std::uint16_t, std::uint32_t> fields[] = {
        {XCB_CONFIG_WINDOW_X, static_cast<std::uint32_t>(request.x)},
        {XCB_CONFIG_WINDOW_Y, static_cast<std::uint32_t>(request.y)},
        {XCB_CONFIG_WINDOW_WIDTH, request.width},
        {XCB_CONFIG_WINDOW_HEIGHT, request.height},
        {XCB_CONFIG_WINDOW_BORDER_WIDTH, request.border_width},
        {XCB_CONFIG_WINDOW_SIBLING, request.sibling},
        {XCB_CONFIG_WINDOW_STACK_MODE, request.stack_mode}};
    for (const auto& [bit, value] : fields)
      if (request.value_mask & bit) values.push_back(value);
    xcb_configure_window(display, request.window, request.value_mask, values.data());
  }

  // A window hidden or gone leaves its frame, back on the screen where it was.
  void release(xcb_window_t window, xcb_window_t reportedBy, bool destroyed) {
    const auto found = framed.find(window);
    if (found == framed.end() || found->second.frame != reportedBy) return;
    if (!destroyed) {
      const bool grown = !found->second.growsAt;
      if (const auto outside = geometry(found->second.frame)) {
        xcb_reparent_window(display, window, screen->root, static_cast<std::int16_t>(outside->x + (grown ? kLeft : 0)),
                            static_cast<std::int16_t>(outside->y + (grown ? kTop : 0)));
      }
      xcb_change_save_set(display, XCB_SET_MODE_DELETE, window);
    }
    xcb_destroy_window(display, found->second.frame);
    framed.erase(found);
  }

  void handle(const xcb_generic_event_t& event) {
    switch (event.response_type & ~0x80) {
      case XCB_MAP_REQUEST:
        take(reinterpret_cast<const xcb_map_request_event_t&>(event).window);
        break;
      case XCB_CONFIGURE_REQUEST:
        configure(reinterpret_cast<const xcb_configure_request_event_t&>(event));
        break;
      case XCB_UNMAP_NOTIFY: {
        const auto& unmap = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
        release(unmap.window, unmap.event, false);
        break;
      }
      case XCB_DESTROY_NOTIFY: {
        const auto& destroy = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
        release(destroy.window, destroy.event, true);
        break;
      }
      default:
        break;
    }
  }

  // Handles what is due: events in order, but a request to show a window only `lateness` after it
  // came (and whatever came after it waits behind it); frames whose time to grow has come.
  // Returns when something is next due.
  Clock::time_point handleDue() {
    const auto now = Clock::now();
    auto next = now + kIdleLook;
    while (!waiting.empty()) {
      const auto& front = waiting.front();
      if ((front.event->response_type & ~0x80) == XCB_MAP_REQUEST && now < front.arrived + lateness) {
        next = std::min(next, front.arrived + lateness);
        break;
      }
      const Event event = std::move(waiting.front().event);
      waiting.pop_front();
      handle(*event);
    }
    for (auto& [window, frame] : framed) {
      if (!frame.growsAt) continue;
      if (*frame.growsAt <= now) {
        grow(window, frame);
      } else {
        next = std::min(next, *frame.growsAt);
      }
    }
    xcb_flush(display);
    return next;
  }
};

LateFrameWindowManager::LateFrameWindowManager(const std::string& display, std::chrono::milliseconds lateness)
    : connection_(std::make_unique<Connection>()) {
  auto& manager = *connection_;
  manager.lateness = lateness;
  manager.display = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(manager.display)) {
    whyNot_ = "no connection to the display " + display;
    return;
  }
  manager.screen = xcb_setup_roots_iterator(xcb_get_setup(manager.display)).data;
  // Only one client may redirect the root's children: failing, another window manager runs.
  const std::uint32_t rootEvents[] = {XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
  if (auto* error = xcb_request_check(manager.display, xcb_change_window_attributes_checked(
                                                          manager.display, manager.screen->root, XCB_CW_EVENT_MASK, rootEvents))) {
    std::free(error);
    whyNot_ = "another window manager runs on " + display;
    return;
  }
  constexpr const char* kFrameExtents = "_NET_FRAME_EXTENTS";
  constexpr const char* kSupported = "_NET_SUPPORTED";
  auto intern = [&](const char* name) {
    auto* reply = xcb_intern_atom_reply(
        manager.display, xcb_intern_atom(manager.display, false, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
  };
  manager.frameExtents = intern(kFrameExtents);
  // Programs then read the frame's size from the property once it is there, from the frame window
  // before.
  xcb_change_property(manager.display, XCB_PROP_MODE_REPLACE, manager.screen->root, intern(kSupported), XCB_ATOM_ATOM,
                      32, 1, &manager.frameExtents);
  xcb_flush(manager.display);
  stopSignal_ = ::eventfd(0, EFD_CLOEXEC);
  if (stopSignal_ < 0) {
    whyNot_ = "no eventfd";
    return;
  }
  thread_ = std::thread([this] { run(); });
}

LateFrameWindowManager::~LateFrameWindowManager() {
  if (thread_.joinable()) {
    const std::uint64_t stop = 1;
    [[maybe_unused]] const auto written = ::write(stopSignal_, &stop, sizeof stop);
    thread_.join();
  }
  if (stopSignal_ >= 0) ::close(stopSignal_);
}

void LateFrameWindowManager::run() {
  auto& manager = *connection_;
  while (!xcb_connection_has_error(manager.display)) {
    while (auto* event = xcb_poll_for_event(manager.display)) manager.waiting.push_back({Clock::now(), Event(event)});
    const auto next = manager.handleDue();
    // Events read with a reply wait in the connection, not in the socket that poll watches.
    if (auto* event = xcb_poll_for_queued_event(manager.display)) {
      manager.waiting.push_back({Clock::now(), Event(event)});
      continue;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
    pollfd watched[] = {{xcb_get_file_descriptor(manager.display), POLLIN, 0}, {stopSignal_, POLLIN, 0}};
    ::poll(watched, 2, static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count())));
    if (watched[1].revents != 0) return;
  }
}

}  // namespace testsite
