/*
 * Implements the views of one tab in a tab bar: a title label, a plain base tab holding that label
 * and a close button, and a styled tab that paints a shadowed outline and tracks the pointer over
 * its face. Process-wide hooks (the close button factory, the class that supplies the face
 * gradients, an initialization flag) live in file globals and are read when tabs are built or
 * drawn. The styled tab's constructor installs its close box factory before the base constructor
 * runs, because the base makes its close button from that hook. Presses, drags and releases are
 * forwarded to the owning bar, which does the selecting, dragging and removing.
 */
#include "windows/VYRTabViewBase.h"

#include "windows/VYRTabBarViewBase.h"
#include "windows/VYRTabShapes.h"

#include "platform/core/DelayedMessages.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/QtEventAdapter.h"
#include "platform/graphics/ShadowedDrawing.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <atomic>
#include <cmath>

// Title field

namespace {

// Bold, 11 pt, of the application's face; made once.
const QFont &titleFont()
{
    // Built once on first use; later changes to the application font do not reach it.
    static const QFont font = [] {
        QFont f = QApplication::font();
        f.setBold(true);
        f.setPixelSize(11);
        return f;
    }();
    return font;
}

} // namespace

VYRTabTitleField::VYRTabTitleField(QWidget *parent) : QWidget(parent)
{
    setFont(titleFont());
    // Clicks go to the tab beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Starts in the unselected colour; updateTitleColor switches it by selection.
    m_textColor = VYRButtonCell::basicColor().toQColor();
}

void VYRTabTitleField::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

void VYRTabTitleField::setTextColor(const QColor &color)
{
    if (color == m_textColor)
        return;
    m_textColor = color;
    update();
}

double VYRTabTitleField::fittedHeight() const
{
    // Only the shared title font has its height cached; any other font is measured on each call.
    // Rounding up keeps the line whole, e.g. 13.2 gives 14.
    if (font() == titleFont()) {
        static const double height = std::ceil(QFontMetricsF(titleFont()).height());
        return height;
    }
    return std::ceil(QFontMetricsF(font()).height());
}

QString VYRTabTitleField::elidedText() const
{
    // A negative width is treated as zero.
    return QFontMetricsF(font()).elidedText(m_text, Qt::ElideRight, std::max(0, width()));
}

void VYRTabTitleField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    const QString shown = elidedText();
    const QRectF area = rect();
    // A light shadow one point below lifts the text off the face.
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.5f));
    painter.drawText(area.translated(0, 1), Qt::AlignHCenter | Qt::AlignVCenter, shown);
    painter.setPen(m_textColor);
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignVCenter, shown);
}

// Tab base

namespace {

VYRButton *makePlainButton(QWidget *parent)
{
    // The close button made when no hook is set.
    return new VYRButton(parent);
}

// Null means the plain button factory.
VYRTabViewBase::ButtonFactory g_closeButtonClass = nullptr;
const VYRTabView::TabBarViewClass *g_tabBarViewClass = nullptr;
// Starts at 1 so that 0 in m_hashNumber can mean "not yet assigned".
std::atomic<quint64> g_nextHashNumber{1};
// Set by the first VYRTabView; resetClassHooks clears it so the close box hook is installed again.
bool g_tabViewInitialized = false;

VYRTabViewBase *makeBaseTab(const QRectF &frame, QWidget *parent)
{
    return new VYRTabViewBase(VYRTabViewBase::tabViewBaseClass(), frame, parent);
}

VYRTabViewBase *makeStyledTab(const QRectF &frame, QWidget *parent)
{
    return new VYRTabView(frame, parent);
}

QString cleanTitle(const QString &title)
{
    // Keeps at most 512 QChar units, then turns tabs and line or paragraph breaks into spaces, so
    // "a\nb" becomes "a b".
    QString shown = title.left(VYRTabViewBase::maximumTitleLength);
    for (QChar &c : shown) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    }
    return shown;
}

} // namespace

const VYRTabViewClass &VYRTabViewBase::tabViewBaseClass()
{
    // Edge padding 32 and content padding 4; plain tabs have no face drawer.
    static const VYRTabViewClass base{"VYRTabViewBase", 32, 4, &makeBaseTab, nullptr};
    return base;
}

VYRTabViewBase::ButtonFactory VYRTabViewBase::closeButtonClass()
{
    return g_closeButtonClass ? g_closeButtonClass : &makePlainButton;
}

