// The page drawing: palette colours, paint order and the page-unit scale.
#include "review/page_render.h"

#include <QTest>

using review::ButtonFill;
using review::DrawButton;
using review::PageDrawing;

namespace {

const QColor kBackground(0, 0, 255);
const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kYellow(255, 255, 0);
const QColor kRed(128, 0, 0);

DrawButton Button(float x1, float y1, float x2, float y2, ButtonFill fill) {
  return DrawButton{x1, y1, x2, y2, fill, "B", 7};
}

// 160 x 240 pixels: one pixel per page unit.
PageDrawing SamplePage() {
  PageDrawing page;
  page.lines.push_back({0, 100, 159});
  page.lines.push_back({20, 120, 40});
  page.buttons = {
      Button(60, 10, 100, 30, ButtonFill::kDuplicate),
      Button(60, 40, 100, 60, ButtonFill::kDuplicate),  // both duplicated and invalid:
      Button(60, 40, 100, 60, ButtonFill::kInvalid),    // the later red copy wins
      Button(10, 10, 50, 30, ButtonFill::kValid),
      Button(90, 20, 120, 35, ButtonFill::kValid),  // covers part of the first duplicate
      Button(150, 230, 159, 239, ButtonFill::kValid),
      Button(110, 150, 70, 130, ButtonFill::kInvalid),  // corners given the other way round
  };
  return page;
}

}  // namespace

class PageRenderTest : public QObject {
  Q_OBJECT

 private slots:
  void PixelColours_data() {
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("background") << 5 << 5 << kBackground;
    QTest::newRow("valid fill") << 30 << 20 << kWhite;
    QTest::newRow("valid outline left") << 10 << 20 << kBlack;
    QTest::newRow("valid outline top") << 30 << 10 << kBlack;
    QTest::newRow("duplicate fill") << 70 << 20 << kYellow;
    QTest::newRow("invalid over duplicate") << 80 << 50 << kRed;
    QTest::newRow("later valid over duplicate") << 95 << 25 << kWhite;
    QTest::newRow("reversed corners fill") << 90 << 140 << kRed;
    QTest::newRow("full-width line start") << 0 << 100 << kBlack;
    QTest::newRow("full-width line middle") << 80 << 100 << kBlack;
    QTest::newRow("full-width line end") << 159 << 100 << kBlack;
    QTest::newRow("below line") << 80 << 101 << kBackground;
    QTest::newRow("short line inside") << 30 << 120 << kBlack;
    QTest::newRow("short line past its end") << 45 << 120 << kBackground;
    QTest::newRow("last unit is last pixel") << 159 << 239 << kBlack;
    QTest::newRow("inside the corner button") << 155 << 235 << kWhite;
  }

  void PixelColours() {
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(QColor, colour);
    const QImage image = review::RenderPage(SamplePage(), QSize(160, 240), kBackground);
    QCOMPARE(image.pixelColor(x, y), colour);
  }

  // The axes scale on their own: a page drawn twice as wide keeps every
  // button at the same fraction of the width.
  void AxesScaleIndependently() {
    const QImage image = review::RenderPage(SamplePage(), QSize(319, 120), kBackground);
    const QTransform t = review::PageTransform(QRectF(0, 0, 319, 120));
    const QPoint duplicate = t.map(QPointF(70, 20)).toPoint();
    QCOMPARE(duplicate, QPoint(140, 10));
    QCOMPARE(image.pixelColor(duplicate), kYellow);
    QCOMPARE(image.pixelColor(t.map(QPointF(30, 20)).toPoint()), kWhite);
    QCOMPARE(image.pixelColor(318, 119), kBlack);
  }

  void EmptyPageIsBackground() {
    const QImage image = review::RenderPage(PageDrawing{}, QSize(40, 60), kBackground);
    QCOMPARE(image.size(), QSize(40, 60));
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) QCOMPARE(image.pixelColor(x, y), kBackground);
    }
  }

  void ButtonAtFindsTopmost() {
    const PageDrawing page = SamplePage();
    QCOMPARE(review::ButtonAt(page, QPointF(80, 50)), 2);    // the red copy, not the yellow
    QCOMPARE(review::ButtonAt(page, QPointF(95, 25)), 4);    // valid drawn over duplicate
    QCOMPARE(review::ButtonAt(page, QPointF(100, 140)), 6);  // reversed corners
    QCOMPARE(review::ButtonAt(page, QPointF(5, 5)), -1);
  }
};

QTEST_MAIN(PageRenderTest)
#include "page_render_test.moc"
