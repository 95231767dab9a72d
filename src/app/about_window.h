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

class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);

    void FormShow();
    void Timer1Timer();
    void Timer2Timer();
    void Label2Click();
    void Label7Click();
    void Label8Click();
    void Button1Click();
    void FormClose();

    // Link targets, as a build supplies them.
    static QString siteUrl();
    static QString mailUrl();
    static QString paymentUrl();

    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QFrame* Panel3 = nullptr;
    QFrame* Panel4 = nullptr;
    QFrame* Panel5 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    LinkLabel* Label2 = nullptr;
    LinkLabel* Label7 = nullptr;
    LinkLabel* Label8 = nullptr;
    QPushButton* Button1 = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;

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
