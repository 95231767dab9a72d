/*
 * Builds the fixed-size About dialog from absolutely placed panels, labels and links, and animates
 * it with two timers. The scroll timer starts on each show and stops on hide or OK; while it runs
 * it moves the title one pixel left every 10 ms and wraps it round. The blink timer runs from
 * construction and alternates the notice between two greens, kept in noticeColour_ as 0x00BBGGRR
 * values. Each link is blue at rest, red while pressed and purple once released, and a left click
 * over it opens its target through the desktop's URL handler.
 */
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

// Both greens set only the green byte; blinkNotice compares noticeColour_ with these exact values.
constexpr unsigned kBrightGreen = 0xCA00, kDarkGreen = 0x7700;
const QColor kBlue(0, 0, 255), kRed(255, 0, 0), kPurple(128, 0, 128);
const QColor kCream(255, 251, 240);

// Unpacks 0x00BBGGRR: 0x7700 becomes QColor(0, 0x77, 0).
QColor fromColourValue(unsigned bgr) { return QColor(int(bgr & 0xff), int((bgr >> 8) & 0xff), int((bgr >> 16) & 0xff)); }

// Sunken when lowered, otherwise frameless; the filled background lets a palette colour set later
// show.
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
    // Both roles are set so that labels (WindowText) and the text editor (Text) take the colour.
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
    // Only widens, to the preferred width; the height and left edge stay, and a label already wide
    // enough keeps its size.
    if (label->sizeHint().width() > label->width()) label->resize(label->sizeHint().width(), label->height());
}

void openTarget(const QString& target) { QDesktopServices::openUrl(QUrl(target)); }

}  // namespace

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { setCursor(Qt::PointingHandCursor); }

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    // Runs for any button, so a right press colours a link too.
    if (onMouseDown) onMouseDown(event->button());
    event->accept();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // The click comes between the press and the release, as on the platform's labels.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
    if (onMouseUp) onMouseUp(event->button());
    event->accept();
}

AboutWindow::AboutWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("aboutWindow");
    setWindowTitle(QStringLiteral("Velarnote"));
    // A title bar without any buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The same size as outerPanel, which fills the dialog.
    setFixedSize(518, 227);
    setFont(QFont(QStringLiteral("DejaVu Sans"), 8));

    outerPanel = makePanel(this, "outerPanel", QRect(0, 0, 518, 227), true);
    innerPanel = makePanel(outerPanel, "innerPanel", QRect(8, 8, 505, 212), false);

    titleLabel = new QLabel(QStringLiteral("Velarnote"), innerPanel);
    titleLabel->setObjectName("titleLabel");
    titleLabel->setGeometry(152, 8, 90, 18);
    titleLabel->setFont(courierBold(16));
    titleLabel->setToolTip(QStringLiteral(VELARNOTE_ABOUT_HINT));

    rightsLabel = new QLabel(QStringLiteral(VELARNOTE_ABOUT_RIGHTS), innerPanel);
    rightsLabel->setObjectName("rightsLabel");
    rightsLabel->setGeometry(176, 30, 190, 18);
    rightsLabel->setFont(courierBold(16));

    // The two covers lie over the ends of the title's row, above the title.
    titleLeftCover = makePanel(innerPanel, "titleLeftCover", QRect(-1, 8, 15, 25), false);
    titleRightCover = makePanel(innerPanel, "titleRightCover", QRect(496, 2, 9, 41), false);

    donationPanel = makePanel(innerPanel, "donationPanel", QRect(0, 48, 503, 121), true);
    setBackground(donationPanel, kCream);

    noticeLabel = new QLabel(QStringLiteral("В знак благодарности принимаются суммы любых размеров:"), donationPanel);
    noticeLabel->setObjectName("noticeLabel");
    noticeLabel->setGeometry(73, 30, 348, 15);
    QFont arial(QStringLiteral("Liberation Sans"));
    arial.setPixelSize(12);
    noticeLabel->setFont(arial);
    noticeLabel->setWordWrap(true);
    // The notice gets the dialog's Base colour rather than the cream of its panel.
    setBackground(noticeLabel, palette().color(QPalette::Base));
    // Starting at the bright green lets blinkNotice recognise the colour and begin alternating.
    setNoticeColour(kBrightGreen);

    pursesText = new QPlainTextEdit(donationPanel);
    pursesText->setObjectName("pursesText");
    pursesText->setGeometry(160, 56, 185, 36);
    pursesText->setReadOnly(true);
    pursesText->setFrameStyle(QFrame::NoFrame);
    pursesText->setFont(courierBold(16));
    pursesText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pursesText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pursesText->document()->setDocumentMargin(0);
    setBackground(pursesText, kCream);
    pursesText->setPlainText(QStringLiteral(VELARNOTE_ABOUT_PURSE1 "\n" VELARNOTE_ABOUT_PURSE2));

    paymentLink = new LinkLabel(QStringLiteral(VELARNOTE_ABOUT_PAYMENT_NAME), donationPanel);
    paymentLink->setObjectName("paymentLink");
    paymentLink->setGeometry(184, 95, 130, 18);
    paymentLink->setFont(courierBold(16));
    wireLink(paymentLink, [this] { openPaymentPage(); });

    siteLink = new LinkLabel(QStringLiteral(VELARNOTE_ABOUT_SITE), innerPanel);
    siteLink->setObjectName("siteLink");
    siteLink->setGeometry(16, 175, 152, 16);
    siteLink->setFont(courierBold(13));
    wireLink(siteLink, [this] { openSite(); });

    mailLink = new LinkLabel(QStringLiteral(VELARNOTE_ABOUT_EMAIL), innerPanel);
    mailLink->setObjectName("mailLink");
    mailLink->setGeometry(16, 195, 104, 16);
    mailLink->setFont(courierBold(13));
    wireLink(mailLink, [this] { openMail(); });

    // Widening comes first; the raise then keeps both covers above the links created after them.
    for (QLabel* l : {rightsLabel, static_cast<QLabel*>(paymentLink), static_cast<QLabel*>(siteLink), static_cast<QLabel*>(mailLink)})
        fitWidth(l);
    titleLeftCover->raise();
    titleRightCover->raise();

    okButton = new QPushButton(QStringLiteral("OK"), outerPanel);
    okButton->setObjectName("okButton");
    okButton->setGeometry(407, 189, 97, 25);
    connect(okButton, &QPushButton::clicked, this, &AboutWindow::onOkClicked);

    scrollTimer = new QTimer(this);
    scrollTimer->setObjectName("scrollTimer");
    scrollTimer->setInterval(10);
    connect(scrollTimer, &QTimer::timeout, this, &AboutWindow::scrollTitle);
    blinkTimer = new QTimer(this);
    blinkTimer->setObjectName("blinkTimer");
    blinkTimer->setInterval(500);
    connect(blinkTimer, &QTimer::timeout, this, &AboutWindow::blinkNotice);
    blinkTimer->start();  // the notice blinks from program start, shown or not
}

