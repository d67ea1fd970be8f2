#pragma once
// TManufactureDetailsForm: the "Pcb Manufacture Details" editor of the main-board record.
// Created at start-up; lives for the whole run.
#include "PcbRecord.h"

#include <QDateTime>
#include <QDialog>
#include <functional>

namespace Ui { class TManufactureDetailsForm; }

class TManufactureDetailsForm : public QDialog {
    Q_OBJECT
public:
    explicit TManufactureDetailsForm(QWidget* parent = nullptr);
    ~TManufactureDetailsForm() override;

    Ui::TManufactureDetailsForm* ui;

    void FormCreate();

    // The controls from a record, the date picker showing manufactured (date and time).
    void LoadRecord(const TPcbIDData& r, const QDateTime& manufactured);
    // The edited fields into a record: the date and time, the flags (other flag bits cleared),
    // the strings cut to their fields and the issue number; every other field is left alone.
    void StoreRecord(TPcbIDData& r) const;

    // Shows the dialog modally (through the modal-window seam); QDialog::Accepted after OK.
    int ShowModal();
};

extern TManufactureDetailsForm* ManufactureDetailsForm;
