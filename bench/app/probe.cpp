// Starts a program on a fresh X display and reports when its window shows what it should, by
// reading a few of the window's pixels every MS milliseconds (default 2). bench/app.sh uses it
// for the app and for its floor.
//
//   bench_probe [--page] [--every MS] [--timeout SECONDS] -- PROGRAM [ARGS...]
//
// The program runs in a session of its own (its process id is the session id, so every process
// it starts can be found and counted once) and keeps running when the probe ends. The probe
// prints one line:
//   pid PID window MS background MS page MS cpu MS start EPOCH_MS
// times from just before the program was started (EPOCH_MS: that moment on the system clock, in
// milliseconds since the epoch, for steps the program notes by that clock): its window mapped; the page background
// (#0f1115) showing in the middle; the page drawn: with --page, the app's frame (the sidebar's
// panel colour) and a page title (light text in the title's box) as well, without it the
// background; and the CPU time the session's processes had used by then (user + system, from
// /proc, in steps of the kernel's clock tick). It refuses a display that already
// shows a window and a window that does not belong to the program, so a stale window can never be
// taken for a fresh one. Exit status 2: the program ended or timed out before it was drawn.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned long BACKGROUND = 0x0f1115;  // --bg
constexpr unsigned long PANEL = 0x171a21;       // --bg-panel: the sidebar

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

std::optional<long> window_pid(Display* dpy, Window w) {
  Atom prop = XInternAtom(dpy, "_NET_WM_PID", True);
  if (prop == None) return std::nullopt;
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, prop, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) != Success ||
      !data || items != 1) {
    if (data) XFree(data);
    return std::nullopt;
  }
  const long pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  XFree(data);
  return pid;
}

// The viewable top-level windows (the root's children) of at least 320 × 200 pixels.
std::vector<Window> big_windows(Display* dpy) {
  Window root_ret, parent;
  Window* children = nullptr;
  unsigned int n = 0;
  std::vector<Window> out;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &children, &n)) return out;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable && a.width >= 320 && a.height >= 200) {
      out.push_back(children[i]);
    }
  }
  if (children) XFree(children);
  return out;
}

// CPU time (user + system) used so far by the live processes of session `sid`, in milliseconds.
double session_cpu_ms(pid_t sid) {
  double ticks = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::FILE* f = std::fopen(("/proc/" + std::string(e->d_name) + "/stat").c_str(), "r");
    if (!f) continue;
    char buf[1024];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char* after = std::strrchr(buf, ')');  // the name may hold spaces
    if (!after) continue;
    // Fields from the third: state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    char state;
    long ppid, pgrp, session, tty, tpgid;
    unsigned long flags, minflt, cminflt, majflt, cmajflt, utime, stime;
    if (std::sscanf(after + 2, "%c %ld %ld %ld %ld %ld %lu %lu %lu %lu %lu %lu %lu", &state, &ppid, &pgrp, &session,
                    &tty, &tpgid, &flags, &minflt, &cminflt, &majflt, &cmajflt, &utime, &stime) == 13 &&
        session == sid) {
      ticks += static_cast<double>(utime + stime);
    }
  }
  closedir(proc);
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }  // a window may vanish between two calls

struct Sample {
  bool background = false;
  bool frame = false;
  bool title = false;
};

Sample sample(Display* dpy, Window w, bool want_page) {
  Sample s;
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a)) return s;
  auto pixel = [&](int x, int y) -> std::optional<unsigned long> {
    XImage* img = XGetImage(dpy, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return std::nullopt;
    const unsigned long p = XGetPixel(img, 0, 0) & 0xffffff;
    XDestroyImage(img);
    return p;
  };
  s.background = pixel(a.width / 2, a.height / 2) == BACKGROUND;
  if (!s.background || !want_page) return s;
  // The sidebar is 220 px wide; below its entries it shows only its panel colour.
  s.frame = pixel(110, a.height - 140) == PANEL;
  // The page title: 22 px text from 32 px right of the sidebar and 28 px down.
  if (XImage* img = XGetImage(dpy, w, 252, 28, 300, 32, AllPlanes, ZPixmap)) {
    for (int y = 0; y < 32 && !s.title; ++y) {
      for (int x = 0; x < 300; ++x) {
        const unsigned long p = XGetPixel(img, x, y);
        if (((p >> 16) & 0xff) >= 0xb0 && ((p >> 8) & 0xff) >= 0xb0 && (p & 0xff) >= 0xb0) {
          s.title = true;
          break;
        }
      }
    }
    XDestroyImage(img);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  bool want_page = false;
  double timeout_s = 30;
  int every_ms = 2;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--page") == 0) want_page = true;
    else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) timeout_s = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--every") == 0 && i + 1 < argc) every_ms = std::atoi(argv[++i]);
  }
  if (i + 1 >= argc) {
    std::fprintf(stderr, "usage: bench_probe [--page] [--every MS] [--timeout SECONDS] -- PROGRAM [ARGS...]\n");
    return 1;
  }
  char** program = argv + i + 1;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "bench_probe: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(&ignore_errors);
  if (!big_windows(dpy).empty()) {
    std::fprintf(stderr, "bench_probe: the display already shows a window; a fresh display is needed\n");
    return 1;
  }

  const auto t0 = Clock::now();
  const double start_epoch_ms =
      std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    setsid();
    // The probe's own output is a pipe its caller reads to the end; the program must not hold it.
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      dup2(null_fd, STDOUT_FILENO);
      dup2(null_fd, STDERR_FILENO);
      close(null_fd);
    }
    execvp(program[0], program);
    _exit(127);
  }

  std::optional<double> window_ms, background_ms, page_ms;
  double cpu_ms = 0;
  Window w = 0;
  while (!(background_ms && (page_ms || !want_page))) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      std::fprintf(stderr, "bench_probe: %s ended before it was drawn\n", program[0]);
      return 2;
    }
    if (ms_since(t0) > timeout_s * 1000) {
      std::fprintf(stderr, "bench_probe: %s was not drawn within %.0f s\n", program[0], timeout_s);
      return 2;
    }
    if (!w) {
      for (Window c : big_windows(dpy)) {
        const auto owner = window_pid(dpy, c);
        if (!owner) continue;
        if (*owner != pid) {
          std::fprintf(stderr, "bench_probe: a window of another process (%ld) appeared\n", *owner);
          return 2;
        }
        w = c;
        window_ms = ms_since(t0);
      }
    }
    if (w) {
      const Sample s = sample(dpy, w, want_page);
      const double now = ms_since(t0);
      if (s.background && !background_ms) background_ms = now;
      if (want_page && s.background && s.frame && s.title && !page_ms) page_ms = now;
      if (background_ms && (page_ms || !want_page)) cpu_ms = session_cpu_ms(pid);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(every_ms));
  }
  std::printf("pid %d window %.0f background %.0f", static_cast<int>(pid), *window_ms, *background_ms);
  std::printf(" page %.0f cpu %.0f start %.3f\n", want_page ? *page_ms : *background_ms, cpu_ms, start_epoch_ms);
  XCloseDisplay(dpy);
  return 0;
}
