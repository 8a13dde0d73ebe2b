// The questions msxrip may put to whoever started it. Only msxrip.exe
// alone on its console asks (an image dropped onto it in Explorer, where
// no --force can be given: console.hpp); everywhere else nothing is asked,
// and a run never waits on its input.
#pragma once

#include <string>

namespace msxrip {

class Asker {
public:
    enum class Answer { notAsked, yes, no };
    virtual ~Asker() = default;
    // Whether to replace the earlier run in the results folder `folder` (as
    // shown): one of another image or version, which --force would replace.
    virtual Answer replaceEarlierRun(const std::string& folder) = 0;
};

class NeverAsk final : public Asker {
public:
    Answer replaceEarlierRun(const std::string&) override { return Answer::notAsked; }
};

}  // namespace msxrip
