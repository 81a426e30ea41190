// The folder tree of the two folder dialogs: a QTreeView over a QFileSystemModel that lists
// folders only, one column, no header. It starts at the file system's root, opened down to
// the user's home folder.
#pragma once

#include <QFileSystemModel>
#include <QTreeView>

namespace vardelo {

class TFolderTree : public QTreeView {
    Q_OBJECT
public:
    explicit TFolderTree(QWidget* parent = nullptr);

    // The selected folder's path; empty when no folder is selected.
    QString SelectedFolder() const;
    // Selects `path` (opening its parents) when it is an existing folder.
    void SelectFolder(const QString& path);

    QFileSystemModel* Model() const { return model_; }

private:
    QFileSystemModel* model_;
};

} // namespace vardelo
