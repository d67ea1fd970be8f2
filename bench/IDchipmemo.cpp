#include "IDchipmemo.h"

TIDchipMemoForm* IDchipMemoForm = nullptr;

TIDchipMemoForm::TIDchipMemoForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("ID chip data");
}