void VYRTabViewBase::setCloseButtonClass(ButtonFactory factory)
{
    g_closeButtonClass = factory;
}

void VYRTabViewBase::resetClassHooks()
{
    g_closeButtonClass = nullptr;
    g_tabBarViewClass = nullptr;
    g_tabViewInitialized = false;
}

// setFrame must come first: contentFrame and closeBoxFrame are derived from the bounds it sets,
// and m_lastSize is the base that resizeEvent later measures deltas from.
VYRTabViewBase::VYRTabViewBase(const VYRTabViewClass &viewClass, const QRectF &frame, QWidget *parent)
    : VYRView(parent), m_class(viewClass)
{
    setFrame(frame);
    m_lastSize = size();
    const QRectF C = contentFrame();

    VYRButton *close = closeButtonClass()(this);
    m_closeButton = close;
    close->setFrame(closeBoxFrame());
    close->show();

    auto *title = new VYRTabTitleField(this);
    m_titleField = title;
    title->setGeometry(widgetRectForRect(QRectF(29, 5, std::max(0.0, C.width() - 37), std::max(0.0, C.height() - 8)))
                           .toRect());
    // The title is placed twice: a provisional rect, then one centred on a measured line height.
    // With a content frame 100 wide and 24 high, the box is 19 square, and a 14-high line sits at
    // y = 5 and is 100 - 2 × 29 = 42 wide.
    title->setText(QStringLiteral("Test"));
    const double h = title->fittedHeight();
    const QRectF box = closeBoxFrame();
    const QRectF fitted(box.x() + box.width() + 5, std::floor((C.height() - h) / 2),
                        std::max(0.0, C.width() - 2 * (box.width() + 10)), h);
    title->setGeometry(widgetRectForRect(fitted).toRect());
    // The measuring text is cleared again; the title stays empty until setTitle.
    title->setText(QString());
    title->show();
    updateTitleColor();
}

VYRTabViewBase::~VYRTabViewBase() = default;

QRectF VYRTabViewBase::contentFrame() const
{
    const QRectF B = bounds();
    const double p = sideEdgePadding();
    // Insets the bounds by the class padding on each side, rounding x up and width down and
    // clamping at zero; bounds at 0 and 100 wide give x 4 and width 92 with padding 4, or x 32 and
    // width 36 with padding 32.
    return QRectF(std::ceil(B.x() + p), B.y(), std::max(0.0, std::floor(B.width() - 2 * p)), B.height());
}

QRectF VYRTabViewBase::closeBoxFrame() const
{
    const QRectF C = contentFrame();
    // The box side is 80 % of the content height rounded down, placed 7 in from the content's left
    // edge and centred vertically.
    const double s = std::floor(0.8 * C.height());
    return vyr::integralRect(QRectF(std::floor(C.x() + 7), std::floor((C.height() - s) / 2 + C.y()), s, s));
}

void VYRTabViewBase::resizeEvent(QResizeEvent *event)
{
    VYRView::resizeEvent(event);
    // The title grows and shrinks with the tab; the close box keeps its
    // distance to the left and top edges, which Qt does by itself.
    if (m_titleField && m_lastSize.isValid()) {
        // The title keeps its origin and takes the size change on both width and height, never
        // going below zero.
        const QSize delta = size() - m_lastSize;
        QRect g = m_titleField->geometry();
        g.setWidth(std::max(0, g.width() + delta.width()));
        g.setHeight(std::max(0, g.height() + delta.height()));
        m_titleField->setGeometry(g);
    }
    m_lastSize = size();
}

void VYRTabViewBase::updateTitleColor()
{
    // The selected colour is the button cell's mouse-down colour.
    if (m_titleField)
        m_titleField->setTextColor(
            (m_isSelected ? VYRButtonCell::mouseDownColor() : VYRButtonCell::basicColor()).toQColor());
}

void VYRTabViewBase::setIsSelected(bool selected)
{
    if (m_isSelected == selected)
        return;
    m_isSelected = selected;
    updateTitleColor();
    setNeedsDisplay();
}

void VYRTabViewBase::setIsHighlighted(bool highlighted)
{
    if (m_isHighlighted == highlighted)
        return;
    m_isHighlighted = highlighted;
    setNeedsDisplay();
}

void VYRTabViewBase::setIsTabHidden(bool hidden)
{
    if (m_isTabHidden == hidden)
        return;
    m_isTabHidden = hidden;
    // Hiding changes no drawing here; the bar is told so it can rearrange its tabs.
    if (VYRTabBarViewBase *bar = tabBarView())
        bar->noteHiddenTabsChanged();
}

