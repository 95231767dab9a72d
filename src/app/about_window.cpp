#include "app/about_window.h"

#include "about_texts.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>

namespace {

constexpr unsigned kBrightGreen = 0xCA00, kDarkGreen = 0x7700;
const QColor kBlue(0, 0, 255), kRed(255, 0, 0), kPurple(128, 0, 128);
const QColor kCream(255, 251, 240);

QColor fromColourValue(unsigned bgr) { return QColor(int(bgr & 0xff), int((bgr >> 8) & 0xff), int((bgr >> 16) & 0xff)); }

QFrame* makePanel(QWidget* parent, const char* name, QRect geometry, bool lowered) {
    auto* p = new QFrame(parent);
    p->setObjectName(name);
    p->setGeometry(geometry);
    p->setFrameStyle(lowered ? (QFrame::Panel | QFrame::Sunken) : QFrame::NoFrame);
    p->setAutoFillBackground(true);
    return p;
}

QFont courierBold(int pixels) {
    QFont f(QStringLiteral("Liberation Mono"));
    f.setStyleHint(QFont::TypeWriter);
    f.setPixelSize(pixels);
    f.setBold(true);
    return f;
}

void setTextColour(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    w->setPalette(p);
}

void setBackground(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// A build's own texts may be longer than the layout's width: the label grows rather than cut them.
void fitWidth(QLabel* label) {
    if (label->sizeHint().width() > label->width()) label->resize(label->sizeHint().width(), label->height());
}

void openTarget(const QString& target) { QDesktopServices::openUrl(QUrl(target)); }

}  // namespace

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { setCursor(Qt::PointingHandCursor); }

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    if (onMouseDown) onMouseDown(event->button());
    event->accept();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // The click comes between the press and the release, as on the platform's labels.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
    if (onMouseUp) onMouseUp(event->button());
    event->accept();
}

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
    setObjectName("Form3");
    setWindowTitle(QStringLiteral("Velarnote"));
    // A title bar without any buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(518, 227);
    setFont(QFont(QStringLiteral("DejaVu Sans"), 8));

    Panel1 = makePanel(this, "Panel1", QRect(0, 0, 518, 227), true);
    Panel2 = makePanel(Panel1, "Panel2", QRect(8, 8, 505, 212), false);

    Label3 = new QLabel(QStringLiteral("Velarnote"), Panel2);
    Label3->setObjectName("Label3");
    Label3->setGeometry(152, 8, 90, 18);
    Label3->setFont(courierBold(16));
    Label3->setToolTip(QStringLiteral(VELARNOTE_ABOUT_HINT));

    Label4 = new QLabel(QStringLiteral(VELARNOTE_ABOUT_RIGHTS), Panel2);
    Label4->setObjectName("Label4");
    Label4->setGeometry(176, 30, 190, 18);
    Label4->setFont(courierBold(16));

    // The two covers lie over the ends of the title's row, above the title.
    Panel3 = makePanel(Panel2, "Panel3", QRect(-1, 8, 15, 25), false);
    Panel4 = makePanel(Panel2, "Panel4", QRect(496, 2, 9, 41), false);

    Panel5 = makePanel(Panel2, "Panel5", QRect(0, 48, 503, 121), true);
    setBackground(Panel5, kCream);

    Label5 = new QLabel(QStringLiteral("В знак благодарности принимаются суммы любых размеров:"), Panel5);
    Label5->setObjectName("Label5");
    Label5->setGeometry(73, 30, 348, 15);
    QFont arial(QStringLiteral("Liberation Sans"));
    arial.setPixelSize(12);
    Label5->setFont(arial);
    Label5->setWordWrap(true);
    setBackground(Label5, palette().color(QPalette::Base));
    setNoticeColour(kBrightGreen);

    Memo1 = new QPlainTextEdit(Panel5);
    Memo1->setObjectName("Memo1");
    Memo1->setGeometry(160, 56, 185, 36);
    Memo1->setReadOnly(true);
    Memo1->setFrameStyle(QFrame::NoFrame);
    Memo1->setFont(courierBold(16));
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->document()->setDocumentMargin(0);
    setBackground(Memo1, kCream);
    Memo1->setPlainText(QStringLiteral(VELARNOTE_ABOUT_PURSE1 "\n" VELARNOTE_ABOUT_PURSE2));

    Label8 = new LinkLabel(QStringLiteral(VELARNOTE_ABOUT_PAYMENT_NAME), Panel5);
    Label8->setObjectName("Label8");
    Label8->setGeometry(184, 95, 130, 18);
    Label8->setFont(courierBold(16));
    wireLink(Label8, [this] { Label8Click(); });

    Label2 = new LinkLabel(QStringLiteral(VELARNOTE_ABOUT_SITE), Panel2);
    Label2->setObjectName("Label2");
    Label2->setGeometry(16, 175, 152, 16);
    Label2->setFont(courierBold(13));
    wireLink(Label2, [this] { Label2Click(); });

    Label7 = new LinkLabel(QStringLiteral(VELARNOTE_ABOUT_EMAIL), Panel2);
    Label7->setObjectName("Label7");
    Label7->setGeometry(16, 195, 104, 16);
    Label7->setFont(courierBold(13));
    wireLink(Label7, [this] { Label7Click(); });

    for (QLabel* l : {Label4, static_cast<QLabel*>(Label8), static_cast<QLabel*>(Label2), static_cast<QLabel*>(Label7)})
        fitWidth(l);
    Panel3->raise();
    Panel4->raise();

    Button1 = new QPushButton(QStringLiteral("OK"), Panel1);
    Button1->setObjectName("Button1");
    Button1->setGeometry(407, 189, 97, 25);
    connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, &TForm3::Timer1Timer);
    Timer2 = new QTimer(this);
    Timer2->setObjectName("Timer2");
    Timer2->setInterval(500);
    connect(Timer2, &QTimer::timeout, this, &TForm3::Timer2Timer);
    Timer2->start();  // the notice blinks from program start, shown or not
}

