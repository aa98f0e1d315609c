// The program's start-up confined against the same start-up without the confinement, each run of
// chartulo-bench-start-up a process of its own on the offscreen platform; the confined side also
// reports the confinement's own length (confine_ms). Read ProgramStartUp beside
// ProgramStartUpUnconfined.
#include "platform/FileDescriptor.h"
#include "platform/System.h"
#include "testing/TempDir.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// Starts the program up once in the folder and returns what it printed.
std::string StartUpOnce(const TempDir& folder, const char* variant)
{
    auto [output, input] = System::Pipe(O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.Path().c_str());
    posix_spawn_file_actions_adddup2(&actions, input.Get(), 1);
    char* arguments[] = { const_cast<char*>(CHARTULO_START_UP), const_cast<char*>(variant), nullptr };
    pid_t child = -1;
    const int spawned = posix_spawn(&child, CHARTULO_START_UP, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    input.Close();
    if (spawned != 0)
        return {};
    std::string printed;
    std::byte piece[256];
    for (ssize_t received; (received = System::ReadSome(output.Get(), piece)) > 0;)
        printed.append(reinterpret_cast<const char*>(piece), static_cast<std::size_t>(received));
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? printed : std::string();
}

void ProgramStartUp(benchmark::State& state, const char* variant)
{
    const TempDir folder;
    const TempDir runtime;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    folder.Write("urls.dat", "http://127.0.0.1:8080/dax\r\nhttp://127.0.0.1:8080/intra\r\nhttps://127.0.0.1/5days\r\n");
    // What the runs leave behind becomes this process's to wait for.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    double confineMs = 0;
    for (auto _ : state) {
        const std::string printed = StartUpOnce(folder, variant);
        if (printed.empty() && std::string_view(variant) == "confined") {
            state.SkipWithError("the start-up failed");
            break;
        }
        confineMs += printed.empty() ? 0 : std::atof(printed.c_str());
        // What the run left behind, should anything outlive it, is waited for outside the timing,
        // so that it does not share the core with the next run.
        state.PauseTiming();
        while (::waitpid(-1, nullptr, 0) > 0) {
        }
        state.ResumeTiming();
    }
    state.counters["confine_ms"] = benchmark::Counter(confineMs, benchmark::Counter::kAvgIterations);
}

}

BENCHMARK_CAPTURE(ProgramStartUp, confined, "confined")->Name("ProgramStartUp")->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(ProgramStartUp, unconfined, "unconfined")->Name("ProgramStartUpUnconfined")->Unit(benchmark::kMillisecond)->Iterations(20);
