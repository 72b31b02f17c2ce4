/*
 * Runs the render program and `mpg123 -t` as separate child processes, one pair at a time, and
 * compares what each costs. runChild forks, sends the child's output to /dev/null, runs the
 * program and reaps it. It times the child by the steady clock around the fork and wait, and takes
 * CPU from wait4's rusage. compareDecodePath alternates the order within each pair, skips pairs
 * where either side failed, and prints per-pair figures and the medians of the kept ratios.
 */
#include "DecodePathComparison.h"

#include "Median.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace tunaro::bench {

namespace {

// Seconds per child; cpu() is user plus system, which is what the CPU ratio compares.
struct ChildCost {
    double wall = 0;   // s
    double user = 0;   // s
    double system = 0; // s
    double cpu() const { return user + system; }
};

double toSeconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// Runs argv with its output thrown away and waits for it; nothing when it cannot be run or
// does not end with status 0.
std::optional<ChildCost> runChild(const std::vector<const char*>& argv)
{
    // Taken before fork, so the wall time includes the fork, the exec and process exit.
    const auto begun = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return std::nullopt;
    // In the child: if /dev/null cannot be opened, the child keeps the inherited stdout and
    // stderr.
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        std::vector<char*> args;
        for (const char* a : argv)
            args.push_back(const_cast<char*>(a));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails; the parent then sees exit status 127 and returns
        // nothing.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this child alone; a signal death or nonzero status drops the run.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    ChildCost cost;
    cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    cost.user = toSeconds(usage.ru_utime);
    cost.system = toSeconds(usage.ru_stime);
    return cost;
}

} // namespace

void compareDecodePath(const std::string& file, const std::string& renderProgram, int pairs)
{
    std::printf("\nDecoding as fast as it goes, beside mpg123 -t (separate processes, %d pairs)\n", pairs);
    std::printf("  %-5s %23s %23s %15s\n", "pair", "tunaro-render wall/CPU/sys", "mpg123 -t wall/CPU/sys", "ratio wall/CPU");
    std::vector<double> wallRatio, cpuRatio, ours, theirs;
    for (int i = 0; i < pairs; ++i) {
        // Alternating which goes first, so neither always meets a warmer cache.
        const auto render = [&] { return runChild({renderProgram.c_str(), "--device=null", file.c_str()}); };
        const auto peer = [&] { return runChild({"mpg123", "-t", "-q", file.c_str()}); };
        std::optional<ChildCost> a, b;
        if (i % 2 == 0) {
            a = render();
            b = peer();
        } else {
            b = peer();
            a = render();
        }
        if (!a || !b) {
            std::printf("  %-5d %s did not run to its end; skipped\n", i + 1, !a ? "tunaro-render" : "mpg123 -t");
            continue;
        }
        // For example, 2.0 s against 4.0 s of wall time gives 0.5, below the 1.0 target.
        wallRatio.push_back(a->wall / b->wall);
        cpuRatio.push_back(a->cpu() / b->cpu());
        ours.push_back(a->cpu());
        theirs.push_back(b->cpu());
        std::printf("  %-5d %7.3f %7.3f %7.3f s %7.3f %7.3f %7.3f s %7.2f %7.2f\n", i + 1, a->wall, a->cpu(),
                    a->system, b->wall, b->cpu(), b->system, wallRatio.back(), cpuRatio.back());
    }
    // No pair ran to its end, so there are no medians to print.
    if (wallRatio.empty())
        return;
    std::printf("  median ratio tunaro-render / mpg123 -t: wall %.2f (target <= 1.0), CPU %.2f (target <= 1.1)\n",
                median(wallRatio), median(cpuRatio));
    std::printf("  median CPU: tunaro-render %.3f s, mpg123 -t %.3f s\n", median(ours), median(theirs));
}

} // namespace tunaro::bench