void VYRTabViewBase::setRightEdgeMode(int mode)
{
    if (m_rightEdgeMode == mode)
        return;
    m_rightEdgeMode = mode;
    setNeedsDisplay();
}

void VYRTabViewBase::setLeftEdgeMode(int mode)
{
    if (m_leftEdgeMode == mode)
        return;
    m_leftEdgeMode = mode;
    setNeedsDisplay();
}

VYRTabBarViewBase *VYRTabViewBase::tabBarView() const
{
    // The bar is held as a QPointer<QObject>, so this is null once the bar is destroyed or if the
    // object is not a VYRTabBarViewBase.
    return qobject_cast<VYRTabBarViewBase *>(m_tabBarView.data());
}

void VYRTabViewBase::setTabBarView(VYRTabBarViewBase *bar)
{
    if (tabBarView() == bar)
        return;
    m_tabBarView = bar;
    // Each time the bar changes, the close button is pointed at this tab's removeTab action.
    if (m_closeButton) {
        m_closeButton->setTarget(this);
        m_closeButton->setAction("removeTab");
    }
}

quint64 VYRTabViewBase::hashNumber() const
{
    // Assigned lazily from the process-wide counter, so identities follow the order of first
    // request, not of creation.
    if (!m_hashNumber)
        m_hashNumber = g_nextHashNumber++;
    return m_hashNumber;
}

void VYRTabViewBase::setDirty(bool dirty)
{
    // Only close buttons that carry a dirty flag keep the state; with any other button, dirty()
    // stays false.
    if (m_closeButton && m_closeButton->hasDirtyFlag())
        m_closeButton->setIsDirty(dirty);
}

bool VYRTabViewBase::dirty() const
{
    return m_closeButton && m_closeButton->hasDirtyFlag() && m_closeButton->isDirty();
}

void VYRTabViewBase::setShowClosebox(bool show)
{
    // The close box is shown or hidden through its enabled state.
    if (m_closeButton)
        m_closeButton->setEnabled(show);
}

bool VYRTabViewBase::isShowClosebox() const
{
    return m_closeButton && m_closeButton->isEnabled();
}

void VYRTabViewBase::setTitle(const QString &title)
{
    const QString shown = cleanTitle(title);
    if (m_titleField)
        m_titleField->setText(shown);
    // The tool tip gets the same cleaned text, so title() returns the cleaned title, not the one
    // passed in.
    setToolTip(shown);
}

QString VYRTabViewBase::title() const
{
    return m_titleField ? m_titleField->text() : QString();
}

void VYRTabViewBase::removeTab(QObject *)
{
    // Without a bar, the close box does nothing.
    if (VYRTabBarViewBase *bar = tabBarView())
        bar->removeTab(this);
}

bool VYRTabViewBase::cacheDisplayInRect(const QRectF &rect)
{
    const QRectF area = widgetRectForRect(rect);
    // The bitmap is sized in device pixels, at a ratio of at least 1: an area 80.5 × 24 at ratio 2
    // needs 161 × 48.
    const double ratio = std::max(1.0, devicePixelRatioF());
    const QSize pixels(int(std::ceil(area.width() * ratio)), int(std::ceil(area.height() * ratio)));
    // An empty area leaves any earlier cached image in place.
    if (pixels.isEmpty())
        return false;
    QImage bitmap(pixels, QImage::Format_ARGB32_Premultiplied);
    bitmap.setDevicePixelRatio(ratio);
    // Cleared to transparent so pixels the tab does not paint stay see-through when the cache is
    // drawn during a drag.
    bitmap.fill(Qt::transparent);
    // DrawChildren includes the close button and the title in the image.
    render(&bitmap, QPoint(), QRegion(area.toAlignedRect()), QWidget::DrawChildren);
    m_cachedDisplayImageRep = bitmap;
    return true;
}

void VYRTabViewBase::drawRect(QPainter &painter, const QRectF &)
{
    const QRectF C = contentFrame();
    if (m_isSelected)
        painter.fillRect(C, Qt::white);
    // The half-pixel inset puts the 1-pixel frame on pixel centres.
    painter.setPen(QPen(QColor::fromRgbF(0.5, 0.5, 0.5), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(C.adjusted(0.5, 0.5, -0.5, -0.5));
}

void VYRTabViewBase::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        // Ignored so other buttons propagate to the parent.
        event->ignore();
        return;
    }
    if (VYRTabBarViewBase *bar = tabBarView())
        bar->tabClicked(this);
}

