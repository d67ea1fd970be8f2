#include "ManufactureDetails.h"

TManufactureDetailsForm* ManufactureDetailsForm = nullptr;

TManufactureDetailsForm::TManufactureDetailsForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Pcb Manufacture Details");
}
