/*
 * Asks the user questions on the terminal: each method keeps the object returned by output_.Hold()
 * alive while it writes the question to stderr and reads the answer from stdin. AskOverwrite asks
 * again until it gets a valid answer, and AskYesNo counts anything other than a yes as no.
 */
#include "app/cli/terminal_prompts.h"

#include <iostream>
#include <string>

namespace vardelo {

TOverwriteCode TTerminalPrompts::AskOverwrite(const std::string& path) {
    auto hold = output_.Hold();
    for (;;) {
        std::fprintf(stderr,
                     "%s already exists.\n"
                     "  o = overwrite, s = skip, r = automatic name; O, S, R = the same for "
                     "this and every later file: ",
                     path.c_str());
        std::fflush(stderr);
        std::string answer;
        if (!std::getline(std::cin, answer)) {
            // End of input leaves the cursor after the question, so a newline ends that line.
            std::fputc('\n', stderr);
            return ocIgnoreAll;
        }
        // Trailing spaces and the carriage return of CRLF input are dropped, so "o\r" counts as
        // 'o'.
        while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\r'))
            answer.pop_back();
        // Any other length or letter falls through, and the loop asks the same question again.
        if (answer.size() == 1) {
            switch (answer[0]) {
            case 'o':
                return ocOverwrite;
            case 'O':
                return ocOverwriteAll;
            case 's':
                return ocIgnore;
            case 'S':
                return ocIgnoreAll;
            case 'r':
                return ocAutoName;
            case 'R':
                return ocAutoNameAll;
            default:
                break;
            }
        }
    }
}

void TTerminalPrompts::ShowError(const std::string& message) {
    auto hold = output_.Hold();
    std::fprintf(stderr, "%s\n", message.c_str());
}

bool TTerminalPrompts::AskYesNo(const std::string& caption, const std::string& text) {
    auto hold = output_.Hold();
    std::fprintf(stderr, "%s [y/n]: ", text.c_str());
    std::fflush(stderr);
    std::string answer;
    // Only an answer whose first character is y or Y counts as yes: "yes" is yes, while "no", an
    // empty line or end of input are no.
    return std::getline(std::cin, answer) && !answer.empty() &&
           (answer[0] == 'y' || answer[0] == 'Y');
}

} // namespace vardelo
