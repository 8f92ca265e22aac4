// The requestor's half of an X selection transfer: ask for the owner's
// targets, then for the chosen one into a property of our own window. Big
// values come as an INCR transfer: the owner first states a lower bound of
// the size, then hands the value over in pieces, each one sent after we
// delete the last. Both the stated size and the running total are checked
// against the limit before a piece is read; the pieces of a value over the
// limit are deleted unread, because an owner left waiting for a deletion may
// serve nobody else until it gets one. The whole read has one deadline: an
// owner that sends a piece now and then, each in time, still holds a paste
// only so long.

#include "framework/gtk/x11_clipboard.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
// Xlib's macro would rename our status type.
#undef Status

namespace framework {

namespace {

using Clock = std::chrono::steady_clock;
// How long the whole read may take, how long the owner may take to answer a
// request or to send the next piece, and how long before a request is asked
// again. The unread pieces of a value over the limit are deleted until the
// whole read's time is up, and the owner is then left to itself.
constexpr auto kWholeRead = std::chrono::seconds(25);
constexpr auto kOwnerWait = std::chrono::seconds(10);
constexpr auto kAskAgain = std::chrono::seconds(1);
// How often a wait looks whether the read is still wanted.
constexpr auto kStopCheck = std::chrono::milliseconds(100);
constexpr long kMaxTargets = 1024;

core::AppError failure(const std::string& what) { return core::AppError::framework("clipboard: " + what); }

class Requestor {
 public:
  Requestor(const std::string& display_name, std::stop_token stop)
      : d_(XOpenDisplay(display_name.c_str())), stop_(std::move(stop)) {
    if (!d_) return;
    w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d_, w_, PropertyChangeMask);
    selection_ = atom("CLIPBOARD");
  }
  ~Requestor() {
    if (d_) XCloseDisplay(d_);
  }
  Requestor(const Requestor&) = delete;
  Requestor& operator=(const Requestor&) = delete;

  bool connected() const { return d_ != nullptr; }
  // Why the last wait came to nothing, when it was not the owner's silence.
  std::optional<std::string> given_up() const {
    if (stop_.stop_requested()) return "a later paste read it instead";
    if (Clock::now() >= end_) return "the owner took too long";
    return std::nullopt;
  }
  bool has_owner() const { return XGetSelectionOwner(d_, selection_) != None; }
  Atom atom(const char* name) const { return XInternAtom(d_, name, False); }
  std::string name_of(Atom a) const {
    char* name = a == None ? nullptr : XGetAtomName(d_, a);
    std::string out = name ? name : "";
    if (name) XFree(name);
    return out;
  }

  // Asks the owner for `target`; answers whether it put a value into one of
  // our properties (an owner that cannot convert answers no property). Some
  // owners drop a request that comes while they send a big value to another
  // program, so an unanswered one is asked again, each time into a property
  // of its own: a late answer to an earlier one never writes over the value
  // being read.
  core::Result<bool> convert(Atom target) {
    const auto deadline = std::min(end_, Clock::now() + kOwnerWait);
    for (int attempt = 1; Clock::now() < deadline && !stop_.stop_requested(); ++attempt) {
      const Atom into = atom(("QUIREPAD_CLIPBOARD_" + std::to_string(attempt)).c_str());
      XConvertSelection(d_, selection_, target, into, w_, CurrentTime);
      XEvent ev;
      const bool answered = wait(
          ev,
          [&](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == w_ && e.xselection.target == target;
          },
          std::min(deadline, Clock::now() + kAskAgain));
      if (!answered) continue;
      if (ev.xselection.property == None) return false;
      property_ = ev.xselection.property;
      return true;
    }
    return failure("the owner did not answer");
  }

  // Waits for the owner to put the next piece of an INCR transfer.
  bool next_piece() {
    XEvent ev;
    return wait(
        ev,
        [&](const XEvent& e) {
          return e.type == PropertyNotify && e.xproperty.window == w_ && e.xproperty.atom == property_ &&
                 e.xproperty.state == PropertyNewValue;
        },
        Clock::now() + kOwnerWait);
  }

  struct Value {
    Atom type = None;
    int format = 0;
    unsigned long bytes = 0;
  };
  // The type and size of our property, without reading it.
  Value peek() const {
    Value v;
    unsigned long items = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d_, w_, property_, 0, 0, False, AnyPropertyType, &v.type, &v.format, &items, &v.bytes,
                           &data) != Success) {
      return {};
    }
    if (data) XFree(data);
    return v;
  }

  // The lower bound of the size an INCR value states, left in place.
  unsigned long stated_size() const {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0, size = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d_, w_, property_, 0, 1, False, AnyPropertyType, &type, &format, &items, &after, &data) ==
            Success &&
        format == 32 && data && items == 1) {
      size = static_cast<unsigned long>(*reinterpret_cast<const long*>(data));
    }
    if (data) XFree(data);
    return size;
  }

  // Reads up to `longs` 32-bit units of the property and deletes it. Format
  // 32 values come as C longs, whatever their width.
  template <class Use>
  bool take(long longs, Use use) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d_, w_, property_, 0, longs, True, AnyPropertyType, &type, &format, &items, &after,
                           &data) != Success) {
      return false;
    }
    use(format, data, items);
    if (data) XFree(data);
    return true;
  }

  void drop() {
    XDeleteProperty(d_, w_, property_);
    XFlush(d_);
  }

 private:
  template <class Want>
  bool wait(XEvent& ev, Want want, Clock::time_point deadline) {
    XFlush(d_);
    for (;;) {
      while (XPending(d_) > 0) {
        XNextEvent(d_, &ev);
        if (want(ev)) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      if (stop_.stop_requested() || Clock::now() >= end_) return false;
      const auto slice = std::min<long long>({left, kStopCheck.count(),
          std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count() + 1});
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(slice)) < 0 && errno != EINTR) return false;
    }
  }

  Display* d_;
  std::stop_token stop_;
  Clock::time_point end_ = Clock::now() + kWholeRead;
  Window w_ = 0;
  Atom selection_ = None;
  Atom property_ = None;
};

