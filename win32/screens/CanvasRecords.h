// The records of the building-block canvas: cards joined by links, each card
// holding nodes (blocks, the backtest settings or the run button), each node
// holding options (block parameters), and the hit regions of the last drawn
// frame. Reference-counted; an option's node and a node's card are plain
// owner pointers that hold no reference.
#pragma once

#include "asynctask/RefCountable.h"
#include "wickcenter/WickCenter.h"

#include <string>
#include <utility>
#include <vector>

class ControlBase;
struct BlockCard;
struct BlockNode;

struct BlockOption : RefCountable {
    explicit BlockOption(BlockNode* owner) : node(owner) {}

    std::string name;
    std::vector<std::string> choices;
    std::string selectedText;
    std::string shownValue;
    int y = 0;
    int extraY = 0;
    BlockNode* node = nullptr;
    int kind = 0;
    int index = -1;
};

struct BlockNode : RefCountable {
    BlockNode(BlockCard* owner, WickCenter::StrategyBlock* strategyBlock);

    std::string text;
    int y = 0;
    int height = 0;
    int titleHeight = 0;
    bool deletable = false;
    std::vector<RefHolder<BlockOption>> options;
    RefHolder<WickCenter::StrategyBlock> block;
    BlockCard* card = nullptr;
    std::string buttonLabel;
};

struct BlockCard : RefCountable {
    explicit BlockCard(int cardKind);

    int kind = 0;
    float x = 0.0f;
    float y = 0.0f;
    int width = 0;
    int height = 0;
    std::string title;
    float color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::string addBlockLabel;
    std::vector<RefHolder<BlockNode>> nodes;
};

struct BlockCardLink : RefCountable {
    RefHolder<BlockCard> from;
    RefHolder<BlockCard> to;
    std::vector<std::pair<float, float>> points;
};

// A drawn element that reacts to the mouse; (x, y) lies inside when
// x0 <= x < x1 and y0 <= y < y1. The object is held so that a click after
// the element was removed, before the next frame, still reaches a live record.
struct HitRegion {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    ControlBase* control = nullptr;
    RefHolder<RefCountable> object;
};
