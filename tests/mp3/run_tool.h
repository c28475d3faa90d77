// Runs a built program as a child process and collects what it printed.
#pragma once

#include <csignal>
#include <string>
#include <vector>

namespace engine_test {

struct ToolRun {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string out, err;
    double seconds = 0;             // from start to exit
    double secondsAfterSignal = 0;  // from the signal to exit
};

// Runs `args` (args[0] the program's path) with `env` added ("NAME=value"). With
// `signalAfterMs` >= 0, sends SIGINT that long after the start; with `signalOnOut`, once the
// program has printed that text on its standard output.
ToolRun run_tool(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                 int signalAfterMs = -1, const std::string& signalOnOut = {});

// Runs a shell command line (fixture makers: sox, lame, twolame); true when it exits 0.
bool shell(const std::string& command);

}  // namespace engine_test
