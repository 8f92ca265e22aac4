/* Key to first pixels: first_pixels
 *
 * Reads one request per line on standard input, "press KEY+KEY…" with X key
 * names ("press Control_L+space"), and answers each with one JSON line:
 *
 *   {"sent": wall-clock ms at which the keys went out,
 *    "changed": ms from then to the first poll whose screen differs,
 *    "content": ms to the first poll whose changed pixels hold more than a
 *               flat fill (text, borders: what a page draws, not a blank
 *               window's background),
 *    "box": [x, y, w, h] of the pixels changed by then}
 *
 * with null for what did not happen within two seconds. The whole screen
 * of $DISPLAY is read about every millisecond (MIT-SHM where the server has
 * it), from a copy taken just before the keys are sent.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <ctime>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

typedef struct {
  Display* d;
  Window root;
  int w, h;
  int shm;
  XShmSegmentInfo seg;
  XImage* img;
} Screen_;

static int open_screen(Screen_* s) {
  s->d = XOpenDisplay(NULL);
  if (!s->d) return 0;
  s->root = DefaultRootWindow(s->d);
  XWindowAttributes a;
  XGetWindowAttributes(s->d, s->root, &a);
  s->w = a.width;
  s->h = a.height;
  s->shm = XShmQueryExtension(s->d);
  if (s->shm) {
    s->img = XShmCreateImage(s->d, a.visual, a.depth, ZPixmap, NULL, &s->seg, s->w, s->h);
    s->seg.shmid = shmget(IPC_PRIVATE, (size_t)s->img->bytes_per_line * s->h, IPC_CREAT | 0600);
    s->seg.shmaddr = s->img->data = static_cast<char*>(shmat(s->seg.shmid, nullptr, 0));
    s->seg.readOnly = False;
    XShmAttach(s->d, &s->seg);
    XSync(s->d, False);
    shmctl(s->seg.shmid, IPC_RMID, NULL);  /* gone once both sides detach */
  }
  return 1;
}

/* The screen now, as 32-bit pixels in `out` (w*h). */
static void grab(Screen_* s, uint32_t* out) {
  XImage* img;
  if (s->shm) {
    XShmGetImage(s->d, s->root, s->img, 0, 0, AllPlanes);
    img = s->img;
  } else {
    img = XGetImage(s->d, s->root, 0, 0, s->w, s->h, AllPlanes, ZPixmap);
  }
  for (int y = 0; y < s->h; y++) memcpy(out + (size_t)y * s->w, img->data + (size_t)y * img->bytes_per_line, s->w * 4u);
  if (!s->shm) XDestroyImage(img);
}

/* Changed pixels against `base`: their bounding box, and whether they hold
 * more colours than a plain fill and its edge. */
static int compare(const Screen_* s, const uint32_t* base, const uint32_t* cur, int box[4], int* rich) {
  int x0 = s->w, y0 = s->h, x1 = -1, y1 = -1;
  uint32_t seen[8];
  int colours = 0;
  for (int y = 0; y < s->h; y++) {
    const uint32_t* b = base + (size_t)y * s->w;
    const uint32_t* c = cur + (size_t)y * s->w;
    if (memcmp(b, c, s->w * 4u) == 0) continue;
    for (int x = 0; x < s->w; x++) {
      if (b[x] == c[x]) continue;
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      y1 = y;
      uint32_t p = c[x] & 0xffffff;
      if (colours < 8) {
        int k = 0;
        while (k < colours && seen[k] != p) k++;
        if (k == colours) seen[colours++] = p;
      }
    }
  }
  if (x1 < 0) return 0;
  box[0] = x0;
  box[1] = y0;
  box[2] = x1 - x0 + 1;
  box[3] = y1 - y0 + 1;
  *rich = colours >= 8;
  return 1;
}

static void press(Screen_* s, char* keys, uint32_t* base, uint32_t* cur) {
  KeyCode codes[8];
  int n = 0;
  for (char* k = strtok(keys, "+"); k && n < 8; k = strtok(NULL, "+")) {
    KeySym sym = XStringToKeysym(k);
    if (sym != NoSymbol) codes[n++] = XKeysymToKeycode(s->d, sym);
  }
  grab(s, base);
  for (int i = 0; i < n; i++) XTestFakeKeyEvent(s->d, codes[i], True, CurrentTime);
  XFlush(s->d);
  const double sent = now_ms();
  for (int i = n - 1; i >= 0; i--) XTestFakeKeyEvent(s->d, codes[i], False, CurrentTime);
  XFlush(s->d);
  double changed = -1, content = -1;
  int box[4] = {0, 0, 0, 0};
  while (content < 0 && now_ms() - sent < 2000) {
    grab(s, cur);
    const double at = now_ms() - sent;
    int rich = 0;
    if (compare(s, base, cur, box, &rich)) {
      if (changed < 0) changed = at;
      if (rich) content = at;
    }
    struct timespec pause = {0, 500000};
    nanosleep(&pause, NULL);
  }
  printf("{\"sent\": %.1f, \"changed\": ", sent);
  changed < 0 ? printf("null") : printf("%.1f", changed);
  printf(", \"content\": ");
  content < 0 ? printf("null") : printf("%.1f", content);
  printf(", \"box\": [%d, %d, %d, %d]}\n", box[0], box[1], box[2], box[3]);
  fflush(stdout);
}

int main(void) {
  Screen_ s{};
  if (!open_screen(&s)) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  auto* base = static_cast<uint32_t*>(std::malloc((size_t)s.w * s.h * 4));
  auto* cur = static_cast<uint32_t*>(std::malloc((size_t)s.w * s.h * 4));
  char line[256];
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\r\n")] = 0;
    if (strncmp(line, "press ", 6) == 0) press(&s, line + 6, base, cur);
  }
  return 0;
}
