#pragma once
// TRadioDialog asks the user to pick one of several options in a small modal window of radio
// buttons (TRadioDialogForm) and returns the index chosen.
#include <QObject>
#include <QString>

class TRadioDialog : public QObject {
    Q_OBJECT
public:
    explicit TRadioDialog(QObject* owner = nullptr) : QObject(owner) {}

    QString CaptionText;   // the window's caption; empty keeps "Select option"
    QString Items;         // the options, one a line (CR LF or LF between them)
    QString ItemsCaption;  // the radio group's caption; empty keeps "Options"
    int FormHeight = 0;    // the window's client height; 0 keeps the designed height

    // The index of the option chosen with OK (0 for the first), or -1 for Cancel, Esc and
    // closing the window; -1 at once, with no window, when there are no options.
    int Execute();
};
