// Every question the shell asks the user goes through this interface, so the Qt window answers
// with dialogs, the batch program on the terminal, and tests with scripted answers.
#pragma once

#include <string>

namespace vardelo {

// Answers to the existing-file prompt; the "all" codes hold for every later conflict until
// the program ends.
enum TOverwriteCode : int {
    ocIgnore = 0,       // skip this file; ask again next time (also: nothing remembered)
    ocIgnoreAll = 2,    // skip this and every later conflicting file
    ocOverwrite = 3,    // overwrite this file; ask again next time
    ocOverwriteAll = 4, // overwrite this and every later conflicting file
    ocAutoName = 5,     // automatic name for this file; ask again next time
    ocAutoNameAll = 6,  // automatic name for this and every later conflicting file
};

// The code for a button of the prompt and the state of its do-not-ask-again box.
enum class TOverwriteButton { Overwrite, Ignore, AutoName };
TOverwriteCode OverwriteCodeOf(TOverwriteButton button, bool forAll);

class IShellPrompts {
public:
    virtual ~IShellPrompts() = default;
    // A file exists at `path`. A prompt closed without an answer should return ocIgnore.
    virtual TOverwriteCode AskOverwrite(const std::string& path) = 0;
    // The source whose output the next AskOverwrite is about, so the question can show both
    // files; empty after the decision.
    virtual void SetSourceInQuestion(const std::string& source) { (void)source; }
    // An error that ended a command.
    virtual void ShowError(const std::string& message) = 0;
    // A question with the answers Yes and No; true for Yes.
    virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
    // A piece of information with an OK button; by default shown as an error is.
    virtual void ShowMessage(const std::string& caption, const std::string& text) {
        (void)caption;
        ShowError(text);
    }
};

} // namespace vardelo