// The targets a text paste reads.
bool is_text_target(const std::string& name) {
  return name == "UTF8_STRING" || name == "STRING" || name == "TEXT" || name == "COMPOUND_TEXT" ||
         name.rfind("text/plain", 0) == 0;
}

// The first of `types` among the owner's targets, or None.
core::Result<Atom> choose_target(Requestor& r, const std::vector<std::string>& types, bool unless_text) {
  QP_TRY_ASSIGN(const bool given, r.convert(r.atom("TARGETS")));
  if (!given) return Atom{None};
  if (r.peek().type != XA_ATOM) {
    r.drop();
    return Atom{None};
  }
  std::vector<Atom> offered;
  r.take(kMaxTargets, [&](int format, const unsigned char* data, unsigned long items) {
    if (format != 32 || !data) return;
    const auto* atoms = reinterpret_cast<const long*>(data);
    offered.assign(atoms, atoms + items);
  });
  if (unless_text) {
    for (Atom a : offered) {
      if (is_text_target(r.name_of(a))) return Atom{None};
    }
  }
  for (const auto& type : types) {
    const Atom wanted = r.atom(type.c_str());
    for (Atom a : offered) {
      if (a == wanted) return wanted;
    }
  }
  return Atom{None};
}

// Appends one whole value of bytes; false when it is not a byte value.
bool append_bytes(Requestor& r, unsigned long size, std::string& out) {
  bool bytes = false;
  const bool read = r.take(static_cast<long>((size + 3) / 4), [&](int format, const unsigned char* data, unsigned long items) {
    bytes = format == 8;
    if (bytes && data) out.append(reinterpret_cast<const char*>(data), items);
  });
  return read && bytes;
}

}  // namespace

namespace {

core::Result<std::optional<ClipboardPicture>> read_picture(Requestor& r, const std::vector<std::string>& types,
                                                           std::uint64_t max_bytes, bool unless_text) {
  if (!r.has_owner()) return std::optional<ClipboardPicture>{};
  QP_TRY_ASSIGN(const Atom target, choose_target(r, types, unless_text));
  if (target == None) return std::optional<ClipboardPicture>{};
  QP_TRY_ASSIGN(const bool given, r.convert(target));
  if (!given) return std::optional<ClipboardPicture>{};

  ClipboardPicture picture;
  for (const auto& type : types) {
    if (r.atom(type.c_str()) == target) picture.type = type;
  }
  std::string bytes;
  const Requestor::Value first = r.peek();
  if (first.type != r.atom("INCR")) {
    picture.size = first.bytes;
    if (first.bytes > max_bytes) {
      r.drop();
      return std::optional{std::move(picture)};
    }
    if (!append_bytes(r, first.bytes, bytes)) return failure("the owner sent no bytes");
  } else {
    picture.size = r.stated_size();
    bool keep = picture.size <= max_bytes;
    std::uint64_t received = 0;
    r.drop();  // deleting the INCR value asks for the first piece
    for (;;) {
      if (!r.next_piece()) {
        if (keep) return failure("the owner stopped sending");
        break;
      }
      const Requestor::Value piece = r.peek();
      received += piece.bytes;
      if (piece.bytes == 0) {
        r.drop();  // the empty piece ends the transfer
        break;
      }
      if (keep && received > max_bytes) {
        keep = false;
        std::string().swap(bytes);
      }
      if (!keep) {
        picture.size = std::max<std::uint64_t>(picture.size, received);
        r.drop();
        continue;
      }
      if (!append_bytes(r, piece.bytes, bytes)) return failure("the owner sent no bytes");
    }
    if (!keep) return std::optional{std::move(picture)};
  }
  if (bytes.empty()) return std::optional<ClipboardPicture>{};
  picture.size = bytes.size();
  picture.bytes = std::move(bytes);
  return std::optional{std::move(picture)};
}

}  // namespace

core::Result<std::optional<ClipboardPicture>> read_x11_clipboard_picture(const std::string& display_name,
                                                                        const std::vector<std::string>& types,
                                                                        std::uint64_t max_bytes, bool unless_text,
                                                                        std::stop_token stop) {
  Requestor r(display_name, std::move(stop));
  if (!r.connected()) return failure("cannot open the display " + display_name);
  auto picture = read_picture(r, types, max_bytes, unless_text);
  if (!picture) {
    if (auto why = r.given_up()) return failure(*why);
  }
  return picture;
}

}  // namespace framework
