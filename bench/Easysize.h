#pragma once
// TFormResizer keeps a window's layout proportional to the window's size. InitializeForm
// records the window's size and, once, the bounds and font size of every control of the
// window (every named widget below it, pages and group boxes included); ResizeAll then sets
// each control's bounds, and with ResizeFonts its font size, to those initial values scaled by
// the window's height and width ratios. Every resize scales from the initial layout, so
// rounding never accumulates, and the initial size gives back the initial values exactly.
//
// Qt's counterparts of the notions the resizer works with:
//   - a control "filling its parent" is one its parent places itself (a page of a tab or
//     stacked widget, a widget in a layout); the resizer leaves those alone;
//   - "Font" and "AutoSize" are looked up by name on the control's properties; "autoSize" is
//     a dynamic property a window sets on a label that sizes itself to its text, whose width
//     the resizer then keeps;
//   - a control that is destroyed is forgotten and skipped from then on; its entry stays in
//     the list, and OnPostResize is still raised for it, with no control.
#include "Exceptions.h"

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class EResizerException : public Exception {
public:
    using Exception::Exception;
};

// Sender, the control just resized (null for a control that is gone: raised for it all the
// same), height and width ratio.
using TPostResizeEvent = std::function<void(QObject* sender, QWidget* comp, double heightRatio, double widthRatio)>;

class TSingleResizer {
public:
    TSingleResizer(QWidget* control, QWidget* formLink, bool scaleFont, int minFontSize, int maxFontSize);
    void Resize(double formHeight, double formWidth, double heightRatio, double widthRatio);
    QWidget* Control() const { return control; }

    bool ScaleHeight = true, ScaleLeft = true, ScaleTop = true, ScaleWidth = true;

private:
    QPointer<QWidget> control;
    QWidget* formLink;
    bool scaleFont;
    int minFontSize, maxFontSize;
    bool hasFont = false;
    int initialHeight, initialLeft, initialTop, initialWidth;
    int formInitialHeight, formInitialWidth;
    int initialFontSize = 0;
    void SetFontSize(int size);
};

class TFormResizer : public QObject {
    Q_OBJECT
public:
    // owner: the window (or panel) whose controls are kept in proportion.
    explicit TFormResizer(QObject* owner);
    ~TFormResizer() override;

    bool ResizeFonts = false;
    int MinFontSize = 8;
    int MaxFontSize = 48;
    bool EnforceMinSize = false;
    TPostResizeEvent OnPostResize;

    virtual void InitializeForm();
    virtual void ResizeAll();
    virtual void DoPostResize(QObject* sender, QWidget* comp, double heightRatio, double widthRatio);

private:
    QWidget* form;
    int initialHeight = 0, initialWidth = 0;
    std::vector<std::unique_ptr<TSingleResizer>> resizers;
    bool initialized = false;
    bool resizing = false;  // growing the window back raises a resize of its own
};
