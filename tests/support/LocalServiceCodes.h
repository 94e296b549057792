// Test helper: every code the program is given to show and run by the local
// services (the AI service's backtest code for each template, also for a
// strategy named with 254 characters, and the menu's strategies) and the
// documents' and the SDK demo's scripts a member may paste, read from the
// project's .venv.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#ifndef TARNWICK_SOURCE_DIR
#error "TARNWICK_SOURCE_DIR must name the project's top folder"
#endif

// The codes, or an empty list with `failure` set when Python could not give them.
inline std::vector<std::string> LocalServiceCodes(std::string& failure) {
    const std::string command = "cd '" TARNWICK_SOURCE_DIR "' && .venv/bin/python -c \""
        "import sys, glob\n"
        "from simulator import backtest_code, download, strategy_content\n"
        "codes = [download.code_text(download.strategy_body(s)) for s in download.STRATEGIES]\n"
        "for market in ('1', '2'):\n"
        "    for group in strategy_content.strategy_types(market, ['1101', '1102'])['types']:\n"
        "        for a in group['list']:\n"
        "            for named in (a, dict(a, name='長' * 254), dict(a, name='W' * 254)):\n"
        "                codes += [make(named) for make in (backtest_code.make_code, backtest_code.quick_report_code,\n"
        "                          backtest_code.failing_code, backtest_code.fail_chunk_code)]\n"
        "codes += [open(f, encoding='utf-8').read() for f in sorted(glob.glob('docs/examples/*.py')) + ['scripts/sdk_demo.py']]\n"
        "sys.stdout.write(chr(0).join(codes))\n\" 2>&1";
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
    std::vector<std::string> codes;
    for (std::size_t start = 0; start <= output.size();) {
        const std::size_t end = std::min(output.find('\0', start), output.size());
        codes.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    return codes;
}
