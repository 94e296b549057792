// Every call a recording device logged, one line each with its arguments,
// colour and clip: for comparing two drawings call by call.
#pragma once

#include "render/RecordingRenderDevice.h"

#include <string>
#include <vector>

inline std::vector<std::string> DescribeCalls(const RecordingRenderDevice& device) {
    std::vector<std::string> lines;
    for (const auto& call : device.Calls()) {
        std::string line = call.name + " " + call.text + " " + std::to_string(call.color);
        for (int value : call.values) line += " " + std::to_string(value);
        line += " clip " + std::to_string(call.clip.left) + "," + std::to_string(call.clip.top) + "," +
                std::to_string(call.clip.right) + "," + std::to_string(call.clip.bottom);
        lines.push_back(line);
    }
    return lines;
}
