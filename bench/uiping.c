// uiping: how long the program's window keeps the user waiting, seen from outside. Sends the
// window manager's "are you there" message (_NET_WM_PING) to a window every few milliseconds
// for a while and times each answer: the toolkit answers from its UI thread's event loop, so an
// answer is late by as long as that thread was busy with something else. The longest wait is
// the longest pause a key or a click would have met.
//
// usage: uiping -w WINDOW|self [-d DURATION_MS] [-i INTERVAL_MS] [-s START_FILE]
//   -w self   a window of uiping's own, answered at once by a process of its own: the waits the
//             display server alone adds (while it moves a large selection, say), which every
//             program's window meets
//   -s FILE   start timing only once FILE exists (so that a script can start the action after
//             the pings are running and count from it); the file's removal is not watched
// prints: longest_wait_ms X waits_over_16 N waits_over_50 M pings P unanswered U
// build:  gcc -O2 -o uiping uiping.c -lX11
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

static double nowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Times the answers that have come: each carries its ping's serial.
static void collectAnswers(Display* d, Atom ping, int count, const double* sent, double* waited) {
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == ClientMessage && (Atom)e.xclient.data.l[0] == ping) {
            const long serial = e.xclient.data.l[1];
            if (serial >= 1 && serial <= count && waited[serial - 1] < 0) waited[serial - 1] = nowMs() - sent[serial - 1];
        }
    }
}

// The window of "-w self": made and answered by a child process until it is killed.
static Window startOwnWindow(pid_t* child) {
    int fds[2];
    if (pipe(fds)) return 0;
    *child = fork();
    if (*child == 0) {
        Display* d = XOpenDisplay(NULL);
        if (!d) _exit(1);
        const Window root = DefaultRootWindow(d);
        Window w = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
        const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
        Atom ping = XInternAtom(d, "_NET_WM_PING", False);
        XSetWMProtocols(d, w, &ping, 1);
        XSync(d, False);
        if (write(fds[1], &w, sizeof w) != (ssize_t)sizeof w) _exit(1);
        for (;;) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == ClientMessage && e.xclient.message_type == protocols && (Atom)e.xclient.data.l[0] == ping) {
                e.xclient.window = root;
                XSendEvent(d, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
                XFlush(d);
            }
        }
    }
    Window w = 0;
    if (*child < 0 || read(fds[0], &w, sizeof w) != (ssize_t)sizeof w) w = 0;
    close(fds[0]);
    close(fds[1]);
    return w;
}

int main(int argc, char** argv) {
    Window window = 0;
    pid_t own = 0;
    int duration = 5000, interval = 2;
    const char* startFile = NULL;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "-w")) window = strcmp(argv[i + 1], "self") ? strtoul(argv[i + 1], NULL, 0) : startOwnWindow(&own);
        else if (!strcmp(argv[i], "-d")) duration = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "-i")) interval = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "-s")) startFile = argv[i + 1];
    }
    Display* d = XOpenDisplay(NULL);
    if (!d || !window) {
        fprintf(stderr, "usage: uiping -w WINDOW|self [-d MS] [-i MS] [-s FILE]\n");
        return 2;
    }
    const Window root = DefaultRootWindow(d);
    // The answer goes to the root window, for whoever listens to its own changes or (as the
    // protocol has it) to its children's.
    XSelectInput(d, root, StructureNotifyMask | SubstructureNotifyMask);
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
    while (startFile && access(startFile, F_OK) != 0) usleep(200);

    const int capacity = duration / (interval > 0 ? interval : 1) + 16;
    double* sent = calloc(capacity, sizeof(double));
    double* waited = calloc(capacity, sizeof(double));
    for (int i = 0; i < capacity; ++i) waited[i] = -1;
    const double start = nowMs();
    double next = start;
    int count = 0;
    const int fd = ConnectionNumber(d);
    while (1) {
        const double t = nowMs();
        if (t - start >= duration) break;
        if (t >= next && count < capacity) {
            XEvent e;
            memset(&e, 0, sizeof e);
            e.xclient.type = ClientMessage;
            e.xclient.window = window;
            e.xclient.message_type = protocols;
            e.xclient.format = 32;
            e.xclient.data.l[0] = (long)ping;
            e.xclient.data.l[1] = count + 1;  // the serial comes back in the answer
            e.xclient.data.l[2] = (long)window;
            XSendEvent(d, window, False, NoEventMask, &e);
            XFlush(d);
            sent[count++] = t;
            next += interval;
        }
        collectAnswers(d, ping, count, sent, waited);
        struct pollfd p = {fd, POLLIN, 0};
        double wait = next - nowMs();
        poll(&p, 1, wait > 0 ? (int)(wait + 0.5) : 0);
    }
    // What is still unanswered a second later waited at least until then.
    const double end = nowMs();
    while (nowMs() - end < 1000) {
        collectAnswers(d, ping, count, sent, waited);
        usleep(500);
    }
    double longest = 0;
    int over16 = 0, over50 = 0, unanswered = 0;
    for (int i = 0; i < count; ++i) {
        double w = waited[i];
        if (w < 0) {
            ++unanswered;
            w = nowMs() - sent[i];
        }
        if (w > longest) longest = w;
        over16 += w > 16;
        over50 += w > 50;
    }
    printf("longest_wait_ms %.1f waits_over_16 %d waits_over_50 %d pings %d unanswered %d\n", longest, over16, over50,
           count, unanswered);
    XCloseDisplay(d);
    if (own > 0) {
        kill(own, SIGKILL);
        waitpid(own, NULL, 0);
    }
    return 0;
}
