// A clipboard owner for tests, with control over what xclip decides for
// itself: how big it says a value is, how big it really is, and how fast
// it hands the pieces over.
//
//   clipboard_owner TYPE PREFIX_FILE TOTAL STATED PIECE EVERY_MS
//
// Offers TYPE on the CLIPBOARD. Its value is the bytes of PREFIX_FILE
// followed by zeros up to TOTAL bytes, always sent as an INCR transfer that
// states STATED bytes, PIECE bytes at a time, each EVERY_MS after the
// requestor took the last one. Every requestor gets a transfer of its own.
// Prints "owned" once it holds the clipboard, then {"transfer": PROPERTY}
// as each transfer starts, and serves until ended.

#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Transfer {
  Window requestor;
  Atom property;
  unsigned long sent = 0;
  bool done = false;
  Clock::time_point due;  // when the next piece goes, once asked for
  bool asked = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s TYPE PREFIX_FILE TOTAL STATED PIECE EVERY_MS\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::string prefix((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const unsigned long total = std::stoul(argv[3]);
  const long stated = std::stol(argv[4]);
  const unsigned long piece = std::stoul(argv[5]);
  const auto every = std::chrono::milliseconds(std::stol(argv[6]));

  Display* d = XOpenDisplay(nullptr);
  if (!d) return std::fprintf(stderr, "no display\n"), 1;
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  const Atom targets = XInternAtom(d, "TARGETS", False);
  const Atom incr = XInternAtom(d, "INCR", False);
  const Atom type = XInternAtom(d, argv[1], False);
  XSetSelectionOwner(d, clipboard, w, CurrentTime);
  if (XGetSelectionOwner(d, clipboard) != w) return std::fprintf(stderr, "the clipboard was not ours\n"), 1;
  std::printf("owned\n");
  std::fflush(stdout);

  std::vector<Transfer> transfers;
  std::vector<char> chunk;
  auto send_due = [&] {
    const auto now = Clock::now();
    for (auto& t : transfers) {
      if (t.done || !t.asked || t.due > now) continue;
      t.asked = false;
      const unsigned long n = std::min(piece, total - t.sent);
      chunk.assign(n, 0);
      for (unsigned long i = 0; i < n; ++i) {
        if (t.sent + i < prefix.size()) chunk[i] = prefix[t.sent + i];
      }
      XChangeProperty(d, t.requestor, t.property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(chunk.data()), static_cast<int>(n));
      t.sent += n;
      if (n == 0) t.done = true;  // the empty piece ends it
    }
    std::erase_if(transfers, [](const Transfer& t) { return t.done; });
    XFlush(d);
  };

  for (;;) {
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == SelectionRequest) {
        const XSelectionRequestEvent& r = ev.xselectionrequest;
        XSelectionEvent answer{};
        answer.type = SelectionNotify;
        answer.display = d;
        answer.requestor = r.requestor;
        answer.selection = r.selection;
        answer.target = r.target;
        answer.time = r.time;
        answer.property = r.property == None ? r.target : r.property;
        if (r.target == targets) {
          const Atom offered[] = {targets, type};
          XChangeProperty(d, r.requestor, answer.property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(offered), 2);
        } else if (r.target == type) {
          XSelectInput(d, r.requestor, PropertyChangeMask);
          XChangeProperty(d, r.requestor, answer.property, incr, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&stated), 1);
          transfers.push_back({r.requestor, answer.property});
          char* into = XGetAtomName(d, answer.property);
          std::printf("{\"transfer\": \"%s\"}\n", into ? into : "");
          std::fflush(stdout);
          if (into) XFree(into);
        } else {
          answer.property = None;
        }
        XSendEvent(d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
        XFlush(d);
      } else if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete) {
        for (auto& t : transfers) {
          if (t.requestor == ev.xproperty.window && t.property == ev.xproperty.atom && !t.asked) {
            t.asked = true;
            t.due = Clock::now() + every;
          }
        }
      }
    }
    send_due();
    // Sending may have read events into Xlib's queue, where poll never sees them.
    if (XPending(d) > 0) continue;
    int wait = -1;
    for (const auto& t : transfers) {
      if (!t.asked) continue;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t.due - Clock::now()).count();
      wait = wait < 0 ? std::max<int>(0, left) : std::min<int>(wait, std::max<int>(0, left));
    }
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, wait);
  }
}