void VYRTabViewBase::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double-click is handled as another press, so each click of it reaches the bar.
    mousePressEvent(event);
}

void VYRTabViewBase::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    VYRTabBarViewBase *bar = tabBarView();
    // A move that cannot be converted is dropped; the scope object holds the converted event for
    // as long as the bar handles it.
    const std::optional<platform::ui::Event> converted = platform::ui::eventFromQt(event, this);
    if (bar && converted) {
        platform::ui::CurrentEventScope delivering(*converted);
        bar->mouseDragged(*converted);
    }
}

void VYRTabViewBase::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    VYRTabBarViewBase *bar = tabBarView();
    const std::optional<platform::ui::Event> converted = platform::ui::eventFromQt(event, this);
    if (bar && converted) {
        platform::ui::CurrentEventScope delivering(*converted);
        bar->mouseUp(*converted);
    }
}

// Styled tab

const VYRTabViewClass &VYRTabView::tabViewClass()
{
    // Styled tabs use padding 4 on both counts and draw their face with
    // drawBackgroundFrameWithActive.
    static const VYRTabViewClass styled{"VYRTabView", 4, 4, &makeStyledTab, &VYRTabView::drawBackgroundFrameWithActive};
    return styled;
}

void VYRTabView::initializeClass()
{
    if (g_tabViewInitialized)
        return;
    g_tabViewInitialized = true;
    VYRTabViewBase::setCloseButtonClass([](QWidget *parent) -> VYRButton * { return new VYRTabCloseBoxButton(parent); });
}

VYRTabView::VYRTabView(const QRectF &frame, QWidget *parent)
    : VYRTabViewBase((initializeClass(), tabViewClass()), frame, parent)
{
    // Needed for mouseMoveEvent to see moves with no button held, which drive the hover state.
    setMouseTracking(true);
}

const VYRTabView::TabBarViewClass &VYRTabView::tabBarViewClass()
{
    static const TabBarViewClass none{nullptr, nullptr};
    // With no bar class set, both gradient lookups fall back to default-constructed gradients.
    return g_tabBarViewClass ? *g_tabBarViewClass : none;
}

void VYRTabView::setTabBarViewClass(const TabBarViewClass *viewClass)
{
    g_tabBarViewClass = viewClass;
}

const platform::Gradient &VYRTabView::selectedBackgroundGradient()
{
    static const platform::Gradient none;
    return tabBarViewClass().selectedBackgroundGradient ? tabBarViewClass().selectedBackgroundGradient() : none;
}

const platform::Gradient &VYRTabView::selectedBackgroundGradientDeactive()
{
    static const platform::Gradient none;
    return tabBarViewClass().selectedBackgroundGradientDeactive ? tabBarViewClass().selectedBackgroundGradientDeactive()
                                                                 : none;
}

void VYRTabView::drawBackgroundFrameWithActive(QPainter &painter, bool active, const QRectF &bounds,
                                               const QRectF &contentFrame, int leftEdgeMode, int rightEdgeMode,
                                               bool isFlipped, bool selected)
{
    QPainterPath outline;
    VYRTabBarPrievetaCategory::appendTabShapeWithBoundsContentFrameLeftEdgeModeRightEdgeModeIsFlipped(
        outline, bounds, contentFrame, leftEdgeMode, rightEdgeMode, isFlipped);

    platform::GraphicsContext *context = platform::GraphicsContext::currentContext();
    std::optional<platform::GraphicsContext> own;
    // A current graphics context is reused only if it draws with this same painter; otherwise a
    // temporary one wraps the painter for this call.
    if (!context || &context->painter() != &painter) {
        own.emplace(painter);
        context = &*own;
    }
    context->saveGraphicsState();
    painter.setRenderHint(QPainter::Antialiasing);
    platform::Shadow shadow;
    shadow.shadowOffset = QPointF(0, 0);
    shadow.shadowColor = platform::Color::colorWithCalibratedWhite(0, 0.64);
    // With zero offset the shadow spreads evenly around the outline; selected tabs get the wider
    // blur.
    shadow.shadowBlurRadius = selected ? 4 : 2;
    shadow.set();
    if (!selected) {
        // Only the shadow around the tab shows.
        QPainterPath clip;
        // Flipping reverses the direction the outline is drawn in, so the fill rule is chosen per
        // flip to keep the tab's own area out of the clip.
        clip.setFillRule(isFlipped ? Qt::OddEvenFill : Qt::WindingFill);
        clip.addRect(bounds);
        clip.addPath(outline);
        painter.setClipPath(clip, Qt::IntersectClip);
    }
    platform::fillPathCastingShadow(painter, outline, platform::Color::colorWithCalibratedWhite(0.5).toQColor());
    // The gradient follows window activity, is clipped to the outline, and its angle follows the
    // flip.
    const platform::Gradient &gradient = active ? selectedBackgroundGradient() : selectedBackgroundGradientDeactive();
    if (!gradient.isNull()) {
        painter.save();
        painter.setClipPath(outline, Qt::IntersectClip);
        gradient.drawInRect(painter, outline.boundingRect(), isFlipped ? 90 : 270);
        painter.restore();
    }
    // Restoring the state removes the shadow and the clip set above.
    context->restoreGraphicsState();
}

