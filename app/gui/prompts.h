// Every question the window asks the user, and what it hands to the desktop (an error to show,
// a folder, document or address to open, a program to start), go through this interface: the
// shell's questions plus the window's own. The program answers with real dialogs (TDialogPrompts);
// tests answer with scripted values and record what was asked.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "app/shell_prompts.h"

namespace vardelo {

class TGuiPrompts : public IShellPrompts {
public:
    // Message box with OK and Cancel, no icon: true for OK.
    virtual bool AskOkCancel(const QString& caption, const QString& text) = 0;
    // Multi-select open dialog titled `title`, showing `folder` first (when not empty);
    // `filters` in Qt's "Description (patterns)" form, the first one chosen. Empty when
    // cancelled.
    virtual QStringList AskOpenFiles(const QString& title, const QStringList& filters,
                                     const QString& folder) = 0;
    // A line of text (a preset's name): nothing after Cancel.
    virtual std::optional<QString> AskText(const QString& caption, const QString& label) = 0;
    // The directory chooser: the chosen folder; nothing after Cancel or with no folder selected.
    virtual std::optional<QString> AskDirectory() = 0;
    // Opens a folder in the desktop's file browser; false when no program could be started
    // for it.
    virtual bool OpenFolder(const QString& path) = 0;
    // Opens a document or an address (https:, mailto:, file:) with its associated program;
    // false when no program could be started for it.
    virtual bool OpenUrl(const QString& url) = 0;
    // Starts `program` with no arguments and does not wait for it; false when it did not start.
    virtual bool StartProgram(const QString& program) = 0;
};

class TfrmOverWrite;
class TFrmDirectory;

// The real dialogs. Message boxes are owned by `owner` and captioned with `Title()`.
class TDialogPrompts final : public TGuiPrompts {
public:
    TDialogPrompts(QWidget* owner, TfrmOverWrite* overwrite, TFrmDirectory* directory)
        : owner_(owner), overwrite_(overwrite), directory_(directory) {}

    // The application title (section App, key Title): the caption of error boxes.
    QString Title;

    TOverwriteCode AskOverwrite(const std::string& path) override;
    void ShowError(const std::string& message) override;
    bool AskYesNo(const std::string& caption, const std::string& text) override;
    bool AskOkCancel(const QString& caption, const QString& text) override;
    QStringList AskOpenFiles(const QString& title, const QStringList& filters,
                             const QString& folder) override;
    std::optional<QString> AskText(const QString& caption, const QString& label) override;
    void SetSourceInQuestion(const std::string& source) override { source_ = source; }
    std::optional<QString> AskDirectory() override;
    bool OpenFolder(const QString& path) override;
    bool OpenUrl(const QString& url) override;
    void ShowMessage(const std::string& caption, const std::string& text) override;
    bool StartProgram(const QString& program) override;

private:
    QWidget* owner_;
    TfrmOverWrite* overwrite_;
    TFrmDirectory* directory_;
    std::string source_;
};

} // namespace vardelo
