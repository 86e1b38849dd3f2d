#include "core/cpu_load.h"

#include "core/threads.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <dirent.h>
#endif

namespace {

const double kRefreshSeconds = 0.05;
// The run queue is a count at one instant, and work that comes and goes
// (builds, the other processes' own short regions) makes it flicker: the
// count taken is the largest of the readings of the last half second, so
// that threads return some readings after the cores free, never into a
// moment's gap between other processes' slices.
const double kMemorySeconds = 0.5;
const int kReadings = 16;

#ifdef __linux__
// The state letter of a task's stat file ("pid (name) S ..."), 0 if unread.
char taskState(const char* path)
{
    FILE* f = std::fopen(path, "r");
    if (!f)
        return 0;
    char line[512];
    size_t got = std::fread(line, 1, sizeof(line) - 1, f);
    std::fclose(f);
    line[got] = 0;
    const char* close = std::strrchr(line, ')');
    return close && close[1] == ' ' ? close[2] : 0;
}

// Threads of this process running or ready to run.
int ownRunnable()
{
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return -1;
    int count = 0;
    char path[64];
    while (struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        std::snprintf(path, sizeof(path), "/proc/self/task/%.20s/stat", entry->d_name);
        if (taskState(path) == 'R')
            count++;
    }
    closedir(dir);
    return count;
}

// Runnable threads of the whole machine (the fourth field of
// /proc/loadavg, "running/total"), or -1.
int machineRunnable()
{
    FILE* f = std::fopen("/proc/loadavg", "r");
    if (!f)
        return -1;
    double a, b, c;
    int running = -1, total = 0;
    if (std::fscanf(f, "%lf %lf %lf %d/%d", &a, &b, &c, &running, &total) != 5)
        running = -1;
    std::fclose(f);
    return running;
}

// Threads of this process, running or not (the 20th field of
// /proc/self/stat), or -1.
int ownThreads()
{
    FILE* f = std::fopen("/proc/self/stat", "r");
    if (!f)
        return -1;
    char line[1024];
    size_t got = std::fread(line, 1, sizeof(line) - 1, f);
    std::fclose(f);
    line[got] = 0;
    // the fields after the name, which may hold spaces: state is the 3rd
    const char* at = std::strrchr(line, ')');
    for (int field = 2; at && field < 20; field++)
        at = std::strchr(at + 1, ' ');
    return at ? std::atoi(at + 1) : -1;
}

// Runnable threads of other processes now, or -1 when unknown.  Where the
// machine's count settles it, that alone: only the reading thread runs, or
// so many run that even were all of this process's threads among them the
// others would leave at most one core idle (on a busy machine the count
// is read every few regions, and reading every thread's state costs a
// few hundred microseconds).  Otherwise this process's own are counted
// before and after the machine's, the larger count taken: the workers of a
// region just ended spin for a moment before they sleep, and one that
// stopped between the two reads would otherwise pass for another
// process's.
int othersRunnable()
{
    int machine = machineRunnable();
    if (machine >= 0 && machine <= 1)
        return 0;
    int tasks = machine < 0 ? -1 : ownThreads();
    if (tasks > 0 && machine - tasks >= hv_processors() - 1)
        return machine - tasks;
    int before = ownRunnable();
    int all = before < 0 ? -1 : machineRunnable();
    int after = all < 0 ? -1 : ownRunnable();
    if (after < 0)
        return -1;
    int own = before > after ? before : after;
    return all > own ? all - own : 0;
}
#else
int othersRunnable()
{
    return -1;
}
#endif

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int hv_threads_for_load(int configured)
{
    static double readAt[kReadings] = {0};
    static int readings[kReadings] = {0};
    static int last = -1;  // the latest reading's place, -1 before the first
    if (configured <= 1)
        return 1;
    double t = now();
    if (last < 0 || t - readAt[last] >= kRefreshSeconds) {
        last = (last + 1) % kReadings;
        readings[last] = othersRunnable();
        readAt[last] = t;
    }
    if (readings[last] < 0)
        return configured;
    int others = 0;
    for (int k = 0; k < kReadings; k++)
        if (t - readAt[k] <= kMemorySeconds && readings[k] > others)
            others = readings[k];
    int idle = hv_processors() - others;
    if (idle < 1)
        idle = 1;
    return idle < configured ? idle : configured;
}