void VYRTabView::drawHighlightWithContentFrame(QPainter &painter, const QRectF &contentFrame, int leftEdgeMode,
                                               int rightEdgeMode, bool isFlipped)
{
    QPainterPath path;
    VYRTabBarPrievetaCategory::appendTabShapeForHighlightWithContentFrameLeftEdgeModeRightEdgeModeIsFlipped(
        path, contentFrame, leftEdgeMode, rightEdgeMode, isFlipped);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A 10 % black wash over the highlight outline.
    painter.fillPath(path, QColor::fromRgbF(0, 0, 0, 0.1f));
    painter.restore();
}

void VYRTabView::drawRect(QPainter &painter, const QRectF &)
{
    // The face is drawn first so the highlight lies on top of it.
    drawBackgroundFrameWithActive(painter, isActive(), bounds(), contentFrame(), m_leftEdgeMode, m_rightEdgeMode,
                                  isFlipped(), m_isSelected);
    if (m_isHighlighted)
        drawHighlightWithContentFrame(painter, contentFrame(), m_leftEdgeMode, m_rightEdgeMode, isFlipped());
}

void VYRTabView::setIsMouseOver(bool over)
{
    if (m_isMouseOver == over)
        return;
    m_isMouseOver = over;
    if (m_closeButton)
        m_closeButton->setIsMouseOver(over);
    // display() repaints at once, so the close box and the face change together.
    display();
}

void VYRTabView::triggerUpateMouseOverState(bool over)
{
    // The new state is only requested here; it is checked 0.1 s later.
    platform::perform(this, QStringLiteral("updateMouseOverStateWithNumber:"), over, 0.1,
                      [this, over]() { updateMouseOverStateWithNumber(over); });
}

void VYRTabView::updateMouseOverState(bool over)
{
    // Applied only if the pointer still agrees after the delay, so a brief pass across the face
    // changes nothing.
    if (detectMouseOverState() == over)
        setIsMouseOver(over);
}

bool VYRTabView::detectMouseOverState() const
{
    // Uses the pointer's position at call time, tested against the face rather than the wider
    // bounds.
    return vyr::mouseInRect(vyr::pointerLocationInView(this), contentFrame(), isFlipped());
}

void VYRTabView::mouseMoveEvent(QMouseEvent *event)
{
    // Enter and exit of the face (not of the wider tab).
    const bool inFace = vyr::mouseInRect(convertFromWidget(event->position()), contentFrame(), isFlipped());
    // Only changes between inside and outside trigger a check.
    if (inFace != m_pointerInFace) {
        m_pointerInFace = inFace;
        triggerUpateMouseOverState(inFace);
    }
    VYRTabViewBase::mouseMoveEvent(event);
}

void VYRTabView::leaveEvent(QEvent *event)
{
    VYRTabViewBase::leaveEvent(event);
    // Leaving the widget counts as an exit only if the last move was inside the face.
    if (m_pointerInFace) {
        m_pointerInFace = false;
        triggerUpateMouseOverState(false);
    }
}

void VYRTabView::mouseReleaseEvent(QMouseEvent *event)
{
    // After a left-button release, such as at the end of a drag, the hover state is checked again
    // at the pointer's current position.
    if (event->button() == Qt::LeftButton)
        triggerUpateMouseOverState(detectMouseOverState());
    VYRTabViewBase::mouseReleaseEvent(event);
}
