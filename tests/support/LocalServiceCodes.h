// Test helper: every code the program is given to show and run by the local
// services (the AI service's backtest code for each template, also for a
// strategy named with 254 characters, and the menu's strategies) and the
// documents' and the SDK demo's scripts a member may paste, each with the
// name of the strategy the editor shows it as (none for the scripts), read
// from the project's .venv.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#ifndef TARNWICK_SOURCE_DIR
#error "TARNWICK_SOURCE_DIR must name the project's top folder"
#endif

struct LocalServiceCode {
    std::string strategy;  // the strategy's name, "" for a script
    std::string code;
};

// The codes, or an empty list with `failure` set when Python could not give them.
inline std::vector<LocalServiceCode> LocalServiceCodes(std::string& failure) {
    const std::string command = "cd '" TARNWICK_SOURCE_DIR "' && .venv/bin/python -c \""
        "import sys, glob\n"
        "from simulator import backtest_code, download, strategy_content\n"
        "codes = [(s[2], download.code_text(download.strategy_body(s))) for s in download.STRATEGIES]\n"
        "for market in ('1', '2'):\n"
        "    for group in strategy_content.strategy_types(market, ['1101', '1102'])['types']:\n"
        "        for a in group['list']:\n"
        "            for named in (a, dict(a, name='長' * 254), dict(a, name='W' * 254)):\n"
        "                codes += [(named['name'], make(named)) for make in (backtest_code.make_code,\n"
        "                          backtest_code.quick_report_code, backtest_code.failing_code,\n"
        "                          backtest_code.fail_chunk_code)]\n"
        "files = sorted(glob.glob('docs/examples/*.py')) + ['scripts/sdk_demo.py']\n"
        "codes += [('', open(f, encoding='utf-8').read()) for f in files]\n"
        "sys.stdout.write(chr(0).join(name + chr(1) + code for name, code in codes))\n\" 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        failure = "popen failed";
        return {};
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    if (pclose(pipe) != 0) {
        failure = output;
        return {};
    }
    std::vector<LocalServiceCode> codes;
    for (std::size_t start = 0; start <= output.size();) {
        const std::size_t end = std::min(output.find('\0', start), output.size());
        const std::string entry = output.substr(start, end - start);
        const std::size_t split = std::min(entry.find('\1'), entry.size());
        codes.push_back({entry.substr(0, split), entry.substr(std::min(split + 1, entry.size()))});
        start = end + 1;
    }
    return codes;
}
