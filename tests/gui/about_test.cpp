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
    UrlRecorder() {
        for (const char* scheme : {"https", "http", "mailto"}) QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlRecorder() override {
        for (const char* scheme : {"https", "http", "mailto"}) QDesktopServices::unsetUrlHandler(scheme);
    }
    QStringList opened;
public slots:
    void open(const QUrl& url) { opened << url.toString(); }
};

QColor textColour(QWidget* w) { return w->palette().color(QPalette::WindowText); }

}  // namespace

class AboutTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpApplication(); }
    void init() { startProgram(); }
    void cleanup() { endProgram(); }

    void titleScrollsAndWrapsBehindTheCovers() {
        Form3->show();
        QCOMPARE(Form3->Label3->x(), 550);
        QCOMPARE(Form3->Label3->width(), 201);
        QVERIFY(Form3->Timer1->isActive());
        QCOMPARE(Form3->Timer1->interval(), 10);
        for (int i = 0; i < 835; ++i) Form3->Timer1Timer();
        QCOMPARE(Form3->Label3->x(), -285);
        Form3->Timer1Timer();
        QCOMPARE(Form3->Label3->x(), -286);
        Form3->Timer1Timer();
        QCOMPARE(Form3->Label3->x(), 500);
        // The covers lie above the title.
        const QList<QObject*> order = Form3->Panel2->children();
        QVERIFY(order.indexOf(Form3->Panel3) > order.indexOf(Form3->Label3));
        QVERIFY(order.indexOf(Form3->Panel4) > order.indexOf(Form3->Label3));
        Form3->Button1->click();
        QVERIFY(!Form3->isVisible());
        QVERIFY(!Form3->Timer1->isActive());
    }

    void showingAgainResetsTheTitleButNotTheBlink() {
        QVERIFY(Form3->Timer2->isActive());  // from program start, never shown yet
        QCOMPARE(Form3->noticeColour(), 0xCA00u);
        Form3->Timer2Timer();
        QCOMPARE(Form3->noticeColour(), 0x7700u);
        QCOMPARE(Form3->Timer2->interval(), 250);
        QCOMPARE(textColour(Form3->Label5), QColor(0, 119, 0));
        Form3->show();
        for (int i = 0; i < 10; ++i) Form3->Timer1Timer();
        Form3->close();
        QVERIFY(!Form3->Timer1->isActive());
        QVERIFY(Form3->Timer2->isActive());
        Form3->show();
        QCOMPARE(Form3->Label3->x(), 550);
        QCOMPARE(Form3->noticeColour(), 0x7700u);
        Form3->Timer2Timer();
        QCOMPARE(Form3->noticeColour(), 0xCA00u);
        QCOMPARE(Form3->Timer2->interval(), 500);
        QCOMPARE(textColour(Form3->Label5), QColor(0, 202, 0));
        Form3->close();
    }

    void linksOpenOnlyOnALeftClick_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("target");
        QTest::newRow("site") << "Label2" << TForm3::siteUrl();
        QTest::newRow("e-mail") << "Label7" << TForm3::mailUrl();
        QTest::newRow("payment") << "Label8" << TForm3::paymentUrl();
    }

    void linksOpenOnlyOnALeftClick() {
        QFETCH(QString, label);
        QFETCH(QString, target);
        UrlRecorder urls;
        Form3->show();
        auto* link = Form3->findChild<LinkLabel*>(label);
        QVERIFY(link);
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
        QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(-5, -5));
        QCOMPARE(urls.opened.size(), 1);
        Form3->close();
        Form3->show();
        QCOMPARE(textColour(link), QColor(128, 0, 128));  // stays purple
        Form3->close();
    }

    void aboutIsModalFromTheMenu() {
        bool wasModal = false;
        QTimer::singleShot(50, [&] {
            wasModal = QApplication::activeModalWidget() == Form3;
            Form3->Button1->click();
        });
        Form1->N19->trigger();
        QVERIFY(wasModal);
        QVERIFY(!Form3->isVisible());
    }
};

QTEST_MAIN(AboutTest)
#include "about_test.moc"
