/*
 * Splits Items into lines, shows them in a TRadioDialogForm with the requested caption, group
 * title and height, and preselects the first option.
 */
#include "RadioDialogObj.h"

#include "Modal.h"
#include "RadioDialogForm.h"

#include <QGroupBox>
#include <QRegularExpression>

int TRadioDialog::Execute()
{
    if (Items.isEmpty()) return -1;
    QStringList items = Items.split(QRegularExpression("\r?\n"));
    // "a\r\nb\r\n" splits into "a", "b", "", and the trailing empty piece is dropped, leaving two
    // options.
    if (items.size() > 1 && items.last().isEmpty()) items.removeLast();  // a closing line break

    TRadioDialogForm form;
    if (!CaptionText.isEmpty()) form.setWindowTitle(CaptionText);
    form.SetItems(items);
    if (!ItemsCaption.isEmpty()) form.RadioGroup1->setTitle(ItemsCaption);
    if (FormHeight != 0) form.SetClientHeight(FormHeight);
    form.SetItemIndex(0);
    return ShowModal(form) == QDialog::Accepted ? form.ItemIndex() : -1;
}