void AboutWindow::wireLink(LinkLabel* label, std::function<void()> click) {
    setTextColour(label, kBlue);
    // The lambdas hold the label pointer; press and release recolour it wherever the release
    // lands.
    label->onMouseDown = [label](Qt::MouseButton) { setTextColour(label, kRed); };
    label->onMouseUp = [label](Qt::MouseButton) { setTextColour(label, kPurple); };
    label->onClick = std::move(click);
}

void AboutWindow::setNoticeColour(unsigned colour) {
    noticeColour_ = colour;
    setTextColour(noticeLabel, fromColourValue(colour));
}

QString AboutWindow::siteUrl() { return QStringLiteral(VELARNOTE_ABOUT_SITE); }
QString AboutWindow::mailUrl() { return QStringLiteral("mailto:" VELARNOTE_ABOUT_EMAIL); }
QString AboutWindow::paymentUrl() { return QStringLiteral(VELARNOTE_ABOUT_PAYMENT_URL); }

void AboutWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on the desktop, not over the main window.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // Runs after centring on every show, so the title restarts from the right each time.
    onShown();
}

void AboutWindow::hideEvent(QHideEvent* event) {
    // Stops the scroll before the base handling; OK reaches this too, through close().
    onClosed();
    QDialog::hideEvent(event);
}

void AboutWindow::onShown() {
    // x = 550 lies beyond the inner panel's 505-pixel width, so the title enters from off the
    // right.
    titleLabel->move(550, titleLabel->y());
    titleLabel->resize(201, titleLabel->height());
    scrollTimer->start();
}

void AboutWindow::scrollTitle() {
    // From 550 the title reaches -286 after 836 ticks, then jumps to 500; later rounds take 787
    // ticks, about 7.9 s at 10 ms each.
    if (titleLabel->x() < -285) titleLabel->move(500, titleLabel->y());
    else titleLabel->move(titleLabel->x() - 1, titleLabel->y());
}

void AboutWindow::blinkNotice() {
    // Each switch sets the interval for the colour just shown: bright lasts 500 ms, dark 250 ms.
    // Any other colour is left unchanged.
    if (noticeColour_ == kBrightGreen) {
        setNoticeColour(kDarkGreen);
        blinkTimer->setInterval(250);
    } else if (noticeColour_ == kDarkGreen) {
        setNoticeColour(kBrightGreen);
        blinkTimer->setInterval(500);
    }
}

void AboutWindow::openSite() {
    setTextColour(siteLink, kRed);
    openTarget(siteUrl());
}

void AboutWindow::openMail() { openTarget(mailUrl()); }

void AboutWindow::openPaymentPage() {
    setTextColour(paymentLink, kRed);
    openTarget(paymentUrl());
}

void AboutWindow::onOkClicked() {
    // Stopping here and again in hideEvent is harmless; stopping a stopped QTimer does nothing.
    scrollTimer->stop();
    close();
}

void AboutWindow::onClosed() { scrollTimer->stop(); }
