#include "process/ChildProcess.h"

#include "plat/environment.h"

namespace {

constexpr std::size_t kOutputPipeBytes = 1024 * 1024;

// The program's one child, shared by every runner.
plat::Process& ProgramChild() {
    static plat::Process child;
    return child;
}

// Replaces `text` with the bytes waiting in the pipe (read into its own
// storage, which a caller polling with one string reuses); false, with `text`
// empty, when none could be read.
bool ReadWaiting(plat::PipeEnd pipe, std::string& text) {
    text.clear();
    if (pipe == plat::kNoPipe) return false;
    const std::size_t available = plat::PipeBytesAvailable(pipe);
    if (available == 0) return false;
    text.resize(available);
    const long got = plat::ReadPipe(pipe, text.data(), available);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return got > 0;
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
    // Room for a burst of output, so a fast child rarely waits for the UI
    // thread's next poll (the usual 64 KB is one screenful of a backtest log).
    plat::SetPipeCapacity(outputRead_, kOutputPipeBytes);
    if (separateErrors_) plat::CreatePipe(errorRead_, errorWrite_);
    plat::CreatePipe(stdinRead_, stdinWrite_);
    plat::SpawnRequest request;
    request.argv = arguments;
    request.input = stdinRead_;
    request.output = outputWrite_;
    request.error = separateErrors_ ? errorWrite_ : outputWrite_;
    // The backtest's SDK reads its own cipher keys and its log password
    // (sdk/tvkmaxpy/settings.py), and downloads through the member's proxy
    // as the program does, a proxy's password included; no other secret
    // reaches it.
    request.secrets = {"TVK_CONFIG_KEY", "TVK_TABLE_KEY", "TVK_VENDOR_AES_KEY", "TVK_LOG_PASSWORD"};
    const std::vector<std::string>& proxies = plat::ProxyVariableNames();
    request.secrets.insert(request.secrets.end(), proxies.begin(), proxies.end());
    const bool started = ProgramChild().Spawn(request);
    // The child's ends are the child's: held here too, its output would
    // never end (a run could not tell its end from a pause).
    plat::ClosePipe(outputWrite_);
    plat::ClosePipe(errorWrite_);
    plat::ClosePipe(stdinRead_);
    return started;
}

bool ChildProcess::GetExitCode(int& exitCode) { return ProgramChild().ExitCode(exitCode); }

bool ChildProcess::IsFinished() {
    constexpr std::uint32_t kEndCheckMs = 100;
    plat::Process& child = ProgramChild();
    return child.IsStarted() && child.WaitForExit(kEndCheckMs);
}

bool ChildProcess::OutputEnded() const {
    for (plat::PipeEnd pipe : {outputRead_, errorRead_})
        if (pipe != plat::kNoPipe && !plat::PipeAtEnd(pipe)) return false;
    return true;
}

bool ChildProcess::ReadOutput(std::string& text) {
    std::string output, errors;
    if (!ReadStreams(output, errors)) return false;
    text = output + errors;
    return true;
}

bool ChildProcess::ReadStreams(std::string& output, std::string& errors) {
    const bool gotOutput = ReadWaiting(outputRead_, output);
    const bool gotErrors = ReadWaiting(errorRead_, errors);
    return gotOutput || gotErrors;
}

void ChildProcess::Close() {
    ProgramChild().Release();
    plat::ClosePipe(outputWrite_);
    plat::ClosePipe(outputRead_);
    plat::ClosePipe(errorWrite_);
    plat::ClosePipe(errorRead_);
    plat::ClosePipe(stdinWrite_);
    plat::ClosePipe(stdinRead_);
}
