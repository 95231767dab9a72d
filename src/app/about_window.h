// The About window: the scrolling title, the blinking notice and the maker's links, shown
// modally from the main window. GUI thread.
#pragma once

#include <QDialog>
#include <QLabel>

#include <functional>

class QFrame;
class QPlainTextEdit;
class QPushButton;
class QTimer;

// A label that acts on its own presses: any button colours it, a left click opens its target.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    LinkLabel(const QString& text, QWidget* parent);
    std::function<void(Qt::MouseButton)> onMouseDown;
    std::function<void()> onClick;  // left button released over the label
    std::function<void(Qt::MouseButton)> onMouseUp;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class AboutWindow : public QDialog {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* parent = nullptr);

    void onShown();
    void scrollTitle();
    void blinkNotice();
    void openSite();
    void openMail();
    void openPaymentPage();
    void onOkClicked();
    void onClosed();

    // Link targets, as a build supplies them.
    static QString siteUrl();
    static QString mailUrl();
    static QString paymentUrl();

    QFrame* outerPanel = nullptr;
    QFrame* innerPanel = nullptr;
    QFrame* titleLeftCover = nullptr;
    QFrame* titleRightCover = nullptr;
    QFrame* donationPanel = nullptr;
    QLabel* titleLabel = nullptr;
    QLabel* rightsLabel = nullptr;
    QLabel* noticeLabel = nullptr;
    QPlainTextEdit* pursesText = nullptr;
    LinkLabel* siteLink = nullptr;
    LinkLabel* mailLink = nullptr;
    LinkLabel* paymentLink = nullptr;
    QPushButton* okButton = nullptr;
    QTimer* scrollTimer = nullptr;
    QTimer* blinkTimer = nullptr;

    // The notice's text colour as 0x00BBGGRR.
    unsigned noticeColour() const { return noticeColour_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setNoticeColour(unsigned colour);
    void wireLink(LinkLabel* label, std::function<void()> click);

    unsigned noticeColour_ = 0;
};
