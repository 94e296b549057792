#include "process/ChildProcess.h"

namespace {

// The program's one child, shared by every runner.
plat::Process& ProgramChild() {
    static plat::Process child;
    return child;
}

// Appends `count` backslashes.
void AppendBackslashes(std::string& text, std::size_t count) { text.append(count, '\\'); }

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false, quoted = false;
    for (std::size_t i = 0; i < commandLine.size();) {
        const char c = commandLine[i];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inArgument) arguments.push_back(std::move(current));
            current.clear();
            inArgument = false;
            ++i;
            continue;
        }
        inArgument = true;
        if (c == '\\') {
            std::size_t run = 0;
            while (i < commandLine.size() && commandLine[i] == '\\') ++run, ++i;
            if (i < commandLine.size() && commandLine[i] == '"') {
                AppendBackslashes(current, run / 2);
                if (run % 2 == 1) {
                    current += '"';
                    ++i;
                }
            } else {
                AppendBackslashes(current, run);
            }
        } else if (c == '"') {
            // Inside quotes, "" gives a literal quote.
            if (quoted && i + 1 < commandLine.size() && commandLine[i + 1] == '"') {
                current += '"';
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
        } else {
            current += c;
            ++i;
        }
    }
    if (inArgument) arguments.push_back(std::move(current));
    return arguments;
}

ChildProcess::~ChildProcess() { Close(); }

bool ChildProcess::Start(const std::string& commandLine) { return Start(SplitCommandLine(commandLine)); }

bool ChildProcess::Start(const std::vector<std::string>& arguments) {
    Close();
    plat::CreatePipe(outputRead_, outputWrite_);
    plat::CreatePipe(stdinRead_, stdinWrite_);
    plat::SpawnRequest request;
    request.argv = arguments;
    request.input = stdinRead_;
    request.output = outputWrite_;
    request.error = outputWrite_;
    return ProgramChild().Spawn(request);
}

bool ChildProcess::GetExitCode(int& exitCode) { return ProgramChild().ExitCode(exitCode); }

bool ChildProcess::IsFinished() {
    constexpr std::uint32_t kEndCheckMs = 100;
    plat::Process& child = ProgramChild();
    return child.IsStarted() && child.WaitForExit(kEndCheckMs);
}

bool ChildProcess::ReadOutput(std::string& text) {
    if (outputRead_ == plat::kNoPipe) return false;
    const std::size_t available = plat::PipeBytesAvailable(outputRead_);
    if (available == 0) return false;
    std::string bytes(available, '\0');
    const long got = plat::ReadPipe(outputRead_, bytes.data(), available);
    if (got <= 0) return false;
    bytes.resize(static_cast<std::size_t>(got));
    text = std::move(bytes);
    return true;
}

void ChildProcess::Close() {
    ProgramChild().Release();
    plat::ClosePipe(outputWrite_);
    plat::ClosePipe(outputRead_);
    plat::ClosePipe(stdinWrite_);
    plat::ClosePipe(stdinRead_);
}
