#pragma once
// The window of the radio-choice dialog: "Select option", a radio group "Options" and the OK
// and Cancel buttons below it. The group keeps to the left, top and bottom edges and the
// buttons to the left and bottom edge when the client height changes.
#include <QDialog>
#include <QStringList>

class QButtonGroup;
class QGroupBox;
class QPushButton;
class QVBoxLayout;

class TRadioDialogForm : public QDialog {
    Q_OBJECT
public:
    explicit TRadioDialogForm(QWidget* parent = nullptr);

    void SetItems(const QStringList& items);
    void SetItemIndex(int index);
    int ItemIndex() const;  // -1 when none is selected
    void SetClientHeight(int height);

    QGroupBox* RadioGroup1;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

private:
    QButtonGroup* buttons;
    QVBoxLayout* column;
};
