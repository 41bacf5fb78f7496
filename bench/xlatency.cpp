// Measures from outside what a user waits for: sends real input through the
// XTest extension and watches the screen change through the DAMAGE
// extension, until it has been quiet for a while. The time from the input to
// the last change before the quiet is the answer.
//
// Reads steps from standard input, one per line, and prints one line for
// each step that measures:
//   key KEYS...        keys as xdotool names them ("Return", "alt+f", "n")
//   click X Y          a left click at X Y on the screen
//   dclick X Y         a real double-click there
//   move X Y           moves the pointer (no measurement)
//   settle             waits until the screen is quiet (no measurement)
//   learn MS           watches the screen for MS milliseconds: what changes
//                      then by itself (a blinking text cursor) is not counted
//                      by the steps that follow
//   start NAME CMD...  starts CMD and measures until a window named NAME is
//                      shown and the screen is quiet; prints the process id
// A measuring step prints "ms <milliseconds to the last change>" or "none"
// when nothing changed. The quiet period is QUIET_MS (300 ms by default).
// XLATENCY_TRACE=1 prints every change on stderr, in ms after the input,
// and each input with its time on the monotonic clock (CLOCK_MONOTONIC, in
// ms), to be set beside timestamps that the program under test takes.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/select.h>
#include <unistd.h>
#include <vector>

namespace {

Display* dpy = nullptr;
Window root = 0;
int damageEvent = 0;
long quietMs = 300;
// How long a step may take before it is given up (a window that never
// appears, a screen that never goes quiet).
constexpr long LimitMs = 20000;

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// Reads every event that has arrived; returns whether the screen changed.
bool trace = false;
double traceStart = 0;

// What changes on the screen by itself while nobody acts, such as a text
// cursor that blinks: learnt by the step "learn", and not counted as a
// change that an action made.
struct Area
{
    int x, y, w, h;
    bool inside(const Area& o) const
    {
        return x >= o.x && y >= o.y && x + w <= o.x + o.w && y + h <= o.y + o.h;
    }
};
std::vector<Area> idleAreas;
bool learning = false;

bool drain(Damage damage)
{
    bool changed = false;
    while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == damageEvent + XDamageNotify) {
            const auto* d = reinterpret_cast<XDamageNotifyEvent*>(&ev);
            const Area a{d->area.x, d->area.y, d->area.width, d->area.height};
            if (learning) {
                idleAreas.push_back(a);
                continue;
            }
            bool idle = false;
            for (const Area& i : idleAreas)
                idle = idle || a.inside(i);
            if (trace)
                std::fprintf(stderr, "%8.2f damage %dx%d+%d+%d%s\n", now() - traceStart, a.w, a.h,
                             a.x, a.y, idle ? " (idle)" : "");
            if (!idle)
                changed = true;
        }
    }
    (void)damage;
    return changed;
}

// Waits up to `ms` for events; false when none came.
bool waitEvents(double ms)
{
    if (XPending(dpy))
        return true;
    const int fd = ConnectionNumber(dpy);
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv;
    tv.tv_sec = long(ms / 1000);
    tv.tv_usec = long((ms - double(tv.tv_sec) * 1000) * 1000);
    const int n = select(fd + 1, &set, nullptr, nullptr, &tv);
    return n > 0;
}

// The time of the last change after `t0` before a quiet period; -1 when
// nothing changed within the quiet period after t0. `ready` is asked before
// the quiet may count (a window that must appear first).
template <typename Ready> double lastChange(Damage damage, double t0, Ready ready)
{
    double last = -1;
    for (;;) {
        const double since = now() - (last < 0 ? t0 : last);
        if (since >= double(quietMs) && ready())
            return last < 0 ? -1 : last - t0;
        if (now() - t0 > LimitMs)
            return -2;
        const double wait = since >= double(quietMs) ? 20 : double(quietMs) - since;
        if (waitEvents(wait)) {
            XFlush(dpy);
            if (drain(damage))
                last = now();
        }
    }
}

void report(double ms)
{
    if (ms == -2)
        std::printf("timeout\n");
    else if (ms < 0)
        std::printf("none\n");
    else
        std::printf("ms %.2f\n", ms);
    std::fflush(stdout);
}

// "alt+f" as the key codes to press in turn.
std::vector<KeyCode> keyCodes(const std::string& combo)
{
    std::vector<KeyCode> codes;
    std::stringstream parts(combo);
    std::string part;
    while (std::getline(parts, part, '+')) {
        std::string name = part;
        if (name == "alt")
            name = "Alt_L";
        else if (name == "ctrl")
            name = "Control_L";
        else if (name == "shift")
            name = "Shift_L";
        KeySym sym = XStringToKeysym(name.c_str());
        if (sym == NoSymbol) {
            std::fprintf(stderr, "xlatency: no key named %s\n", name.c_str());
            std::exit(2);
        }
        codes.push_back(XKeysymToKeycode(dpy, sym));
    }
    return codes;
}

