#pragma once

#include "platform/graphics/Gradient.h"
#include "platform/ui/TabView.h"
#include "windows/VYRButtonCell.h"
#include "windows/VYRView.h"

#include <QImage>
#include <QPointer>

class VYRTabBarViewBase;
class VYRTabViewBase;

// What the bar needs to know of the class of tab view it makes (a class hook).
struct VYRTabViewClass {
    const char *name;
    double sideEdgePadding;    // how far a tab reaches beyond its slot on each side
    double sideContentPadding; // used when drawing cached tabs during a drag
    // Makes a tab of this class with frame (y-up) in parent.
    VYRTabViewBase *(*create)(const QRectF &frame, QWidget *parent);
    // The tab face (a class method of the styled tab); null when the class has none.
    void (*drawBackgroundFrame)(QPainter &painter, bool active, const QRectF &bounds, const QRectF &contentFrame,
                                int leftEdgeMode, int rightEdgeMode, bool isFlipped, bool selected);
};

// The title of a tab: bold, centred, cut at the tail, with a light shadow below.
class VYRTabTitleField : public QWidget {
    Q_OBJECT
public:
    explicit VYRTabTitleField(QWidget *parent = nullptr);
    const QString &text() const { return m_text; }
    void setText(const QString &text);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);
    // The height that fits one line of the font.
    double fittedHeight() const;
    // The text as drawn in the current width.
    QString elidedText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_textColor;
};

// One tab of the bar, bound weakly to a tab view item of its client.
class VYRTabViewBase : public VYRView {
    Q_OBJECT
public:
    using ButtonFactory = VYRButton *(*)(QWidget *parent);

    VYRTabViewBase(const VYRTabViewClass &viewClass, const QRectF &frame, QWidget *parent);
    ~VYRTabViewBase() override;

    // The class of plain tabs.
    static const VYRTabViewClass &tabViewBaseClass();
    const VYRTabViewClass &viewClass() const { return m_class; }
    double sideEdgePadding() const { return m_class.sideEdgePadding; }
    double sideContentPadding() const { return m_class.sideContentPadding; }

    // Process-wide hook: the class of close button new tabs make.
    static ButtonFactory closeButtonClass();
    static void setCloseButtonClass(ButtonFactory factory);
    // Tests: every hook of the tab classes back to its default, as in a new
    // process (the styled classes set theirs again when next made).
    static void resetClassHooks();

    QRectF contentFrame() const;
    QRectF closeBoxFrame() const;

    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool selected);
    bool isHighlighted() const { return m_isHighlighted; }
    void setIsHighlighted(bool highlighted);
    bool isTabHidden() const { return m_isTabHidden; }
    void setIsTabHidden(bool hidden);
    int rightEdgeMode() const { return m_rightEdgeMode; }
    void setRightEdgeMode(int mode);
    int leftEdgeMode() const { return m_leftEdgeMode; }
    void setLeftEdgeMode(int mode);

    VYRTabBarViewBase *tabBarView() const;
    void setTabBarView(VYRTabBarViewBase *bar);
    platform::ui::TabViewItem *tabViewItem() const { return m_tabViewItem; }
    void setTabViewItem(platform::ui::TabViewItem *item) { m_tabViewItem = item; }
    // The tab's identity, made on first request.
    quint64 hashNumber() const;

    void setDirty(bool dirty);
    bool dirty() const;
    void setShowClosebox(bool show);
    bool isShowClosebox() const;
    // Null shows the empty text. Very long titles keep their start; line
    // breaks show as spaces. Also the tool tip.
    void setTitle(const QString &title);
    QString title() const;

    VYRButton *closeButton() const { return m_closeButton; }
    VYRTabTitleField *titleField() const { return m_titleField; }

    // Renders rect of the tab with its subviews into a cleared bitmap kept
    // for drawing during a drag.
    bool cacheDisplayInRect(const QRectF &rect);
    const QImage &cachedDisplayImageRep() const { return m_cachedDisplayImageRep; }
    // Null when nothing is cached.
    QImage cachedDisplayImage() const { return m_cachedDisplayImageRep; }
    void clearCachedDisplayImageRep() { m_cachedDisplayImageRep = QImage(); }

    // The longest title kept.
    static constexpr int maximumTitleLength = 512;

public slots:
    // The close box's action.
    void removeTab(QObject *sender);

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // The title's colour for the selected state.
    void updateTitleColor();

    const VYRTabViewClass &m_class;
    bool m_isSelected = false;
    bool m_isHighlighted = false;
    bool m_isTabHidden = false;
    int m_rightEdgeMode = 0;
    int m_leftEdgeMode = 0;
    QPointer<QObject> m_tabBarView;
    QPointer<platform::ui::TabViewItem> m_tabViewItem;
    mutable quint64 m_hashNumber = 0;
    QImage m_cachedDisplayImageRep;
    QPointer<VYRButton> m_closeButton;
    QPointer<VYRTabTitleField> m_titleField;
    QSize m_lastSize;
};

// The tab of document windows: drawn with the tab outline, tracking whether
// the pointer is over its face.
class VYRTabView : public VYRTabViewBase {
    Q_OBJECT
public:
    // Sets the close button hook on first use.
    VYRTabView(const QRectF &frame, QWidget *parent);
    static const VYRTabViewClass &tabViewClass();
    static void initializeClass();

    // What supplies the selected-face gradients (the styled bar's class).
    struct TabBarViewClass {
        const platform::Gradient &(*selectedBackgroundGradient)();
        const platform::Gradient &(*selectedBackgroundGradientDeactive)();
    };
    static const TabBarViewClass &tabBarViewClass();
    static void setTabBarViewClass(const TabBarViewClass *viewClass);
    static const platform::Gradient &selectedBackgroundGradient();
    static const platform::Gradient &selectedBackgroundGradientDeactive();

    static void drawBackgroundFrameWithActive(QPainter &painter, bool active, const QRectF &bounds,
                                              const QRectF &contentFrame, int leftEdgeMode, int rightEdgeMode,
                                              bool isFlipped, bool selected);
    static void drawHighlightWithContentFrame(QPainter &painter, const QRectF &contentFrame, int leftEdgeMode,
                                              int rightEdgeMode, bool isFlipped);

    bool isMouseOver() const { return m_isMouseOver; }
    // Store, tell the close box, repaint at once; only on change.
    void setIsMouseOver(bool over);
    // Pointer entry and exit of the face, confirmed 0.1 s later.
    void mouseEntered() { triggerUpateMouseOverState(true); }
    void mouseExited() { triggerUpateMouseOverState(false); }
    void triggerUpateMouseOverState(bool over);
    void updateMouseOverStateWithNumber(bool over) { updateMouseOverState(over); }
    void updateMouseOverState(bool over);
    bool detectMouseOverState() const;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_isMouseOver = false;
    bool m_pointerInFace = false; // what the last move said, for enter and exit
};
