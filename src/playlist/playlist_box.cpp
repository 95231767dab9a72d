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

void PlaylistBox::mouseReleaseEvent(QMouseEvent* event) {
    QListWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && itemAt(event->position().toPoint())) emit userClicked();
}

void PlaylistBox::keyPressEvent(QKeyEvent* event) {
    const int before = itemIndex();
    QListWidget::keyPressEvent(event);
    if (itemIndex() != before) emit userClicked();
}