void TForm3::wireLink(LinkLabel* label, std::function<void()> click) {
    setTextColour(label, kBlue);
    label->onMouseDown = [label](Qt::MouseButton) { setTextColour(label, kRed); };
    label->onMouseUp = [label](Qt::MouseButton) { setTextColour(label, kPurple); };
    label->onClick = std::move(click);
}

void TForm3::setNoticeColour(unsigned colour) {
    noticeColour_ = colour;
    setTextColour(Label5, fromColourValue(colour));
}

QString TForm3::siteUrl() { return QStringLiteral(VELARNOTE_ABOUT_SITE); }
QString TForm3::mailUrl() { return QStringLiteral("mailto:" VELARNOTE_ABOUT_EMAIL); }
QString TForm3::paymentUrl() { return QStringLiteral(VELARNOTE_ABOUT_PAYMENT_URL); }

void TForm3::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on the desktop, not over the main window.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    FormShow();
}

void TForm3::hideEvent(QHideEvent* event) {
    FormClose();
    QDialog::hideEvent(event);
}

void TForm3::FormShow() {
    Label3->move(550, Label3->y());
    Label3->resize(201, Label3->height());
    Timer1->start();
}

void TForm3::Timer1Timer() {
    if (Label3->x() < -285) Label3->move(500, Label3->y());
    else Label3->move(Label3->x() - 1, Label3->y());
}

void TForm3::Timer2Timer() {
    if (noticeColour_ == kBrightGreen) {
        setNoticeColour(kDarkGreen);
        Timer2->setInterval(250);
    } else if (noticeColour_ == kDarkGreen) {
        setNoticeColour(kBrightGreen);
        Timer2->setInterval(500);
    }
}

void TForm3::Label2Click() {
    setTextColour(Label2, kRed);
    openTarget(siteUrl());
}

void TForm3::Label7Click() { openTarget(mailUrl()); }

void TForm3::Label8Click() {
    setTextColour(Label8, kRed);
    openTarget(paymentUrl());
}

void TForm3::Button1Click() {
    Timer1->stop();
    close();
}

void TForm3::FormClose() { Timer1->stop(); }
