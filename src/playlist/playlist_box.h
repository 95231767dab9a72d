// The playlist's list box. `userClicked` fires on a mouse click on an entry and whenever the
// user moves the selection with the keyboard; a selection set by the program fires nothing.
// A press released off the entries leaves the selection where it was.
// GUI thread.
#pragma once

#include <QListWidget>

class PlaylistBox : public QListWidget {
    Q_OBJECT
public:
    explicit PlaylistBox(QWidget* parent);
    int itemIndex() const;           // -1 when nothing is selected
    void setItemIndex(int index);    // out of range selects nothing

signals:
    void userClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int indexAtPress_ = -1;
};
