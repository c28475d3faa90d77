/*
 * Runs a program through fork and execv, with its standard output and error each sent down a pipe,
 * and polls both pipes until each reaches end of file, appending to out and err. SIGINT is sent
 * once, either on a poll timeout or when the gathered output holds the given text, and that moment
 * is kept for secondsAfterSignal. The child is reaped only after both pipes close.
 */
#include "run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace engine_test {

ToolRun run_tool(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 int signalAfterMs, const std::string& signalOnOut) {
    ToolRun r;
    int outPipe[2], errPipe[2];
    // If a pipe cannot be made, the ToolRun comes back with its defaults, so exitCode is -1.
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return r;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // The child closes every pipe end, and the parent closes its write ends below, so a read
        // returns 0 only once the program has closed its output.
        close(outPipe[0]), close(outPipe[1]), close(errPipe[0]), close(errPipe[1]);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // This is reached only when execv fails; _exit skips the exit handlers and stdio buffers
        // that fork copied from the parent.
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double signalledAt = -1;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        int wait = -1;
        if (signalAfterMs >= 0 && signalledAt < 0) {
            // This is the time left before the signal: with signalAfterMs 500 and 0.2 s gone, poll
            // waits 300 ms, and once the moment has passed it waits 0. After the signal the wait
            // is -1, so poll blocks until a pipe is ready.
            wait = std::max(0, signalAfterMs - static_cast<int>(elapsed() * 1000));
        }
        const int n = poll(fds, 2, wait);
        if (n == 0 && signalAfterMs >= 0 && signalledAt < 0) {
            kill(pid, SIGINT);
            signalledAt = elapsed();
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is accepted as well, so a closed pipe is read, gives 0 and is retired.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            const ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(got));
            }
        }
        // Searching all of out, not just the last read, finds text that arrived split across two
        // reads.
        if (!signalOnOut.empty() && signalledAt < 0 && r.out.find(signalOnOut) != r.out.npos) {
            kill(pid, SIGINT);
            signalledAt = elapsed();
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.seconds = elapsed();
    if (signalledAt >= 0) r.secondsAfterSignal = r.seconds - signalledAt;
    // After death by a signal, exitCode keeps -1.
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    return r;
}

bool shell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

}  // namespace engine_test