void sendKeys(const std::vector<std::string>& combos)
{
    for (const std::string& combo : combos) {
        const std::vector<KeyCode> codes = keyCodes(combo);
        for (KeyCode c : codes)
            XTestFakeKeyEvent(dpy, c, True, CurrentTime);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            XTestFakeKeyEvent(dpy, *it, False, CurrentTime);
    }
    XFlush(dpy);
}

void sendClick(int x, int y, int clicks)
{
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    for (int i = 0; i < clicks; ++i) {
        XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    }
    XFlush(dpy);
}

// Whether a viewable window named `name` is among the root's children or
// their children (the window manager's frames).
bool shown(Window w, const std::string& name, int depth = 0)
{
    char* title = nullptr;
    if (XFetchName(dpy, w, &title) && title) {
        const bool same = name == title;
        XFree(title);
        if (same) {
            XWindowAttributes a;
            if (XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable)
                return true;
        }
    }
    if (depth > 2)
        return false;
    Window r, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &r, &parent, &children, &n))
        return false;
    bool found = false;
    for (unsigned i = 0; i < n && !found; ++i)
        found = shown(children[i], name, depth + 1);
    if (children)
        XFree(children);
    return found;
}

} // namespace

int main()
{
    if (const char* q = std::getenv("QUIET_MS"))
        quietMs = std::atol(q);
    // XLATENCY_TRACE=1: every change on stderr, with its place.
    trace = std::getenv("XLATENCY_TRACE") != nullptr;
    dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "xlatency: cannot open the display\n");
        return 2;
    }
    int err = 0, major = 0, minor = 0;
    if (!XDamageQueryExtension(dpy, &damageEvent, &err) ||
        !XTestQueryExtension(dpy, &err, &err, &major, &minor)) {
        std::fprintf(stderr, "xlatency: the X server lacks DAMAGE or XTEST\n");
        return 2;
    }
    root = DefaultRootWindow(dpy);
    // The programs started here are ended by the caller; none stays a zombie.
    signal(SIGCHLD, SIG_IGN);
    // Every drawing on the screen, the windows' included, damages the root.
    const Damage damage = XDamageCreate(dpy, root, XDamageReportRawRectangles);
    XSync(dpy, False);
    drain(damage);

    std::string line;
    while (std::getline(std::cin, line)) {
        std::stringstream in(line);
        std::string verb;
        if (!(in >> verb))
            continue;
        std::vector<std::string> args;
        for (std::string a; in >> a;)
            args.push_back(a);
        // Whatever was still changing before the step is not its own.
        XSync(dpy, False);
        drain(damage);
        auto always = [] { return true; };
        if (verb == "learn" && args.size() == 1) {
            // Forgets what it knew: the screen may have changed since.
            idleAreas.clear();
            learning = true;
            const double t0 = now(), ms = std::atof(args[0].c_str());
            while (now() - t0 < ms)
                if (waitEvents(ms - (now() - t0)))
                    drain(damage);
            learning = false;
            std::printf("learnt %zu\n", idleAreas.size());
            std::fflush(stdout);
        } else if (verb == "settle") {
            lastChange(damage, now(), always);
            std::printf("settled\n");
            std::fflush(stdout);
        } else if (verb == "move" && args.size() == 2) {
            XTestFakeMotionEvent(dpy, -1, std::atoi(args[0].c_str()), std::atoi(args[1].c_str()),
                                 CurrentTime);
            XSync(dpy, False);
            std::printf("moved\n");
            std::fflush(stdout);
        } else if (verb == "key" && !args.empty()) {
            const double t0 = now();
            traceStart = t0;
            if (trace)
                std::fprintf(stderr, "-- %s at %.2f\n", line.c_str(), t0);
            sendKeys(args);
            report(lastChange(damage, t0, always));
        } else if ((verb == "click" || verb == "dclick") && args.size() == 2) {
            const double t0 = now();
            traceStart = t0;
            if (trace)
                std::fprintf(stderr, "-- %s at %.2f\n", line.c_str(), t0);
            sendClick(std::atoi(args[0].c_str()), std::atoi(args[1].c_str()),
                      verb == "click" ? 1 : 2);
            report(lastChange(damage, t0, always));
        } else if (verb == "start" && args.size() >= 2) {
            const std::string name = args[0];
            std::vector<char*> argv;
            for (size_t i = 1; i < args.size(); ++i)
                argv.push_back(const_cast<char*>(args[i].c_str()));
            argv.push_back(nullptr);
            const double t0 = now();
            const pid_t pid = fork();
            if (pid == 0) {
                // What the program says is not a step's answer.
                if (FILE* null = std::fopen("/dev/null", "w")) {
                    dup2(fileno(null), 1);
                    dup2(fileno(null), 2);
                }
                execv(argv[0], argv.data());
                std::_Exit(127);
            }
            const double ms = lastChange(damage, t0, [&] { return shown(root, name); });
            std::printf("pid %d ", int(pid));
            report(ms);
        } else {
            std::fprintf(stderr, "xlatency: cannot read the step: %s\n", line.c_str());
            return 2;
        }
    }
    XDamageDestroy(dpy, damage);
    XCloseDisplay(dpy);
    return 0;
}
