// The existing-file question asked on the terminal: stderr for the question, stdin for the
// answer.
#pragma once

#include <cstdio>

#include "app/cli/batch_output.h"
#include "app/shell_prompts.h"

namespace vardelo {

class TTerminalPrompts final : public IShellPrompts {
public:
    explicit TTerminalPrompts(TBatchOutput& output) : output_(output) {}

    // o/s/r answer for this file, O/S/R for this and every later one. End of input skips this
    // and every later conflicting file.
    TOverwriteCode AskOverwrite(const std::string& path) override;
    void ShowError(const std::string& message) override;
    bool AskYesNo(const std::string& caption, const std::string& text) override;

private:
    TBatchOutput& output_;
};

} // namespace vardelo
