// The About window: the scrolling title, the blinking notice that never restarts, and links
// that open only on a left click.
#include "gui_test_util.h"

#include "app/about_window.h"
#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

// Records what the program asks the desktop to open instead of opening it.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Registers the recorder as the handler for the three schemes the About links use, so
    // QDesktopServices calls its open slot with the URL instead of starting a browser or mail
    // program; the slot is named as a string, so renaming open breaks the hook without a compile
    // error.
    UrlRecorder() {
        for (const char* scheme : {"https", "http", "mailto"}) QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    // Unregisters the schemes, so that a handler set by one data row does not point at a recorder
    // that has already gone out of scope when the next row runs.
    ~UrlRecorder() override {
        for (const char* scheme : {"https", "http", "mailto"}) QDesktopServices::unsetUrlHandler(scheme);
    }
    QStringList opened;
public slots:
    void open(const QUrl& url) { opened << url.toString(); }
};

// Colours are read from the widget's palette, the WindowText role, so the tests check what the
// code set rather than pixels on screen.
QColor textColour(QWidget* w) { return w->palette().color(QPalette::WindowText); }

}  // namespace

class AboutTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpApplication(); }
    // Each test starts and ends the program, so every one gets a fresh aboutWindow with its timers
    // in their starting state.
    void init() { startProgram(); }
    void cleanup() { endProgram(); }

    void titleScrollsAndWrapsBehindTheCovers() {
        aboutWindow->show();
        QCOMPARE(aboutWindow->titleLabel->x(), 550);
        QCOMPARE(aboutWindow->titleLabel->width(), 201);
        QVERIFY(aboutWindow->scrollTimer->isActive());
        QCOMPARE(aboutWindow->scrollTimer->interval(), 10);
        // scrollTitle is called directly instead of waiting on the 10 ms timer, so positions are
        // exact: from 550, one pixel a step, 835 steps give 550 - 835 = -285.
        for (int i = 0; i < 835; ++i) aboutWindow->scrollTitle();
        QCOMPARE(aboutWindow->titleLabel->x(), -285);
        aboutWindow->scrollTitle();
        QCOMPARE(aboutWindow->titleLabel->x(), -286);
        aboutWindow->scrollTitle();
        // From -286 the next step wraps to 500, not to -287; the restart point differs from the
        // 550 that show() sets.
        QCOMPARE(aboutWindow->titleLabel->x(), 500);
        // The covers lie above the title.
        const QList<QObject*> order = aboutWindow->innerPanel->children();
        // Later siblings in children() are painted above earlier ones, so this checks that the
        // covers hide the title's ends.
        QVERIFY(order.indexOf(aboutWindow->titleLeftCover) > order.indexOf(aboutWindow->titleLabel));
        QVERIFY(order.indexOf(aboutWindow->titleRightCover) > order.indexOf(aboutWindow->titleLabel));
        aboutWindow->okButton->click();
        QVERIFY(!aboutWindow->isVisible());
        QVERIFY(!aboutWindow->scrollTimer->isActive());
    }

    // The blink alternates between 0xCA00, shown for 500 ms, and 0x7700, shown for 250 ms; the
    // second byte is the green channel, 0x77 = 119 and 0xCA = 202.
    void showingAgainResetsTheTitleButNotTheBlink() {
        QVERIFY(aboutWindow->blinkTimer->isActive());  // from program start, never shown yet
        QCOMPARE(aboutWindow->noticeColour(), 0xCA00u);
        aboutWindow->blinkNotice();
        QCOMPARE(aboutWindow->noticeColour(), 0x7700u);
        QCOMPARE(aboutWindow->blinkTimer->interval(), 250);
        QCOMPARE(textColour(aboutWindow->noticeLabel), QColor(0, 119, 0));
        aboutWindow->show();
        for (int i = 0; i < 10; ++i) aboutWindow->scrollTitle();
        aboutWindow->close();
        QVERIFY(!aboutWindow->scrollTimer->isActive());
        QVERIFY(aboutWindow->blinkTimer->isActive());
        aboutWindow->show();
        // Showing again puts the title back at 550, yet the notice keeps the phase it had when the
        // window closed.
        QCOMPARE(aboutWindow->titleLabel->x(), 550);
        QCOMPARE(aboutWindow->noticeColour(), 0x7700u);
        aboutWindow->blinkNotice();
        QCOMPARE(aboutWindow->noticeColour(), 0xCA00u);
        QCOMPARE(aboutWindow->blinkTimer->interval(), 500);
        QCOMPARE(textColour(aboutWindow->noticeLabel), QColor(0, 202, 0));
        aboutWindow->close();
    }

    // Each row names a LinkLabel by objectName and gives the URL that AboutWindow reports for it.
    void linksOpenOnlyOnALeftClick_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("target");
        QTest::newRow("site") << "siteLink" << AboutWindow::siteUrl();
        QTest::newRow("e-mail") << "mailLink" << AboutWindow::mailUrl();
        QTest::newRow("payment") << "paymentLink" << AboutWindow::paymentUrl();
    }

    void linksOpenOnlyOnALeftClick() {
        QFETCH(QString, label);
        QFETCH(QString, target);
        UrlRecorder urls;
        aboutWindow->show();
        auto* link = aboutWindow->findChild<LinkLabel*>(label);
        QVERIFY(link);
        // Blue before any click, red while pressed, purple once released, even after a right click
        // that opens nothing.
        QCOMPARE(textColour(link), QColor(0, 0, 255));
        const QPoint at = link->rect().center();
        QTest::mousePress(link, Qt::RightButton, {}, at);
        QCOMPARE(textColour(link), QColor(255, 0, 0));
        QTest::mouseRelease(link, Qt::RightButton, {}, at);
        QCOMPARE(textColour(link), QColor(128, 0, 128));
        QVERIFY(urls.opened.isEmpty());
        QTest::mouseClick(link, Qt::LeftButton, {}, at);
        QCOMPARE(urls.opened, QStringList({target}));
        QCOMPARE(textColour(link), QColor(128, 0, 128));
        // Released outside the label: no click.
        QTest::mousePress(link, Qt::LeftButton, {}, at);
        // The release at (-5, -5) lies outside the label's rect, so no second URL is recorded.
        QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(-5, -5));
        QCOMPARE(urls.opened.size(), 1);
        aboutWindow->close();
        aboutWindow->show();
        // The visited colour outlives closing and reshowing the window.
        QCOMPARE(textColour(link), QColor(128, 0, 128));  // stays purple
        aboutWindow->close();
    }

    void aboutIsModalFromTheMenu() {
        bool wasModal = false;
        // trigger() returns only once the window is closed, so the timer fires inside that wait,
        // records the modal widget and clicks OK to let the call return.
        QTimer::singleShot(50, [&] {
            wasModal = QApplication::activeModalWidget() == aboutWindow;
            aboutWindow->okButton->click();
        });
        mainWindow->aboutAction->trigger();
        QVERIFY(wasModal);
        QVERIFY(!aboutWindow->isVisible());
    }
};

QTEST_MAIN(AboutTest)
#include "about_test.moc"
