#include "playlist/playlist_box.h"

#include <QKeyEvent>
#include <QMouseEvent>

PlaylistBox::PlaylistBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
}

int PlaylistBox::itemIndex() const {
    const auto selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.first());
}

void PlaylistBox::setItemIndex(int index) {
    if (index >= 0 && index < count()) {
        setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    } else {
        clearSelection();
        setCurrentRow(-1, QItemSelectionModel::Clear);
    }
}

void PlaylistBox::mousePressEvent(QMouseEvent* event) {
    // Only the left button selects: the pop-up commands act on the entry that is loaded.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    indexAtPress_ = itemIndex();
    QListWidget::mousePressEvent(event);
}

QItemSelectionModel::SelectionFlags PlaylistBox::selectionCommand(const QModelIndex& index, const QEvent* event) const {
    const QItemSelectionModel::SelectionFlags flags = QListWidget::selectionCommand(index, event);
    // The user never leaves the list without its one selected entry (Ctrl+click, Ctrl+Space,
    // a click below the last entry); the program still may (setItemIndex).
    if (!index.isValid() || (flags & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle) &&
                             selectionModel()->isSelected(index)))
        return QItemSelectionModel::NoUpdate;
    return flags;
}

void PlaylistBox::mouseReleaseEvent(QMouseEvent* event) {
    QListWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    if (itemAt(event->position().toPoint())) {
        emit userClicked();
    } else if (itemIndex() != indexAtPress_) {
        // Released off the entries: nothing loads, so the highlight goes back to the loaded one.
        setItemIndex(indexAtPress_);
    }
}

void PlaylistBox::keyPressEvent(QKeyEvent* event) {
    const int before = itemIndex();
    QListWidget::keyPressEvent(event);
    if (itemIndex() != before) emit userClicked();
}
