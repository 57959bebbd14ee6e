// kpxcheck render draws a page the way the layout view does: yellow for
// duplicates, red for invalid keys, white for the rest, into a PNG.
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "tools/mklayout/builder.h"
#include "tools/mklayout/layout_fixture.h"

class RenderCliTest : public QObject {
  Q_OBJECT

 private slots:
  void DrawsThePageInItsColours() {
    QTemporaryDir dir;
    const QString file = dir.filePath("render.kpx");
    const QString png = dir.filePath("page.png");
    const std::string page = "KP01Front^Desk1";
    mklayout::WriteFile(mklayout::LayoutSpec(
                            {
                                {page, "DUP1.BTN", 9, 0, 0, 70, 100},
                                {page, "DUP2.BTN", 9, 80, 0, 150, 100},
                                {page, "BAD.BTN", 40, 0, 120, 70, 220},
                                {page, "OK.BTN", 11, 80, 120, 150, 220},
                            },
                            {}),
                        file.toStdString());
    QProcess run;
    run.start(KPXCHECK, {"render", file, QString::fromStdString(page), "-o", png});
    QVERIFY(run.waitForFinished(30000));
    // Findings on the page are what is drawn, not an error: exit 0, and the
    // picture's path on standard output.
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(run.readAllStandardOutput().trimmed(), png.toUtf8());
    QImage image(png);
    QVERIFY(!image.isNull());
    // Centres of the four buttons, in page units, scaled onto the image.
    auto at = [&](double x, double y) {
      return image.pixelColor(int(x / 159.0 * (image.width() - 1)),
                              int(y / 239.0 * (image.height() - 1)));
    };
    QCOMPARE(at(35, 50), QColor(255, 255, 0));
    QCOMPARE(at(115, 50), QColor(255, 255, 0));
    QCOMPARE(at(35, 170), QColor(128, 0, 0));
    QCOMPARE(at(115, 170), QColor(255, 255, 255));
  }

  void UnknownPageIsAnError() {
    QTemporaryDir dir;
    const QString file = dir.filePath("render.kpx");
    mklayout::WriteFile(mklayout::LayoutSpec({{"KP01Front^Desk1", "A.BTN", 9, 0, 0, 1, 1}}, {}),
                        file.toStdString());
    QProcess run;
    run.start(KPXCHECK, {"render", file, "KP01Nowhere9", "-o", dir.filePath("x.png")});
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(run.exitCode(), 2);
    QVERIFY(run.readAllStandardError().contains("KP01Nowhere9"));
  }
};

QTEST_GUILESS_MAIN(RenderCliTest)
#include "render_cli_test.moc"
