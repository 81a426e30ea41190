/*
 * Sets up a folders-only view of a QFileSystemModel and moves its selection to and from paths. The
 * constructor configures the model and view and then selects the home folder through SelectFolder,
 * which opens every ancestor before selecting. SelectedFolder reads the first selected index back
 * as a path.
 */
#include "app/gui/folder_tree.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>

namespace vardelo {

TFolderTree::TFolderTree(QWidget* parent) : QTreeView(parent), model_(new QFileSystemModel(this)) {
    // Drives are listed beside folders, and "." and ".." are left out.
    model_->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
    model_->setReadOnly(true);
    model_->setRootPath(QString()); // the computer: every file system root below it
    setModel(model_);
    // Only the name column stays visible.
    for (int column = 1; column < model_->columnCount(); ++column) hideColumn(column);
    header()->hide();
    setIndentation(19);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformRowHeights(true);
    // Runs after the view is fully set up, because SelectFolder expands and scrolls the view.
    SelectFolder(QDir::homePath());
}

QString TFolderTree::SelectedFolder() const {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    // Empty here tells callers that nothing was chosen.
    if (selected.isEmpty()) return {};
    return model_->filePath(selected.first());
}

void TFolderTree::SelectFolder(const QString& path) {
    // A file or a missing path leaves the current selection as it is.
    if (path.isEmpty() || !QFileInfo(path).isDir()) return;
    // cleanPath gives the model the form it indexes, so a trailing "/" or an inner ".." still
    // finds the row.
    const QModelIndex index = model_->index(QDir::cleanPath(path));
    if (!index.isValid()) return;
    // Each ancestor is expanded so the row is visible and scrollTo can reach it.
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        expand(parent);
    setCurrentIndex(index);
    // ClearAndSelect leaves this row as the only selection, which SelectedFolder then reads.
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

} // namespace vardelo
