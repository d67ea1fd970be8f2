#pragma once
// What the program's small windows share beyond Qt: their border, their place on the screen,
// and key preview, so that a window sees the keys of its controls before they do.
#include <QObject>
#include <functional>

class QDialog;
class QWidget;

// A fixed single border with only the system-menu icon, as the program's small windows have.
void SetSingleBorder(QDialog& form);
// Moves a window to the middle of its screen (call when it is shown).
void CentreOnScreen(QWidget& form);
// Return clicks no push button of the form: none is its default, and none becomes it by
// taking the focus (Qt's auto-default). Call once the form's buttons exist.
void NoDefaultButton(QDialog& form);

// The form's key preview: every key press meant for the form or one of its controls reaches
// handler(key) first; a key for which it returns true is consumed.
class KeyPreview : public QObject {
public:
    KeyPreview(QWidget* form, std::function<bool(int key)> handler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* form;
    std::function<bool(int)> handler;
};
