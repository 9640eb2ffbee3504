// Text drawn by a widget that sits below the top of its window: the part of the
// widget below the window's first rows must still get its text.
#include "platform/text/AttributedString.h"
#include "platform/text/StringDrawing.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

namespace {

class TextRows : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        for (int y = 0; y < height(); y += 20)
            platform::StringDrawing::drawAtPoint(platform::AttributedString(QStringLiteral("MMMMMMMM")),
                                                 QPointF(4, y), painter);
    }
};

bool hasDarkPixels(const QImage &image, const QRect &area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                return true;
    return false;
}

} // namespace

TEST(TextInWidget, RowsBelowTheWidgetsOffsetAreDrawnInAGrabOfTheWindow)
{
    QWidget window;
    window.resize(200, 300);
    auto *rows = new TextRows(&window);
    rows->setGeometry(0, 100, 200, 200);
    const QImage image = window.grab().toImage();
    // The last rows of the child lie in the window's last 100 points, which an
    // offset mistaken for part of the child's bounds would leave blank.
    EXPECT_TRUE(hasDarkPixels(image, QRect(0, 110, 100, 20)));
    EXPECT_TRUE(hasDarkPixels(image, QRect(0, 260, 100, 30)));
}
