// What closing the program does once every question about unsaved work has
// been answered, in two rounds: first the dialogs the answers open (a
// strategy's name, its folder), in the order of the questions; they change
// nothing and may be cancelled. Then, only when every one was answered, the
// saves the answers asked for. So no answer takes effect before the close's
// last dialog has been answered, and 取消 in any of them leaves everything
// as it was. UI thread only.
#pragma once

#include <functional>
#include <utility>
#include <vector>

class ClosePlan {
public:
    using Step = std::function<bool()>;

    // One answer's part: `ask` runs its dialogs (null: it has none), false
    // when one was cancelled; `save` makes its save (null: none), false when
    // it did not happen.
    void Add(Step ask, Step save) { steps_.push_back({std::move(ask), std::move(save)}); }

    // Every answer's dialogs in turn; false at the first cancelled one (the
    // later ones are not shown).
    bool AskAll() const {
        for (const Entry& entry : steps_)
            if (entry.ask && !entry.ask()) return false;
        return true;
    }
    // Every save in turn; false at the first that did not happen.
    bool SaveAll() const {
        for (const Entry& entry : steps_)
            if (entry.save && !entry.save()) return false;
        return true;
    }
    bool Run() const { return AskAll() && SaveAll(); }
    bool Empty() const { return steps_.empty(); }

private:
    struct Entry {
        Step ask;
        Step save;
    };
    std::vector<Entry> steps_;
};
