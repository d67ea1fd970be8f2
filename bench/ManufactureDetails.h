#pragma once
// TManufactureDetailsForm: the "Pcb Manufacture Details" editor of the main-board record.
// Created at start-up; lives for the whole run.
#include <QDialog>

class TManufactureDetailsForm : public QDialog {
    Q_OBJECT
public:
    explicit TManufactureDetailsForm(QWidget* parent = nullptr);
};

extern TManufactureDetailsForm* ManufactureDetailsForm;
