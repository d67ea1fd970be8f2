/*
 * Builds the radio-choice window by hand at a fixed size: a group box holds a vertical layout of
 * radio buttons, and an exclusive QButtonGroup numbers them by their item index. SetClientHeight
 * positions the group and buttons directly, SetItems replaces the options, and ItemIndex reads the
 * choice back through the button group's checked id.
 */
#include "RadioDialogForm.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
constexpr int ClientWidth = 306, ClientHeight = 142;
constexpr int Margin = 8, ButtonWidth = 75, ButtonHeight = 25;
}  // namespace

TRadioDialogForm::TRadioDialogForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("RadioDialogForm");
    setWindowTitle("Select option");
    // Together with setFixedSize, this hint keeps the user from resizing the window, so only
    // SetClientHeight changes it.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    RadioGroup1 = new QGroupBox("Options", this);
    RadioGroup1->setObjectName("RadioGroup1");
    column = new QVBoxLayout(RadioGroup1);
    buttons = new QButtonGroup(this);
    OKBtn = new QPushButton("OK", this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    SetClientHeight(ClientHeight);
}

void TRadioDialogForm::SetClientHeight(int height)
{
    setFixedSize(ClientWidth, height);
    // At the designed height, 142 - 8 - 25 = 109, and the group runs from 8 with height 109 - 16 =
    // 93 and width 290, leaving an 8-pixel gap above the buttons.
    const int buttonTop = height - Margin - ButtonHeight;
    RadioGroup1->setGeometry(Margin, Margin, ClientWidth - 2 * Margin, buttonTop - 2 * Margin);
    OKBtn->setGeometry(Margin, buttonTop, ButtonWidth, ButtonHeight);
    CancelBtn->setGeometry(Margin + ButtonWidth + Margin, buttonTop, ButtonWidth, ButtonHeight);
}

void TRadioDialogForm::SetItems(const QStringList& items)
{
    // Earlier buttons are removed and deleted, so a second SetItems replaces the options instead
    // of adding to them.
    for (QAbstractButton* b : buttons->buttons()) {
        buttons->removeButton(b);
        delete b;
    }
    int id = 0;
    for (const QString& item : items) {
        auto* b = new QRadioButton(item, RadioGroup1);
        b->setObjectName(QString("RadioButton%1").arg(id));
        // Each id is its item's index, so checkedId returns the index of the chosen option
        // directly.
        buttons->addButton(b, id++);
        column->addWidget(b);
    }
}

void TRadioDialogForm::SetItemIndex(int index)
{
    // An index with no button does nothing, so an empty list leaves nothing checked.
    if (QAbstractButton* b = buttons->button(index)) b->setChecked(true);
}

// With an exclusive group this is -1 only when no button is checked.
int TRadioDialogForm::ItemIndex() const { return buttons->checkedId(); }
