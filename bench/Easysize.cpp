#include "Easysize.h"

#include "Formatting.h"

#include <QLabel>
#include <QLayout>
#include <QStackedWidget>
#include <QVariant>
#include <algorithm>

namespace {

int RoundToInt(double x) { return int(Round(x)); }

// A page of a tab or stacked widget, or a widget in its parent's layout: the parent places it.
bool PlacedByParent(const QWidget* w)
{
    const QWidget* parent = w->parentWidget();
    if (!parent) return false;
    if (qobject_cast<const QStackedWidget*>(parent)) return true;
    return parent->layout() && parent->layout()->indexOf(const_cast<QWidget*>(w)) >= 0;
}

bool IsAutoSizeLabel(const QWidget* w) { return qobject_cast<const QLabel*>(w) && w->property("autoSize").toBool(); }

// The window's own controls: the named widgets below it (Qt's inner widgets carry no name or
// one starting with "qt_").
bool IsControl(const QWidget* w) { return !w->objectName().isEmpty() && !w->objectName().startsWith("qt_"); }

// A fixed-size window keeps its fixed size; any other is resized.
void SetHeight(QWidget* w, int h)
{
    if (w->minimumHeight() == w->maximumHeight()) w->setFixedHeight(h);
    else w->resize(w->width(), h);
}

void SetWidth(QWidget* w, int width)
{
    if (w->minimumWidth() == w->maximumWidth()) w->setFixedWidth(width);
    else w->resize(width, w->height());
}

}  // namespace

// --- single resizer ----------------------------------------------------------------------

TSingleResizer::TSingleResizer(QWidget* c, QWidget* link, bool font, int minFont, int maxFont)
    : control(c), formLink(link), scaleFont(font), minFontSize(minFont), maxFontSize(maxFont)
{
    if (!c) throw EResizerException("TSingleResizer created without a component link");
    if (!link) {
        control = nullptr;
        throw EResizerException("TSingleResizer created without a parent form link");
    }
    ScaleWidth = !IsAutoSizeLabel(c);
    hasFont = c->metaObject()->indexOfProperty("font") >= 0;
    if (hasFont) {
        initialFontSize = c->property("font").value<QFont>().pointSize();
        if (initialFontSize <= 0) {  // a font sized in pixels is left as it is
            hasFont = false;
            initialFontSize = 0;
        }
    }
    const QRect g = c->geometry();
    initialHeight = g.height();
    initialLeft = g.left();
    initialTop = g.top();
    initialWidth = g.width();
    formInitialHeight = link->height();
    formInitialWidth = link->width();
}

void TSingleResizer::SetFontSize(int size)
{
    QFont f = control->property("font").value<QFont>();
    f.setPointSize(size);
    control->setProperty("font", f);
}

void TSingleResizer::Resize(double H, double W, double heightRatio, double widthRatio)
{
    if (!control || PlacedByParent(control)) return;
    const QRect g = control->geometry();
    int left = g.left(), top = g.top(), width = g.width(), height = g.height();
    const bool fonts = hasFont && scaleFont;

    if (RoundToInt(H) == formInitialHeight && RoundToInt(W) == formInitialWidth) {
        // Back at the initial size: the initial values themselves.
        if (ScaleHeight) height = initialHeight;
        if (ScaleLeft) left = initialLeft;
        if (ScaleTop) top = initialTop;
        if (ScaleWidth) width = initialWidth;
        if (fonts) SetFontSize(initialFontSize);
        control->setGeometry(left, top, width, height);
        return;
    }

    if (ScaleHeight) height = RoundToInt(initialHeight * heightRatio);
    if (ScaleWidth) width = RoundToInt(initialWidth * widthRatio);
    if (ScaleLeft) left = RoundToInt(initialLeft * widthRatio);
    if (ScaleTop) top = RoundToInt(initialTop * heightRatio);
    if (fonts) {
        // The maximum first, then the minimum: with the two crossed, the minimum wins.
        const int size = std::max(std::min(RoundToInt(initialFontSize * heightRatio), maxFontSize), minFontSize);
        SetFontSize(size);
    }
    control->setGeometry(left, top, width, height);
    if (qobject_cast<QLabel*>(control)) control->update();
}

// --- form resizer ------------------------------------------------------------------------

TFormResizer::TFormResizer(QObject* owner) : QObject(owner), form(qobject_cast<QWidget*>(owner))
{
    if (!owner) throw EResizerException("TFormResizer created without an owner");
    if (!form) throw EResizerException("TFormResizer owner must be a panel or form");
}

TFormResizer::~TFormResizer() = default;

void TFormResizer::InitializeForm()
{
    if (initialized) return;
    initialized = true;
    initialHeight = form->height();
    initialWidth = form->width();
    for (QWidget* w : form->findChildren<QWidget*>())
        if (IsControl(w))
            resizers.push_back(std::make_unique<TSingleResizer>(w, form, ResizeFonts, MinFontSize, MaxFontSize));
}

void TFormResizer::ResizeAll()
{
    // A window recorded with no height or width has no ratio to scale by.
    if (resizing || initialHeight <= 0 || initialWidth <= 0) return;
    resizing = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{resizing};
    if (EnforceMinSize) {
        if (form->height() < initialHeight) SetHeight(form, initialHeight);
        if (form->width() < initialWidth) SetWidth(form, initialWidth);
    }
    const double H = form->height(), W = form->width();
    const double heightRatio = H / initialHeight, widthRatio = W / initialWidth;
    for (const auto& r : resizers) {
        r->Resize(H, W, heightRatio, widthRatio);
        DoPostResize(this, r->Control(), heightRatio, widthRatio);
    }
}

void TFormResizer::DoPostResize(QObject* sender, QWidget* comp, double heightRatio, double widthRatio)
{
    if (OnPostResize) OnPostResize(sender, comp, heightRatio, widthRatio);  // comp is null for a control that is gone
}
