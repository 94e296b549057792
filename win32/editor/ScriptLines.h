// The backtest script is the editor's code behind a header of its own, so
// Python names the script's line n for the code's line n - header lines.
// ScriptLines turns the script's line numbers in the interpreter's output
// ("File "<script>", line 11" and "<script>:11:") into the code's, which is
// what the member sees in the editor. Lines of the header keep their numbers.
#pragma once

#include <string>

class ScriptLines {
public:
    // The script's path as the interpreter was given it, and the header's lines.
    void Start(std::string scriptPath, int headerLines);
    // The output with the code's line numbers. A reference that the output
    // cuts off at its end is held back and finished with the next output.
    std::string Translate(const std::string& output);
    // What was held back (the output has ended).
    std::string Flush();

private:
    std::string path_;
    int header_ = 0;
    std::string held_;
};
